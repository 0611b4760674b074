// A real off-screen WebEngine page: res: pages, the native bridge and the
// "complete" call back into the page.
#include "Tamb.UI.SciterEx.h"

#include "Tamb.App.h"
#include "Tamb.Log.h"
#include "Tamb.NativeAction.h"
#include "Tamb.UI.CommonDialog.h"
#include "TambApp.Frame.Contract.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <stdexcept>

// Registered as the "testpage" native action, so each invokable method appears in the page as
// native.testpage.Name, returning a promise. The constructor is invokable so the meta-object can
// make instances.
class TTestPageActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TTestPageActions() = default;
    Q_INVOKABLE QString Hello(const QString& AName) { return QStringLiteral("你好，") + AName; }
    Q_INVOKABLE bool Positive(int AValue) { return AValue > 0; }
    Q_INVOKABLE void Nothing() {}
    // Fails raises a business message, Breaks a standard fault, and Aborts shows its message and
    // aborts.
    Q_INVOKABLE QString Fails() { ThrowBizException(QStringLiteral("读取失败")); }
    Q_INVOKABLE QString Breaks() { throw std::out_of_range("list index out of range"); }
    Q_INVOKABLE QString Aborts() { TCommonDialog::ShowErrorMessageAbort(QStringLiteral("请先插入证书")); }
    // Submits a task bound to the view's loading-box handle, and Submit's value is the page's
    // immediate answer. When the task ends, the page's complete() is called with an empty text on
    // success, or with the kSyncNoticesFailed prefix plus the message on failure.
    Q_INVOKABLE QVariant SyncNotices(int ALoadingBoxHandle, bool AFail) {
        auto task = std::make_shared<TFunctionViewTask>(
            ALoadingBoxHandle,
            [AFail] {
                if (AFail)
                    throw ETambException(QStringLiteral("网络错误"));
            },
            PrefixWrap(TambFrame::kSyncNoticesFailed));
        return TambFrame::Submit(task);
    }
};

namespace {
void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class SciterExTest : public ::testing::Test {
protected:
    // Registered once for the whole suite, since the registration is process-wide.
    static void SetUpTestSuite() { RegisterNativeAction(QStringLiteral("testpage"), TTestPageActions::staticMetaObject); }

    void SetUp() override {
        FOldRoot = TTambApp::GetRootPath();
        ASSERT_TRUE(FRoot.isValid());
        TApp::Configure(FRoot.path(), QString(), QString());
        const QString misc = FRoot.path() + "/resources/misc";
        // The script is referenced relatively, so loading it checks that relative addresses
        // resolve inside the package.
        Write(misc + "/html/bridge.html",
              "<!doctype html><html><head><meta charset=\"utf-8\"><title>桥接测试</title>"
              "<script src=\"js/page.js\"></script></head><body><p id=\"t\">税企互动</p></body></html>");
        // complete records each call's arguments as an array in window.log, which the asynchronous
        // checks read back.
        Write(misc + "/html/js/page.js", "window.log = [];\n"
                                         "function complete() { window.log.push(Array.prototype.slice.call(arguments)); }\n"
                                         "window.relativeLoaded = true;\n"
                                         // called while the page is still loading, before the channel is up
                                         "native.testpage.Hello('早').then(function(v){ window.early = v; });\n");
        Write(FRoot.path() + "/resources/secret.txt", "secret");
        // A link in the page's own directory whose target lies outside the package.
        ASSERT_TRUE(QFile::link(FRoot.path() + "/resources/secret.txt", misc + "/html/escape.txt"));
        // URLs meant for the system browser are recorded instead of opened; FLock guards FOpened
        // for Opened().
        TSciterEx::SetExternalOpener([this](const QUrl& u) {
            QMutexLocker l(&FLock);
            FOpened.append(u.toString());
        });
    }
    void TearDown() override {
        TSciterEx::SetExternalOpener(nullptr);
        TApp::Configure(FOldRoot, QString(), QString());
    }

    // Waits up to 120 s for PageLoaded and returns true only for a successful load. The connection
    // is removed so a later load cannot write into this call's gone local.
    bool Load(TSciterEx& view, const QString& address) {
        int result = -1;
        auto c = QObject::connect(&view, &TSciterEx::PageLoaded, [&](bool ok) { result = ok ? 1 : 0; });
        view.LoadPage(address);
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return result >= 0; }, 120000)) << "page never loaded";
        QObject::disconnect(c);
        return result == 1;
    }

    // Runs a script and returns its value (promises are awaited by polling
    // a global the script sets).
    QVariant Eval(TSciterEx& view, const QString& script) {
        // runJavaScript delivers the script's value through a callback, so the event loop is spun
        // until it arrives; a promise is not awaited here.
        QVariant out;
        bool done = false;
        view.page()->runJavaScript(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return done; }, 60000)) << script.toStdString();
        return out;
    }
    QVariant Await(TSciterEx& view, const QString& promiseExpr) {
        // Promise.resolve lets plain values through too. The outcome lands in window.__r as {v} or
        // {e: message}, and __r is reset first so an earlier result is not read.
        Eval(view, "window.__r = undefined; Promise.resolve(" + promiseExpr +
                       ").then(function(v){ window.__r = {v: v}; }, function(e){ window.__r = {e: String(e.message)}; });");
        QVariant r;
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                // A null result means the promise is still pending; the answer comes back as JSON
                // text.
                r = Eval(view, "window.__r === undefined ? null : JSON.stringify(window.__r)");
                return !r.isNull();
            },
            60000));
        return r;
    }
    QStringList Opened() {
        QMutexLocker l(&FLock);
        return FOpened;
    }

    QTemporaryDir FRoot;
    QString FOldRoot;
    QMutex FLock;
    QStringList FOpened;
};

