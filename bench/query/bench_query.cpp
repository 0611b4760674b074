// bench_query URL ROUNDS
// Two comparisons in one off-screen program, in interleaved rounds (odd
// rounds start with the baseline, even rounds with ours), after one warm-up
// round that is not counted:
//  - a page of 20 of the 500 declarations, from the query page's call into
//    native.view.Query until its "complete" reaches the page (timed inside
//    the page), against the same HTTP request to taxsim sent by libcurl
//    directly; TRIES of each per round, pages 1..25 in turn;
//  - opening the tax-query home until its first frame has been painted,
//    against opening an empty page in a plain view, a fresh view each time.
// "Painted": a script injected into both pages waits for the document to be
// parsed, then for the next animation frame, then for a task posted from
// that frame, which runs once the frame has been produced; it then sets the
// title, and the clock stops at the view's titleChanged. Both sides pay the
// same frame and signal latencies; the clock starts before the view exists.
// The home's first frame shows its header and cards; the module list and
// the chart are filled in after it. The first frame with the chart drawn
// (the page counts its drawings in chartDrawn) is reported besides, without
// a target. BENCH_QUERY_SPLIT=1 prints where the home's time goes to stderr.
//
// Prints comment lines ("# ...") and, per round, one line
//   ROUND bare_ms ours_ms empty_ms home_chart_ms home_first_frame_ms
// each the median of the round's tries.
#include "Tamb.App.h"
#include "Tamb.Remote.h"
#include "Tamb.Task.h"
#include "Tamb.TaxQuery.h"
#include "Tamb.UI.SciterEx.h"
#include "Tamb.Xml.h"
#include "TambApp.Frame.Registration.h"
#include "TambApp.UI.Sscx.TaxQueryFrameForm.h"
#include "TambApp.UI.Sscx.TaxQueryHomeForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <curl/curl.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QString kDjxh = QStringLiteral("10112101000012345678"); // 100 months of five kinds in the demo world
const QString kFields = QStringLiteral("yzpzxh,zsxmmc,skssqq,skssqz,sbrq,ybtse,sbfs");
constexpr int kPageSize = 20;
constexpr int kRecords = 500;
constexpr int kTries = 5;
constexpr int kPaintTries = 3;
const QString kEmptyPage =
    QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>");

