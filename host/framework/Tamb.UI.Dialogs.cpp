/*
 * Runs file open and save dialogs and opens addresses on the desktop. Both dialogs turn a
 * pipe-separated filter into Qt name filters and run through RunDialog, which uses Qt's own dialog
 * so the modal seam can run it. ShellOpen hands the address to an opener set with SetOpener when
 * there is one, and otherwise asks the desktop from the user-interface thread.
 */
#include "Tamb.UI.Dialogs.h"

#include "Tamb.Log.h"
#include "Tamb.UI.SkinForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {
std::function<void(const QString&)> gOpener;

// "添加文件|*.pdf" -> "添加文件 (*.pdf)"; several pairs are joined.
QString NameFilters(const QString& AFilter) {
    // A last part without a pattern is dropped, and semicolons between patterns become spaces:
    // "Images|*.png;*.jpg" gives "Images (*.png *.jpg)". An empty filter has no pairs and gives an
    // empty string.
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(
            parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return out.join(QStringLiteral(";;"));
}

QString RunDialog(QFileDialog& dialog) {
    // Our own dialog, not the desktop's, so the modal seam sees it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (TModalSeam::Exec(dialog) != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    // A cancelled dialog and one accepted with nothing selected both give an empty string.
    return files.isEmpty() ? QString() : files.first();
}
} // namespace

QString TFileDialogs::OpenFile(const QString& ATitle, const QString& AFilter) {
    QFileDialog dialog(QApplication::activeWindow(), ATitle);
    dialog.setNameFilter(NameFilters(AFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString path = RunDialog(dialog);
    // A path that is not an existing regular file, such as one removed meanwhile, counts as no
    // choice.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    return path;
}

QString TFileDialogs::SaveFile(const QString& ATitle, const QString& AFilter, const QString& ADefaultExt) {
    QFileDialog dialog(QApplication::activeWindow(), ATitle);
    dialog.setNameFilter(NameFilters(AFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QString ext = ADefaultExt;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    dialog.setDefaultSuffix(ext);
    QString path = RunDialog(dialog);
    // A returned name without a suffix gets the default one: "report" becomes "report.pdf", while
    // "report.txt" stays as typed.
    if (!path.isEmpty() && !ext.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + ext;
    return path;
}

void TShellUtils::ShellOpen(const QString& AAddress) {
    if (gOpener) {
        gOpener(AAddress);
        return;
    }
    // The address is captured by value, so a queued call keeps its own copy; failures are logged,
    // never thrown.
    auto open = [AAddress] {
        const QUrl url = QUrl::fromUserInput(AAddress);
        if (!url.isValid() || !QDesktopServices::openUrl(url))
            TLoggerUtils::Error(QStringLiteral("无法打开地址[%1]").arg(AAddress));
    };
    // Background tasks open addresses too; the desktop is asked from the
    // user-interface thread.
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the address is opened on the calling thread.
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, open, Qt::QueuedConnection);
    else
        open();
}

void TShellUtils::SetOpener(std::function<void(const QString&)> AOpener) {
    // An empty function brings back opening through the desktop.
    gOpener = std::move(AOpener);
}
