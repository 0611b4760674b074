/*
 * Integration tests drive the browser container and its script connector through real pages. The
 * fixture builds a TWebBrowser, wraps it in a TWBContainer, sets a TProbeEndPoint as the
 * connector's end point and allows one origin. Load shows HTML under a chosen address and waits
 * for DocumentComplete. Await runs a promise expression in the page and polls window.__r for its
 * JSON outcome, and Id asks the connector for a name's DISPID. Dialogs are scripted and drained
 * with TakeDialogs, so each test can assert exactly what was shown.
 */
#include "PageTestSupport.h"
#include "Tamb.UI.CommonDialog.h"
#include "TambApp.UI.WBContainer.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace TambHResult;

namespace {
// Returned by Record; the name-call test expects it to reach the page as an empty string.
struct TProbeRecord {
    Q_GADGET
public:
    int A = 1;
};
} // namespace
// Lets a QVariant carry TProbeRecord, which Record's return type needs when it is reached through
// the meta-object.
Q_DECLARE_METATYPE(TProbeRecord)

// What page script may call in these tests.
class TProbeEndPoint : public QObject {
    Q_OBJECT
    Q_CLASSINFO("Unit", "Probe.Unit")
public:
    // The page passes 2.9 and expects 4, so the argument arrives as 2 before doubling; -2.9
    // likewise gives -4.
    Q_INVOKABLE int Twice(int AValue) { return AValue * 2; }
    Q_INVOKABLE QString Pair(const QString& AFirst, const QString& ASecond) {
        // The last digit reports whether ASecond is null: pair('a') gives "a||1", so a missing
        // argument arrives as a null QString, while 'b' gives "a|b|0".
        return AFirst + QLatin1Char('|') + ASecond + QLatin1Char('|') + QString::number(ASecond.isNull());
    }
    Q_INVOKABLE bool Yes() { return true; }
    Q_INVOKABLE TProbeRecord Record() { return {}; }
    // Tests check that the connector turns this exception into a dialog or exception info while
    // Invoke still answers S_OK.
    Q_INVOKABLE void Fail() { throw ETambException(QStringLiteral("坏了")); }
    Q_INVOKABLE void Touch() { ++Touched; }
    // Counts Touch calls, so a test can prove whether a call reached the end point.
    int Touched = 0;
};

// A second end point with a single method, used to show that switching end points rebuilds the id
// table.
class TOtherEndPoint : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString Hello() { return QStringLiteral("你好"); }
};

namespace {
// The default load address and the only origin allowed in SetUp; the origin test changes its port,
// scheme or host.
const QUrl kBureau(QStringLiteral("http://127.0.0.2:9906/hlwsb/test.html"));

class ConnectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Any dialogs left queued are drained so each test starts from an empty list.
        TestSupport::InstallScriptedDialogs();
        TestSupport::TakeDialogs();
        FBrowser = std::make_unique<TWebBrowser>();
        FBrowser->resize(800, 600);
        FContainer = std::make_unique<TWBContainer>(FBrowser.get());
        FContainer->SetScriptConnectorEndPoint(&FProbe);
        FBrowser->SetExternalOrigins({kBureau.toString()});
    }
    // Shows a page as if it came from AAddress and waits for it.
    void Load(const QString& ABody, const QUrl& AAddress = kBureau) {
        bool done = false;
        // done is a local captured by reference, so the connection is removed before Load returns.
        auto c = QObject::connect(FBrowser.get(), &TWebBrowser::DocumentComplete, [&] { done = true; });
        FBrowser->setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>") + ABody +
                              QStringLiteral("</body></html>"),
                          AAddress);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return done; }, 60000));
        QObject::disconnect(c);
    }
    // Runs an async expression in the page and returns what it settled to:
    // {ok, value} or {ok: false, error}.
    QJsonObject Await(const QString& AExpression) {
        // Wrapping in Promise.resolve().then settles plain values and promises the same way;
        // clearing window.__r first keeps an earlier result from being read, and the trailing true
        // gives Eval a simple value to return.
        PageTest::Eval(FBrowser->page(),
                       QStringLiteral("window.__r=undefined;Promise.resolve().then(function(){return ") + AExpression +
                           QStringLiteral(";}).then(function(v){window.__r=JSON.stringify({ok:true,value:v});},"
                                          "function(e){window.__r=JSON.stringify({ok:false,error:String(e&&e.message)});});"
                                          "true"));
        QString text;
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] {
                // An empty string means not settled yet; after the 30 s timeout text stays empty
                // and an empty object is returned.
                text = PageTest::Eval(FBrowser->page(), QStringLiteral("window.__r||''")).toString();
                return !text.isEmpty();
            },
            30000))
            << AExpression.toStdString();
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
    DISPID Id(const QString& AName) {
        // Starting at 99 makes a lookup that left id unset show up as a mismatch.
        DISPID id = 99;
        EXPECT_EQ(S_OK, FContainer->ScriptConnector()->GetIDsOfNames({AName}, 1, 0, &id));
        return id;
    }

    TProbeEndPoint FProbe;
    std::unique_ptr<TWebBrowser> FBrowser;
    std::unique_ptr<TWBContainer> FContainer;
};
} // namespace