[[noreturn]] void Die(const QString& why) {
    std::fprintf(stderr, "bench_query: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::_Exit(1);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the event loop until done() or the time is up.
bool Wait(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QVariant Eval(QWebEnginePage* page, const QString& script) {
    QVariant out;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    if (!Wait([&] { return done; }, 60000))
        Die(QStringLiteral("the page did not answer: ") + script.left(80));
    return out;
}

// ---- the bare round trip --------------------------------------------------

size_t Append(char* p, size_t size, size_t n, void* body) {
    static_cast<QByteArray*>(body)->append(p, qsizetype(size * n));
    return size * n;
}

// The request exactly as the client sends it: the envelope around the query
// body, the conditions in the order the client's JSON object yields them.
QByteArray Envelope(int APageNow) {
    TTaxQueryRequest request(QStringLiteral("sbxxcx"), kPageSize, APageNow);
    for (const char* c : {"sbrqq", "sbrqz", "zsxmDm"})
        request.AddCondition(QString::fromLatin1(c), QString());
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><request xmlns=\"urn:ovra:envelope\">"
                          "<sid>%1</sid><djxh>%2</djxh><nsrsbh></nsrsbh><body>%3</body></request>")
        .arg(QString::fromLatin1(TTaxQueryRequest::ServiceId), kDjxh, TXmlUtils::Escape(request.Body()))
        .toUtf8();
}

// A fresh connection per request, as the client's transport makes one.
double Bare(const QByteArray& AUrl, const QByteArray& AEnvelope, QByteArray& AReply) {
    AReply.clear();
    QElapsedTimer t;
    t.start();
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/xml; charset=utf-8");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, AUrl.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, AEnvelope.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(AEnvelope.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &AReply);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (rc != CURLE_OK || status != 200)
        Die(QStringLiteral("bare request failed: curl %1, HTTP %2").arg(int(rc)).arg(status));
    return ms;
}

// The first declaration number of a reply, and its number of rows.
QString FirstRow(const QByteArray& AReply, int& ARows) {
    ARows = int(AReply.count("<cxjgGridlb>"));
    const qsizetype a = AReply.indexOf("<yzpzxh>"), b = AReply.indexOf("</yzpzxh>");
    return a < 0 || b < a ? QString() : QString::fromUtf8(AReply.mid(a + 8, b - a - 8));
}

// ---- the client path ------------------------------------------------------

struct TQueryPage {
    TTaxQueryFrameForm Form;
    QWebEnginePage* Page = nullptr;
    int Calls = 0;
};

// One page of the query through the page's task queue, timed in the page.
double Ours(TQueryPage& q, int APageNow, QString& AFirst) {
    const int n = ++q.Calls;
    const QString title = QStringLiteral("bench-query-%1").arg(n);
    bool done = false;
    const auto c = QObject::connect(q.Page, &QWebEnginePage::titleChanged, [&](const QString& t) {
        if (t == title)
            done = true;
    });
    Eval(q.Page, QStringLiteral(R"JS(
(function (n, page) {
  var conditions = JSON.stringify({ zsxmDm: '', sbrqq: '', sbrqz: '' });
  var t0 = performance.now();
  window.ovra.task(function () {
    return native.view.Query(native.viewHandle, 'sbxxcx', conditions, '%1', page, %2);
  }).then(function (text) {
    var ms = performance.now() - t0, r = null;
    try { r = JSON.parse(text); } catch (e) {}
    window.benchQuery = { ms: ms, rows: r && r.rows ? r.rows.length : -1,
                          count: r ? r.recordCount : -1, first: r && r.rows && r.rows[0] ? r.rows[0].yzpzxh : '',
                          error: r && r.error ? r.error : '' };
    document.title = 'bench-query-' + n;
  });
  return true;
})(%3, %4))JS")
                     .arg(kFields)
                     .arg(kPageSize)
                     .arg(n)
                     .arg(APageNow));
    if (!Wait([&] { return done; }, 60000))
        Die(QStringLiteral("the query page never heard its \"complete\""));
    QObject::disconnect(c);
    const QVariantMap r = Eval(q.Page, QStringLiteral("window.benchQuery")).toMap();
    if (!r.value(QStringLiteral("error")).toString().isEmpty())
        Die(QStringLiteral("the query failed: ") + r.value(QStringLiteral("error")).toString());
    const int rows = r.value(QStringLiteral("rows")).toInt();
    if (r.value(QStringLiteral("count")).toInt() != kRecords || rows != kPageSize)
        Die(QStringLiteral("the query gave %1 rows of %2 records")
                .arg(rows)
                .arg(r.value(QStringLiteral("count")).toInt()));
    AFirst = r.value(QStringLiteral("first")).toString();
    return r.value(QStringLiteral("ms")).toDouble();
}

// ---- first paint ----------------------------------------------------------

const QString kFrame = QStringLiteral("ovra-bench-frame");
const QString kChart = QStringLiteral("ovra-bench-chart");

// Sets the title to kFrame once the first frame after the document was
// parsed has been produced and, with AChart, to kChart once the first frame
// with the home's chart has (the page counts its drawings in chartDrawn).
QWebEngineScript PaintScript(bool AChart) {
    QWebEngineScript s;
    s.setName(QStringLiteral("ovra-bench-paint"));
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(false);
    s.setSourceCode(QStringLiteral(R"JS(
(function (chart) {
  function afterNextPaint(title) {
    requestAnimationFrame(function () {
      var ch = new MessageChannel();
      ch.port1.onmessage = function () { document.title = title; };
      ch.port2.postMessage(0);
    });
  }
  document.addEventListener('DOMContentLoaded', function () { afterNextPaint('%1'); });
  if (chart) {
    var drawn;
    Object.defineProperty(window, 'chartDrawn', { configurable: true, get: function () { return drawn; },
      set: function (v) {
        if (!drawn) { window.benchDrawn = performance.now(); afterNextPaint('%2'); }
        drawn = v;
      } });
  }
})(%3);)JS")
                        .arg(kFrame, kChart, AChart ? QStringLiteral("true") : QStringLiteral("false")));
    return s;
}

struct TPaint {
    double Frame = 0; // the first frame after the document was parsed
    double Chart = 0; // the first frame with the chart (the home only)
};

// Watches the page's title from the clock's start.
class TPaintWatch {
public:
    TPaintWatch(QWebEnginePage* APage, const QElapsedTimer& AClock) {
        QObject::connect(APage, &QWebEnginePage::loadStarted, APage,
                         [this, &AClock] { Started = Ms(AClock); });
        QObject::connect(APage, &QWebEnginePage::titleChanged, APage, [this, &AClock](const QString& s) {
            if (s == kFrame && !Paint.Frame)
                Paint.Frame = Ms(AClock);
            if (s == kChart && !Paint.Chart)
                Paint.Chart = Ms(AClock);
        });
    }
    void WaitFor(bool AChart, const char* AWhat) {
        if (!Wait([&] { return Paint.Frame > 0 && (!AChart || Paint.Chart > 0); }, 60000))
            Die(QStringLiteral("%1 was never painted").arg(QLatin1String(AWhat)));
    }
    static double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }
    TPaint Paint;
    double Started = 0;
};

void Dispose(QWidget* w) {
    w->hide();
    delete w;
    QCoreApplication::processEvents();
}

bool Split() {
    return qEnvironmentVariableIsSet("BENCH_QUERY_SPLIT");
}

double OpenEmpty() {
    QElapsedTimer t;
    t.start();
    auto* view = new QWebEngineView;
    view->resize(1180, 760);
    view->page()->scripts().insert(PaintScript(false));
    TPaintWatch watch(view->page(), t);
    view->setHtml(kEmptyPage);
    view->show();
    watch.WaitFor(false, "the empty page");
    if (Split())
        std::fprintf(stderr, "empty: load started at %.1f ms, painted at %.1f ms\n", watch.Started,
                     watch.Paint.Frame);
    Dispose(view);
    return watch.Paint.Frame;
}

TPaint OpenHome() {
    QElapsedTimer t;
    t.start();
    auto* home = new TTaxQueryHomeForm;
    home->resize(1180, 760);
    QWebEnginePage* page = home->View()->page();
    page->scripts().insert(PaintScript(true));
    TPaintWatch watch(page, t);
    // As the client shows a form: its page is loaded when the form is first
    // shown, at the size its layout gives the view.
    home->show();
    watch.WaitFor(true, "the tax-query home");
    if (Split()) {
        // Where the time goes, from the page's navigation start; and what a
        // second chart of the same kind costs in the same page.
        const QString marks = Eval(page, QStringLiteral(R"JS(
(function () {
  var n = performance.getEntriesByType('navigation')[0];
  var out = 'response ' + n.responseEnd.toFixed(1) + ', parsed ' + n.domContentLoadedEventEnd.toFixed(1) +
            ', chart drawn ' + window.benchDrawn.toFixed(1);
  var box = document.createElement('div'), cv = document.createElement('canvas');
  box.style.height = '300px';
  box.appendChild(cv);
  document.body.appendChild(box);
  var t0 = performance.now();
  var c = new Chart(cv, { type: 'bar', data: { labels: ['1月', '2月', '3月'], datasets: [{ label: '申报税额', data: [1, 2, 3] }] },
                          options: { responsive: true, maintainAspectRatio: false, animation: false } });
  out += '; a second chart takes ' + (performance.now() - t0).toFixed(1);
  c.destroy();
  box.remove();
  return out;
})())JS"))
                                  .toString();
        std::fprintf(stderr,
                     "home: load started at %.1f ms, first frame at %.1f ms, with its chart at %.1f ms; %s\n",
                     watch.Started, watch.Paint.Frame, watch.Paint.Chart, qPrintable(marks));
    }
    // Its request for the chart's data finishes before the form goes.
    TTaskExecutor::WaitForIdle();
    Dispose(home);
    return watch.Paint;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_query URL ROUNDS\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    TApp::Configure(QString(), tmp.path() + QStringLiteral("/data"), tmp.path() + QStringLiteral("/config"));
    TSciterEx::RegisterSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString url = QString::fromLocal8Bit(argv[1]);
    const int rounds = std::max(1, atoi(argv[2]));
    TambFrame::RegisterModule();
    TApp::GetContext().GetSettings().SetValue(QString::fromLatin1(TRemoteSettings::GatewayUrl), url);
    TSessionTaxpayer taxpayer;
    taxpayer.Id = kDjxh;
    taxpayer.djxh = kDjxh;
    TApp::GetContext().GetSession().SetCurrentTaxpayer(taxpayer);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const QByteArray service = (url + QStringLiteral("/service")).toUtf8();

    // The query page stays open, as a person pages through it; its own first
    // query (the last year) is done before the rounds start.
    TQueryPage q;
    q.Form.SetParameters(QVariantList{QVariant(), QStringLiteral("sbxxcx")});
    q.Form.resize(1180, 760);
    bool loaded = false;
    QObject::connect(q.Form.View(), &TSciterEx::PageLoaded, [&](bool ok) { loaded = ok; });
    q.Form.RunInitialize();
    q.Form.show();
    if (!Wait([&] { return loaded; }, 120000))
        Die(QStringLiteral("the query page did not load"));
    q.Page = q.Form.View()->page();
    if (!Wait([&] { return Eval(q.Page, QStringLiteral("window.queryDone === 1")).toBool(); }, 120000))
        Die(QStringLiteral("the query page's first query did not finish"));

    std::printf("# %d tries a side per round for the query (pages 1..%d in turn), %d for the first paint\n",
                kTries, kRecords / kPageSize, kPaintTries);
    int page = 0;
    for (int r = 0; r <= rounds; ++r) {
        const bool baseFirst = r % 2 == 1;
        std::vector<double> bare, ours, empty, home, frame;
        for (int i = 0; i < kTries; ++i) {
            page = page % (kRecords / kPageSize) + 1;
            const QByteArray envelope = Envelope(page);
            QByteArray reply;
            QString first;
            double b = 0, o = 0;
            if (baseFirst) {
                b = Bare(service, envelope, reply);
                o = Ours(q, page, first);
            } else {
                o = Ours(q, page, first);
                b = Bare(service, envelope, reply);
            }
            int rows = 0;
            if (FirstRow(reply, rows) != first || rows != kPageSize || !reply.contains("<recordCount>500<"))
                Die(QStringLiteral("the bare request got another page (%1 rows, first %2, ours %3)")
                        .arg(rows)
                        .arg(FirstRow(reply, rows), first));
            bare.push_back(b);
            ours.push_back(o);
        }
        for (int i = 0; i < kPaintTries; ++i) {
            TPaint h;
            if (baseFirst) {
                empty.push_back(OpenEmpty());
                h = OpenHome();
            } else {
                h = OpenHome();
                empty.push_back(OpenEmpty());
            }
            home.push_back(h.Chart);
            frame.push_back(h.Frame);
        }
        auto list = [](const std::vector<double>& v) {
            QStringList s;
            for (double x : v)
                s << QString::number(x, 'f', 1);
            return s.join(QLatin1Char('/'));
        };
        std::printf("# round %d%s (%s first): bare %s ms, query page %s ms; empty page %s ms, home with its chart "
                    "%s ms (its first frame %s ms)\n",
                    r, r == 0 ? " (warm-up, not counted)" : "", baseFirst ? "baselines" : "ours",
                    qPrintable(list(bare)), qPrintable(list(ours)), qPrintable(list(empty)),
                    qPrintable(list(home)), qPrintable(list(frame)));
        if (r > 0)
            std::printf("%d %.3f %.3f %.3f %.3f %.3f\n", r, Median(bare), Median(ours), Median(empty),
                        Median(home), Median(frame));
        std::fflush(stdout);
    }
    q.Form.close();
    TTaskExecutor::WaitForIdle();
    return 0;
}
