/*
 * Gives the receipt view and the attachment library one way to put a PDF reader into a panel and
 * one way to copy a file. A reader that fails to start yields null, after the user has been told
 * why.
 */
#include "TambApp.TaxApply.Common.h"

#include "Tamb.App.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Dialogs.h"
#include "Tamb.UI.Pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVBoxLayout>

TPdfReaderControl* TaxApplyForms::CreateReader(QWidget* APanel) {
    try {
        TPdfReaderControl* reader = TPdfReaderFactory::Create(APanel);
        APanel->layout()->addWidget(reader);
        return reader;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        // The missing reader is recognised only by this text in the exception's message.
        if (text.contains(QStringLiteral("没有注册类"))) {
            TCommonDialog::ShowMessage(QStringLiteral("请下载PDF阅读器，安装后重试。点击【确定】开始下载"));
            TShellUtils::ShellOpen(
                TApp::GetContext().GetSettings().GetValue(QStringLiteral("LN_DZYZ_DOWNLOADURL")));
        } else {
            TCommonDialog::ShowErrorMessage(text);
        }
        return nullptr;
    }
}

bool TaxApplyForms::CopyFileReplacing(const QString& ASource, const QString& ATarget) {
    QFile in(ASource);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The target's folder is made first. If that fails, opening the target fails and false is
    // returned.
    QDir().mkpath(QFileInfo(ATarget).absolutePath());
    QSaveFile out(ATarget);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return false;
    }
    // Only commit puts the copy in place. Each early return leaves the QSaveFile uncommitted, so
    // its temporary file is discarded and ATarget keeps its old content.
    return out.commit();
}