TEST_F(SciterExTest, PageCallsNativeActionsAndHearsComplete) {
    TSciterEx view;
    view.resize(400, 300);
    ASSERT_TRUE(Load(view, "res:misc@/html/bridge.html"));
    EXPECT_EQ(view.url().toString(), QStringLiteral("res://misc/html/bridge.html"));
    EXPECT_EQ(Eval(view, "document.title + '|' + document.getElementById('t').textContent + '|' + window.relativeLoaded"),
              QVariant(QStringLiteral("桥接测试|税企互动|true")));
    // The page sees the same handle SyncNotices uses to route complete() back to this view.
    EXPECT_EQ(Eval(view, "native.viewHandle").toInt(), view.ViewHandle());
    // The call page.js made before the channel was up still resolves, once it is.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Eval(view, "window.early || null").isNull(); }, 60000));
    EXPECT_EQ(Eval(view, "window.early"), QVariant(QStringLiteral("你好，早")));

    // Synchronous answers: text, Boolean, nothing; a raising action rejects.
    EXPECT_EQ(Await(view, "native.testpage.Hello('张三')"), QVariant(QStringLiteral("{\"v\":\"你好，张三\"}")));
    EXPECT_EQ(Await(view, "native.testpage.Positive(3)"), QVariant(QStringLiteral("{\"v\":true}")));
    EXPECT_EQ(Await(view, "native.testpage.Nothing()"), QVariant(QStringLiteral("{\"v\":null}")));
    // A raising action rejects: a message for the user goes to the page; a
    // fault is shown in the error dialog too and the page hears the general
    // text; an action that showed its message and aborted rejects with none.
    const QString general = QStringLiteral("程序运行出错，操作未能完成。详细信息已记录在错误日志中。");
    struct {
        const char* call;
        QString rejected;
        QStringList dialogs;
        const char* logged;
    } failing[] = {
        {"native.testpage.Fails()", QStringLiteral("读取失败"), {}, "读取失败"},
        {"native.testpage.Breaks()",
         general,
         {QStringLiteral("error:") + general},
         "list index out of range"},
        {"native.testpage.Aborts()", QString(), {QStringLiteral("error:请先插入证书")}, nullptr},
    };
    // Drains dialogs from earlier steps so each case sees only its own.
    TestSupport::TakeDialogs();
    for (const auto& f : failing) {
        SCOPED_TRACE(f.call);
        QStringList logged;
        TLoggerUtils::SetObserver([&](const QString& level, const QString& t) {
            if (level == QLatin1String("ERROR"))
                logged.append(t);
        });
        // The page hears the business message for Fails, the general text for Breaks, and an empty
        // message for Aborts.
        EXPECT_EQ(Await(view, QString::fromLatin1(f.call)),
                  QVariant(QStringLiteral("{\"e\":\"%1\"}").arg(f.rejected)));
        TLoggerUtils::SetObserver(nullptr);
        EXPECT_EQ(TestSupport::TakeDialogs(), f.dialogs);
        if (f.logged)
            EXPECT_TRUE(logged.join('\n').contains(QString::fromUtf8(f.logged)))
                << logged.join('\n').toStdString();
        else
            EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
    }

    // Asynchronous: the answer is the executor's text, then one "complete"
    // with one text argument, empty on success, prefix + message on failure.
    const QString ticket = Await(view, "native.testpage.SyncNotices(native.viewHandle, false)").toString();
    EXPECT_TRUE(ticket.startsWith(QStringLiteral("{\"v\":\"task:"))) << ticket.toStdString();
    // Waiting for the first complete before starting the second keeps the order of window.log
    // fixed.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Eval(view, "window.log.length").toInt() == 1; }, 60000));
    Await(view, "native.testpage.SyncNotices(native.viewHandle, true)");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Eval(view, "window.log.length").toInt() == 2; }, 60000));
    // One argument array per call: empty text for success, prefix plus message for failure.
    EXPECT_EQ(Eval(view, "JSON.stringify(window.log)"), QVariant(QStringLiteral("[[\"\"],[\"刷新通知公告信息失败，网络错误\"]]")));
}