TEST_F(ConnectorTest, PageScriptCallsTheEndPointByName) {
    Load(QStringLiteral("<p>bureau</p>"));
    struct TCase {
        const char* Call;
        QJsonValue Expected;
    } cases[] = {
        {"window.external.twice(2.9)", 4},
        {"window.external.TWICE(-2.9)", -4},
        {"window.external.Pair('a')", QStringLiteral("a||1")},
        {"window.external.pair('a','b')", QStringLiteral("a|b|0")},
        {"window.external.Yes()", 1},
        {"window.external.record()", QStringLiteral("")},
        {"window.external.Touch()", QJsonValue::Null},
    };
    // Each call must settle ok with exactly the expected JSON value; Yes comes back as 1, not
    // true.
    for (const TCase& c : cases) {
        const QJsonObject r = Await(QString::fromLatin1(c.Call));
        EXPECT_TRUE(r.value(QStringLiteral("ok")).toBool()) << c.Call;
        EXPECT_EQ(r.value(QStringLiteral("value")), c.Expected) << c.Call;
    }
    // Only the single Touch call reached the probe.
    EXPECT_EQ(FProbe.Touched, 1);
    // Names are looked up without regard to case and cached upper-cased:
    // the first name asked for got 0.
    EXPECT_EQ(Id(QStringLiteral("twice")), 0);
    // A different spelling resolves to the same cached id.
    EXPECT_EQ(Id(QStringLiteral("tWiCe")), 0);
    // Successful calls show no dialog.
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
}

