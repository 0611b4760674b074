// bench_start ROUNDS TAXPAYER_A TAXPAYER_B
// The client's window in this process, on the local database and settings
// the environment gives (OVRA_ROOT, OVRA_DATA_DIR, OVRA_CONFIG_DIR), logged
// in as the demo administrator:
//  - the e-tax home opened and painted, then the memory after the start;
//  - ROUNDS switches of taxpayer between A and B, each timed from the click
//    on the taxpayer in the top bar's menu until the new home's first frame
//    has been produced (the next animation frame, then a task posted from
//    it, as the start is measured);
//  - every module of the navigation opened once, back to the home, and the
//    memory then.
// Memory: the resident set of this process, and the proportional set of it
// with the WebEngine processes it started (what the client costs the
// machine).
// Prints comment lines ("# ...") and, per round, "SWITCH n ms", then
// "MEM_START rss_mib pss_total_mib" and "MEM_VISITED rss_mib pss_total_mib".
#include "Tamb.App.h"
#include "Tamb.Shell.LocalData.h"
#include "Tamb.Shell.MainWindow.h"
#include "Tamb.Shell.Pages.h"
#include "Tamb.Shell.StartProbe.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.SciterEx.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.Frame.Registration.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <functional>

namespace {
[[noreturn]] void Die(const QString& why) {
    std::fprintf(stderr, "bench_start: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::_Exit(1);
}

bool Wait(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QWidget* HomeForm(TShellMainWindow& w) {
    for (TTambSkinForm* f : w.findChildren<TTambSkinForm*>())
        if (f->isVisible() && f->findChild<QWebEngineView*>())
            return f;
    return nullptr;
}

// kB from a "Key:   123 kB" line of a /proc file.
long ProcKb(const QString& path, const char* key) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLong();
    return 0;
}

QList<int> Descendants(int pid) {
    QList<int> out{pid};
    for (int i = 0; i < out.size(); ++i) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const int child = entry.toInt(&ok);
            if (!ok)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray s = stat.readAll();
            const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toInt() == out.at(i))
                out.append(child);
        }
    }
    return out;
}

void PrintMemory(const char* label) {
    const int self = QCoreApplication::applicationPid();
    const double rss = ProcKb(QStringLiteral("/proc/%1/status").arg(self), "VmRSS:") / 1024.0;
    long pss = 0;
    for (int pid : Descendants(self))
        pss += ProcKb(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
    std::printf("%s %.1f %.1f\n", label, rss, pss / 1024.0);
    std::fflush(stdout);
}

// Until the form's page has produced a frame; the time it took in ms.
double UntilPainted(const std::function<QWidget*()>& form, const QElapsedTimer& clock, int ms = 60000) {
    bool painted = false;
    QWidget* f = nullptr;
    if (!Wait([&] { return (f = form()) != nullptr; }, ms))
        Die(QStringLiteral("no home form"));
    TambShell::WhenPainted(f, [&] { painted = true; });
    if (!Wait([&] { return painted; }, ms))
        Die(QStringLiteral("the home was not painted in time"));
    return clock.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char* argv[]) {
    TSciterEx::RegisterSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    if (argc < 4)
        Die(QStringLiteral("usage: bench_start ROUNDS TAXPAYER_A TAXPAYER_B"));
    const int rounds = QString::fromLocal8Bit(argv[1]).toInt();
    const QString a = QString::fromLocal8Bit(argv[2]), b = QString::fromLocal8Bit(argv[3]);
    TCommonDialog::SetHandler([](const QString& kind, const QString& text) {
        std::fprintf(stderr, "[%s] %s\n", qPrintable(kind), qPrintable(text));
        return kind != QLatin1String("confirm");
    });
    TModalSeam::Set([](QDialog&) { return int(QDialog::Rejected); });

    TambFrame::RegisterModule();
    QString error;
    if (!TambShell::OpenLocalDatabase(error) ||
        !TambShell::LogIn(QStringLiteral("admin"), QStringLiteral("123456"), error))
        Die(error);
    TambShell::RememberTaxpayer(a);
    TambShell::RestoreTaxpayer();

    TShellMainWindow w;
    w.show();
    QElapsedTimer clock;
    clock.start();
    if (!w.ShowHome())
        Die(QStringLiteral("the home did not open"));
    std::printf("# home painted in the window after %.1f ms (not a figure)\n",
                UntilPainted([&] { return HomeForm(w); }, clock));
    QTimer settle;
    Wait([] { return false; }, 1500); // the home's first calls to the platform
    PrintMemory("MEM_START");

    // One switch away and back not counted, then the rounds.
    for (int i = -2; i < rounds; ++i) {
        const QString to = (i % 2 == 0) ? b : a;
        QWidget* before = HomeForm(w);
        clock.restart();
        if (!w.SwitchTaxpayerFromMenu(to))
            Die(QStringLiteral("switching to %1 failed").arg(to));
        const double ms = UntilPainted(
            [&]() -> QWidget* {
                QWidget* f = HomeForm(w);
                return f != before ? f : nullptr;
            },
            clock);
        if (TApp::GetContext().GetSession().GetCurrentTaxpayer().Id != to)
            Die(QStringLiteral("the taxpayer did not change"));
        if (i >= 0)
            std::printf("SWITCH %d %.2f\n", i + 1, ms);
        std::fflush(stdout);
        Wait([] { return false; }, 300);
    }

    // Every module of the navigation once, in the frame or as a dialog.
    for (const TShellNavGroup& g : w.NavGroups()) {
        for (const TShellNavEntry& e : g.Entries) {
            w.OpenModule(e.ModuleId);
            Wait([] { return false; }, 1500);
        }
    }
    while (w.CanGoBack())
        w.ShowHistory(-1);
    Wait([] { return false; }, 1500);
    PrintMemory("MEM_VISITED");
    TModalSeam::Clear();
    TCommonDialog::ClearHandler();
    std::fflush(stdout);
    std::_Exit(0);
}