TEST_F(SciterExTest, PagesShareOneRendererAndComeBackWhenItDies) {
    TSciterEx first, second;
    first.resize(400, 300);
    second.resize(400, 300);
    ASSERT_TRUE(Load(first, "res:misc@/html/bridge.html"));
    ASSERT_TRUE(Load(second, "res:misc@/html/bridge.html"));
    // Both views run in one renderer process, so one kill hits both.
    const qint64 pid = first.page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(second.page()->renderProcessPid(), pid);
    // A mark that survives only if the page is not loaded again.
    Eval(first, "window.mark = 1");
    Eval(second, "window.mark = 1");

    QStringList logged;
    TLoggerUtils::SetObserver([&](const QString& level, const QString& t) {
        if (level == QLatin1String("ERROR"))
            logged.append(t);
    });
    int loaded = 0;
    for (TSciterEx* v : {&first, &second})
        QObject::connect(v, &TSciterEx::PageLoaded, [&](bool ok) { loaded += ok ? 1 : 0; });
    // Kills the shared renderer outright with a POSIX signal.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    // Both pages are loaded again, in a new renderer, bridge and all.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return loaded >= 2; }, 120000));
    TLoggerUtils::SetObserver(nullptr);
    for (TSciterEx* v : {&first, &second}) {
        EXPECT_NE(v->page()->renderProcessPid(), pid);
        // An undefined mark shows each page was loaded afresh rather than kept.
        EXPECT_EQ(Eval(*v, "String(window.mark) + '|' + document.getElementById('t').textContent"),
                  QVariant(QStringLiteral("undefined|税企互动")));
        // The native bridge is installed again in the new renderer.
        EXPECT_EQ(Await(*v, "native.testpage.Hello('再')"), QVariant(QStringLiteral("{\"v\":\"你好，再\"}")));
    }
    // One error line per page that lost its renderer.
    EXPECT_EQ(logged.filter(QStringLiteral("渲染进程异常结束")).size(), 2) << logged.join('\n').toStdString();
}