TEST_F(ConnectorTest, UnknownNamesFailAndFailingMethodsAreReportedButAnsweredWithSuccess) {
    Load(QStringLiteral("<p>bureau</p>"));
    TWBScriptConnector* connector = FContainer->ScriptConnector();
    DISPID id = 0;
    // An unknown name still answers S_OK; the failure shows only as DISPID_UNKNOWN.
    EXPECT_EQ(S_OK, connector->GetIDsOfNames({QStringLiteral("NoSuchMethod")}, 1, 0, &id));
    EXPECT_EQ(id, DISPID_UNKNOWN);
    TDispParams none;
    // Invoking the unknown id is refused rather than ignored.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, connector->Invoke(DISPID_UNKNOWN, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    // Toolkit slots stay out of reach.
    EXPECT_EQ(Id(QStringLiteral("deleteLater")), DISPID_UNKNOWN);

    const QJsonObject unknown = Await(QStringLiteral("window.external.NoSuchMethod(1)"));
    EXPECT_FALSE(unknown.value(QStringLiteral("ok")).toBool());
    // The page receives a rejected promise carrying this message.
    EXPECT_EQ(unknown.value(QStringLiteral("error")).toString(), QStringLiteral("对象不支持此属性或方法"));

    const QJsonObject failed = Await(QStringLiteral("window.external.Fail()"));
    // Fail still resolves ok in the page; the failure appears only as an error dialog.
    EXPECT_TRUE(failed.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{QStringLiteral("error:非常抱歉，系统未知故障，请联系运营服务团队")});

    // The failure's text, as the caller of Invoke sees it.
    TExcepInfo info;
    TDispParams params;
    // With exception info supplied, the description names the Q_CLASSINFO unit, the class and the
    // upper-cased method, followed by the exception's message.
    EXPECT_EQ(S_OK, connector->Invoke(Id(QStringLiteral("fail")), 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr));
    EXPECT_EQ(info.bstrSource, QStringLiteral("TWBScriptConnector"));
    EXPECT_EQ(info.bstrDescription, QStringLiteral("javascript 调用主程序方法[Probe.Unit.TProbeEndPoint.FAIL]异常, 坏了"));
    // Drains the dialog from the previous call so the next check starts empty.
    TestSupport::TakeDialogs();
    // Without exception information nothing is shown.
    EXPECT_EQ(S_OK, connector->Invoke(Id(QStringLiteral("fail")), 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
}

TEST_F(ConnectorTest, AlertShowsItsMessageAndReservedIdsDoNothing) {
    Load(QStringLiteral("<p>bureau</p>"));
    // alert is answered with the connector's fixed id instead of a probe method.
    EXPECT_EQ(Id(QStringLiteral("alert")), TWBScriptConnector::AlertDispId);
    EXPECT_TRUE(Await(QStringLiteral("window.external.alert('登录失败')")).value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(Await(QStringLiteral("window.external.ALERT()")).value(QStringLiteral("ok")).toBool());
    // Only the call with a message produced a dialog; ALERT() with no argument showed nothing.
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{QStringLiteral("message:登录失败")});
    TDispParams params{{QStringLiteral("x")}, 0};
    // Ids -7 to -3 answer S_OK even with an argument, yet show nothing and call no method.
    for (DISPID id = -7; id <= -3; ++id)
        EXPECT_EQ(S_OK, FContainer->ScriptConnector()->Invoke(id, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
    EXPECT_EQ(FProbe.Touched, 0);
}

TEST_F(ConnectorTest, ANewEndPointStartsTheIdsAfresh) {
    Load(QStringLiteral("<p>bureau</p>"));
    const DISPID twice = Id(QStringLiteral("Twice"));
    const DISPID yes = Id(QStringLiteral("Yes"));
    // Ids follow the order of first lookup: Twice gets 0, Yes gets 1.
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(yes, 1);
    TOtherEndPoint other;
    // The new end point drops the old table: id 1 no longer resolves, hello gets 0 and Twice is
    // unknown.
    FContainer->SetScriptConnectorEndPoint(&other);
    TDispParams none;
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, FContainer->ScriptConnector()->Invoke(yes, 0, DISPATCH_METHOD, &none, nullptr,
                                                                           nullptr, nullptr));
    EXPECT_EQ(Id(QStringLiteral("hello")), 0);
    EXPECT_EQ(Id(QStringLiteral("Twice")), DISPID_UNKNOWN);
    EXPECT_EQ(Await(QStringLiteral("window.external.Hello()")).value(QStringLiteral("value")).toString(),
              QStringLiteral("你好"));
}

// window.external reaches the end point only from the allowed origins: not
// from a page anywhere else, nor from a frame inside an allowed page.
TEST_F(ConnectorTest, OnlyTheBureauOriginsGetTheEndPoint) {
    const QString probe = QStringLiteral("typeof window.external.Touch");
    // The about:blank frame sits inside an allowed page but must not get the end point.
    Load(QStringLiteral("<iframe id=\"f\" src=\"about:blank\"></iframe>"));
    EXPECT_EQ(PageTest::Eval(FBrowser->page(), probe).toString(), QStringLiteral("function"));
    EXPECT_EQ(PageTest::Eval(FBrowser->page(),
                             QStringLiteral("typeof document.getElementById('f').contentWindow.external.Touch"))
                  .toString(),
              QStringLiteral("undefined"));
    // The page sees no global named qt.
    EXPECT_EQ(PageTest::Eval(FBrowser->page(), QStringLiteral("typeof qt")).toString(), QStringLiteral("undefined"));

    // Each address differs from kBureau in exactly one of port, scheme or host.
    for (const char* other : {"http://127.0.0.2:9907/x.html", "https://127.0.0.2:9906/x.html",
                              "http://evil.example:9906/x.html"}) {
        Load(QStringLiteral("<p>elsewhere</p>"), QUrl(QString::fromLatin1(other)));
        EXPECT_NE(PageTest::Eval(FBrowser->page(), probe).toString(), QStringLiteral("function")) << other;
    }
    // No probe from any disallowed page reached Touch.
    EXPECT_EQ(FProbe.Touched, 0);
}

TEST_F(ConnectorTest, CallPageFunctionPassesArgumentsByKindAndRaisesItsTwoTexts) {
    Load(QStringLiteral("<script>function echo(){var a=[];for(var i=0;i<arguments.length;++i)"
                        "a.push(typeof arguments[i]+':'+JSON.stringify(arguments[i]));return a.join(',');}"
                        "function boom(){throw new TypeError('坏了');}</script>"));
    // echo reports typeof and JSON for each argument: int, bool, a string with a quote, a double,
    // 2^40 kept exact as 1099511627776, a QChar as a one-character string, and a list as an array.
    EXPECT_EQ(CallPageFunction(FBrowser.get(), QStringLiteral("echo"),
                               {7, true, QStringLiteral("文\"本"), 2.5, qint64(1) << 40, QChar(u'字'),
                                QVariantList{1, QStringLiteral("a")}})
                  .toString(),
              QStringLiteral("number:7,boolean:true,string:\"文\\\"本\",number:2.5,number:1099511627776,"
                             "string:\"字\",object:[1,\"a\"]"));

    // Returns the ETambException message, or an empty string when nothing was thrown.
    auto raised = [&](const QString& AName, const QVariantList& AArgs) {
        try {
            CallPageFunction(FBrowser.get(), AName, AArgs);
        } catch (const ETambException& e) {
            return e.Message();
        }
        return QString();
    };
    QObject object;
    const QVariant pointer = QVariant::fromValue(&object);
    // A QObject pointer is refused; the message gives index 0 for a lone pointer and index 2 when
    // two ints follow it.
    EXPECT_EQ(raised(QStringLiteral("echo"), {pointer}), QStringLiteral("Unsupported type for Parameter with Index 0"));
    EXPECT_EQ(raised(QStringLiteral("echo"), {pointer, 1, 2}),
              QStringLiteral("Unsupported type for Parameter with Index 2"));
    EXPECT_EQ(raised(QStringLiteral("missing"), {0}), QStringLiteral("This object does not support this method"));
    // An exception thrown in the page is reported with its message and error name.
    EXPECT_EQ(raised(QStringLiteral("boom"), {}), QStringLiteral("Method call unsuccessful. 坏了 (TypeError)."));

    // Without a document nothing is called and the answer is false.
    TWebBrowser blank;
    // A browser with no document answers false without calling anything.
    EXPECT_EQ(CallPageFunction(&blank, QStringLiteral("echo"), {1}), QVariant(false));
}

TEST(WBContainer, AnswersTheControlAsAClientSiteAndDocumentHost) {
    TWebBrowser browser;
    auto container = std::make_unique<TWBContainer>(&browser);
    // Constructing the container registers it as the browser's client site, and destroying it
    // clears that registration.
    EXPECT_EQ(browser.ClientSite(), static_cast<IOleClientSite*>(container.get()));
    // out is primed non-null so the test can see the call reset it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, container->QueryInterface(TInterfaceId::IDispatch, &out));
    EXPECT_EQ(out, nullptr);
    // AddRef and Release return -1; the container's lifetime is held by the unique_ptr.
    EXPECT_EQ(-1, container->AddRef());
    EXPECT_EQ(-1, container->Release());
    EXPECT_EQ(S_OK, container->SaveObject());
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOTIMPL, container->GetMoniker(0, 0, &out));
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, container->GetContainer(&out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(E_NOTIMPL, container->RequestNewObjectLayout());
    EXPECT_EQ(S_FALSE, container->ShowContextMenu(0, QPoint(), nullptr, nullptr));
    TDocHostUIInfo info;
    EXPECT_EQ(S_OK, container->GetHostInfo(info));
    // GetHostInfo fills a fixed size of 20 and only the no-3D-border flag.
    EXPECT_EQ(info.cbSize, 20u);
    EXPECT_EQ(info.dwFlags, DOCHOSTUIFLAG_NO3DBORDER);
    EXPECT_EQ(S_FALSE, container->ResizeBorder(QRect(), nullptr, false));
    EXPECT_EQ(S_FALSE, container->TranslateAccelerator(nullptr, nullptr, 0));
    QString text;
    EXPECT_EQ(E_FAIL, container->GetOptionKeyPath(text, 0));
    EXPECT_EQ(E_FAIL, container->TranslateUrl(0, QString(), text));
    EXPECT_EQ(E_FAIL, container->GetDropTarget(nullptr, &out));
    EXPECT_EQ(S_FALSE, container->FilterDataObject(nullptr, &out));
    IDispatch* external = nullptr;
    // GetExternal hands out the container's own script connector as window.external.
    EXPECT_EQ(S_OK, container->GetExternal(&external));
    EXPECT_EQ(external, static_cast<IDispatch*>(container->ScriptConnector()));
    container.reset();
    EXPECT_EQ(browser.ClientSite(), nullptr);
}

#include "TambApp.UI.WBContainer_test.moc"