TEST_F(SciterExTest, OnlyOurOwnPagesAreShown) {
    // Query and fragment are kept. Parent escapes, an empty package, and any scheme other than
    // res: map to an empty URL.
    struct {
        const char* Address;
        const char* Url;
    } cases[] = {
        {"res:misc@/html/commHome.html", "res://misc/html/commHome.html"},
        {"res:misc@html/taxquery/x.html", "res://misc/html/taxquery/x.html"},
        {"res:apply@v1/html/applyHome.html", "res://apply/v1/html/applyHome.html"},
        {"res:misc@/html/a.html?tab=2#top", "res://misc/html/a.html?tab=2#top"},
        {"res:misc@../../etc/passwd", ""},
        {"res:misc@/html/../../../etc/passwd", ""},
        {"res:@/html/a.html", ""},
        {"https://example.invalid/", ""},
        {"file:///etc/passwd", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TSciterEx::PageUrl(QString::fromUtf8(c.Address)).toString(), QString::fromUtf8(c.Url)) << c.Address;

    TSciterEx view;
    // A refused address does not load and leaves the view off the res scheme; a missing file also
    // fails to load.
    EXPECT_FALSE(Load(view, "res:misc@../../etc/passwd"));
    EXPECT_NE(view.url().scheme(), QStringLiteral("res"));
    EXPECT_FALSE(Load(view, "res:misc@/html/none.html"));

    ASSERT_TRUE(Load(view, "res:misc@/html/bridge.html"));
    // The scheme handler itself refuses escapes that reach it encoded or
    // through a link, and serves what is inside the package.
    const QString get = "new Promise(function(ok, fail){ var x = new XMLHttpRequest(); x.open('GET', %1);"
                        " x.onload = function(){ ok(x.responseText); }; x.onerror = function(){ fail(new Error('refused')); };"
                        " x.send(); })";
    EXPECT_TRUE(Await(view, get.arg("'js/page.js'")).toString().startsWith("{\"v\":\"window.log = []"));
    // Percent-encoded slashes reach the scheme handler undecoded by the path check and must still
    // be refused, as must the link.
    EXPECT_EQ(Await(view, get.arg("'res://misc/..%2F..%2Fsecret.txt'")).toString().toStdString(), "{\"e\":\"refused\"}");
    EXPECT_EQ(Await(view, get.arg("'escape.txt'")).toString().toStdString(), "{\"e\":\"refused\"}");

    // A frame with an outside address is refused, and not sent anywhere.
    QStringList logged;
    QMutex logLock;
    // Every level is kept here, since only the logged address matters. logLock guards logged
    // because the observer and the polling lambda both touch it.
    TLoggerUtils::SetObserver([&](const QString&, const QString& t) {
        QMutexLocker l(&logLock);
        logged.append(t);
    });
    Eval(view, "var f = document.createElement('iframe'); f.src = 'https://example.invalid/frame';"
               " document.body.appendChild(f);");
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            QMutexLocker l(&logLock);
            return logged.join('\n').contains("https://example.invalid/frame");
        },
        60000));
    TLoggerUtils::SetObserver(nullptr);

    // Other addresses go to the system browser; the view stays on our page.
    Eval(view, "window.open('https://example.invalid/window'); location.href = 'https://example.invalid/link';");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Opened().size() == 2; }, 60000)) << Opened().join(' ').toStdString();
    EXPECT_TRUE(Opened().contains("https://example.invalid/window"));
    EXPECT_TRUE(Opened().contains("https://example.invalid/link"));
    EXPECT_FALSE(Opened().contains("https://example.invalid/frame"));
    EXPECT_EQ(view.url().toString(), QStringLiteral("res://misc/html/bridge.html"));
    // The bridge is still there after the refused navigation.
    EXPECT_EQ(Eval(view, "typeof native.testpage.Hello"), QVariant(QStringLiteral("function")));
}
} // namespace

#include "Tamb.UI.SciterEx_test.moc"
