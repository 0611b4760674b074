/*
 * Runs THttpClient against a local TTestHttpServer. The server serves in-memory files and records
 * every request with its headers, and it can drop, stall, trickle or withhold an answer. Download
 * writes to target+".tmp", keeps resume data in target+".sdc" and reports through a progress
 * handler; TRecorder stores those events in order. Tests check the event kinds, the return code (0
 * finished, -1 failed, 1 cancelled), the files left on disk and the requests the server saw. The
 * fixture gives each test a fresh folder and a fresh client and clears the connected-state probe
 * afterwards; the text helpers are tested without a server.
 */
#include "f_HttpClientImpl.h"
#include "f_Platform.h"

#include "TestHttpServer.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// Fills the content with the low byte of each mt19937 output. The same n and seed always give the
// same bytes, so a prefix written locally matches what the server sends.
std::shared_ptr<const std::string> Bytes(size_t n, unsigned seed = 7) {
    auto s = std::make_shared<std::string>(n, '\0');
    std::mt19937 rng(seed);
    for (auto& c : *s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Only Content is set; every other TServedFile field keeps its default.
TServedFile File(std::shared_ptr<const std::string> content) {
    TServedFile f;
    f.Content = std::move(content);
    return f;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Sent as the served Last-Modified header. The client stores it in the .sdc file as "yyyy-MM-dd
// hh:mm:ss", and the cases below expect that form.
const char* kLastModified = "Tue, 08 Dec 2026 06:30:15 GMT";

// Returns "(none)" for a missing header, so the mismatch shows in the failure message instead of
// throwing as at() would.
std::string HeaderOf(const TServedRequest& r, const std::string& name) {
    const auto it = r.Headers.find(name);
    return it == r.Headers.end() ? std::string("(none)") : it->second;
}

// Collects every progress event in arrival order; the optional OnEvent hook may set cancel or
// throw.
struct TRecorder {
    std::vector<THttpDownloadInfo> Events;
    std::function<void(const THttpDownloadInfo&, bool&)> OnEvent;

    // The lambda captures this, so the recorder must outlive the download that uses the handler.
    TDownloadProgressEvent Handler() {
        return [this](const THttpDownloadInfo& i, bool& cancel) {
            Events.push_back(i);
            if (OnEvent)
                OnEvent(i, cancel);
        };
    }
    std::vector<int> Kinds() const {
        std::vector<int> k;
        for (const auto& e : Events)
            k.push_back(e.Kind);
        return k;
    }
    std::vector<THttpDownloadInfo> Of(int kind) const {
        std::vector<THttpDownloadInfo> r;
        for (const auto& e : Events)
            if (e.Kind == kind)
                r.push_back(e);
        return r;
    }
    // Returns the message of the first dsFail event, or an empty string when there is none.
    QString FailText() const {
        const auto f = Of(dsFail);
        return f.empty() ? QString() : f.front().Message;
    }
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Client = std::make_shared<THttpClient>();
        // A 10 s time-out, instead of the 60 s default, keeps failing cases short.
        Client->SetTimeOut(10000);
    }
    // The connected-state probe is global, so it is cleared to keep one test's probe out of the
    // next.
    void TearDown() override { WendlowPlatform::SetConnectedStateProbe({}); }

    QString Url(const std::string& path) const { return QString::fromStdString(Server.BaseUrl() + path); }
    QString Target(const QString& name = QStringLiteral("setup.exe")) const { return Dir.filePath(name); }

    // Download takes the URL and target by non-const reference and can rewrite the URL, so copies
    // are passed. The tag is 5 and the verb is GET.
    qint32 Run(const QString& url, const QString& target, TRecorder& rec, const QString& extra = QString()) {
        QString u = url, t = target;
        return Client->Download(u, t, rec.Handler(), 5, QStringLiteral("GET"), extra);
    }

    // The resume information as a partial earlier run leaves it.
    void WriteInfo(const QString& target, const QString& contentLen, const QString& lastModified) {
        // Writes the INI layout the client reads: a [server] section with ContentLen and
        // LastModified keys.
        WriteAll(target + ".sdc",
                 ("[server]\nContentLen=" + contentLen + "\nLastModified=" + lastModified + "\n").toUtf8());
    }

    TTestHttpServer Server;
    QTemporaryDir Dir;
    std::shared_ptr<THttpClient> Client;
};

// Only non-ASCII characters become percent-encoded UTF-8 in upper-case hex, so 个 becomes
// %E4%B8%AA. Spaces, an existing %41, ? and & stay as they are, and a four-byte character gives
// four escapes.
TEST(HttpClientText, EncodeUrlEscapesOnlyNonAsciiRunsInUpperCaseUtf8) {
    const struct {
        QString In;
        QString Out;
    } cases[] = {
        {QStringLiteral("http://h/uploads/ln/个税.exe"),
         QStringLiteral("http://h/uploads/ln/%E4%B8%AA%E7%A8%8E.exe")},
        {QStringLiteral("http://h/a b/%41?x=1&y=中"), QStringLiteral("http://h/a b/%41?x=1&y=%E4%B8%AD")},
        {QStringLiteral("中 文"), QStringLiteral("%E4%B8%AD %E6%96%87")},
        {QStringLiteral("plain-ASCII_only.exe"), QStringLiteral("plain-ASCII_only.exe")},
        {QStringLiteral("😀"), QStringLiteral("%F0%9F%98%80")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeUrl(c.In), c.Out) << c.In.toStdString();
}

// 1024 still prints as B/S and 1536 as 1.50KB/S, so the unit changes only above 1024; a negative
// speed gives "--". Times are truncated to whole seconds, so 3723999 ms shows as 01:02:03. A day
// or more shows only the day count with a trailing space, and 1000 days or more gives the
// over-999-days text.
TEST(HttpClientText, FormatSpeedAndRemainingTime) {
    const struct {
        double Speed;
        const char* Text;
    } speeds[] = {{0, "0.00B/S"},
                  {1024, "1024.00B/S"},
                  {1536, "1.50KB/S"},
                  {1572864, "1.50MB/S"},
                  {1024.0 * 1024 * 1024 * 3, "3.00GB/S"},
                  {-1, "--"}};
    for (const auto& s : speeds)
        EXPECT_EQ(FormatSpeed(s.Speed), QString::fromUtf8(s.Text)) << s.Speed;

    const struct {
        qint64 Ms;
        const char* Text;
    } times[] = {{-1, "--:--:--"},
                 {0, "00:00:00"},
                 {(3600 + 120 + 3) * 1000LL + 999, "01:02:03"},
                 {(86400LL - 1) * 1000, "23:59:59"},
                 {25 * 3600 * 1000LL, "1天 "},
                 {999 * 86400 * 1000LL, "999天 "},
                 {1000 * 86400 * 1000LL, "大于999天..."}};
    for (const auto& t : times)
        EXPECT_EQ(FormatRemainingTime(t.Ms), QString::fromUtf8(t.Text)) << t.Ms;
}

// With the userinfo, port, query and fragment all present, each part lands in its own field. https
// without a port gets 443, and a URL with no path gives an empty UrlPath.
TEST(HttpClientText, ParseUrlCracksComponentsAndRefusesMalformedOnes) {
    THttpClient client;
    TURLParts p;
    ASSERT_TRUE(
        client.ParseURL(QStringLiteral("http://us:pw@dl.example.cn:8080/uploads/ln/个税.exe?v=2#top"), p));
    EXPECT_EQ(p.Scheme, 3);
    EXPECT_EQ(p.SchemeName, "http");
    EXPECT_EQ(p.HostName, "dl.example.cn");
    EXPECT_EQ(p.Port, 8080);
    EXPECT_EQ(p.UserName, "us");
    EXPECT_EQ(p.Password, "pw");
    EXPECT_EQ(p.UrlPath, QStringLiteral("/uploads/ln/个税.exe"));
    EXPECT_EQ(p.ExtraInfo, "?v=2#top");

    ASSERT_TRUE(client.ParseURL(QStringLiteral("HTTPS://host"), p));
    EXPECT_EQ(p.Scheme, 4);
    EXPECT_EQ(p.Port, 443);
    EXPECT_TRUE(p.UrlPath.isEmpty());

    for (const char* bad :
         {"", "no-scheme/path", "http:/one-slash", "http://h:99999/x", "http://h:8o/x", "1http://h/"}) {
        p.HostName = QStringLiteral("stale");
        EXPECT_FALSE(client.ParseURL(QString::fromUtf8(bad), p)) << bad;
        EXPECT_TRUE(p.HostName.isEmpty()) << bad;
    }
    // A 256-character host name is refused.
    EXPECT_FALSE(client.ParseURL(QStringLiteral("http://") + QString(256, QLatin1Char('h')) + "/x", p));
}

// Clone copies every setting and the before-download event. ResetDefaults restores the defaults
// listed below but keeps the event.
TEST(HttpClientText, CloneCopiesEverythingAndResetKeepsTheEvent) {
    THttpClient client;
    int calls = 0;
    client.SetOnBeforeDownload([&](IHttpClient*, QString&, QString&, qint32&, const QString&, QString&,
                                   qint64&, qint64&, bool&, bool&) { ++calls; });
    client.SetAgent("agent");
    client.SetAccessType(2);
    client.SetProxyServer("p:1");
    client.SetProxyUserName("u");
    client.SetProxyPassword("w");
    client.SetTimeOut(5);
    client.SetMaxFileSize(9);
    client.SetBufferSize(10);
    client.SetRetryCount(1);
    client.SetResumeEnabled(true);
    auto copy = client.Clone();
    EXPECT_EQ(copy->GetAgent(), "agent");
    EXPECT_EQ(copy->GetAccessType(), 2);
    EXPECT_EQ(copy->GetProxyServer(), "p:1");
    EXPECT_EQ(copy->GetProxyUserName(), "u");
    EXPECT_EQ(copy->GetProxyPassword(), "w");
    EXPECT_EQ(copy->GetTimeOut(), 5);
    EXPECT_EQ(copy->GetMaxFileSize(), 9);
    EXPECT_EQ(copy->GetBufferSize(), 10u);
    EXPECT_EQ(copy->GetRetryCount(), 1);
    EXPECT_TRUE(copy->GetResumeEnabled());
    ASSERT_TRUE(copy->GetOnBeforeDownload());

    copy->ResetDefaults();
    EXPECT_EQ(copy->GetAgent(), WendlowPlatform::ProgramFileName());
    EXPECT_EQ(copy->GetAccessType(), 1);
    EXPECT_TRUE(copy->GetProxyServer().isEmpty());
    EXPECT_EQ(copy->GetTimeOut(), 60000);
    EXPECT_EQ(copy->GetMaxFileSize(), 2097152000);
    EXPECT_EQ(copy->GetBufferSize(), 524288u);
    EXPECT_EQ(copy->GetRetryCount(), 3);
    EXPECT_FALSE(copy->GetResumeEnabled());
    EXPECT_TRUE(copy->GetOnBeforeDownload());
}

// Each refusal returns -1 and sends exactly one dsFail, with no dsBegin or dsFinish. Its message
// starts with the expected text and equals GetLastErrorText. No request reaches the server and no
// .tmp file is made; an https URL is refused as not HTTP, and access type 3 fails while opening
// the connection.
TEST_F(HttpClientTest, RefusalsBeforeAnyTrafficAreReportedAsOneFailure) {
    const struct {
        QString Url;
        QString Target;
        quint8 AccessType;
        QString Message;
    } cases[] = {
        {Url("/f"), QString(), 1, QStringLiteral("下载保存路径为空！")},
        {QString(), Target(), 1, QStringLiteral("URL地址为空！")},
        {QStringLiteral("not a url"), Target(), 1, QStringLiteral("解析URL失败！")},
        {QString::fromStdString("https://127.0.0.1:" + std::to_string(Server.Port()) + "/f"), Target(), 1,
         QStringLiteral("URL类型不是HTTP！")},
        {Url("/f"), Target(), 3, QStringLiteral("打开一个Internet连接失败:")},
    };
    for (const auto& c : cases) {
        Client->SetAccessType(c.AccessType);
        TRecorder rec;
        EXPECT_EQ(Run(c.Url, c.Target, rec), -1);
        ASSERT_EQ(rec.Kinds(), std::vector<int>{dsFail}) << c.Message.toStdString();
        EXPECT_TRUE(rec.Events[0].Message.startsWith(c.Message)) << rec.Events[0].Message.toStdString();
        EXPECT_EQ(Client->GetLastErrorText(), rec.Events[0].Message);
    }
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_FALSE(QFileInfo::exists(Target() + ".tmp"));
}

TEST_F(HttpClientTest, FreshDownloadSendsTheFixedHeadersAndLandsTheFileWithItsServerTime) {
    auto content = Bytes(1500000);
    TServedFile f = File(content);
    f.LastModified = kLastModified;
    const std::string path = "/uploads/ln/个税 安装包.exe";
    Server.Serve(path, f);
    TRecorder rec;
    QString url = Url(path), target = Target();
    // The extra headers are trimmed, blank lines are skipped and a tab-led line is still accepted,
    // which gives X-Extra: one and X-Two: 2.
    ASSERT_EQ(Client->Download(url, target, rec.Handler(), 5, "GET", "  X-Extra: one \r\n\r\n\tX-Two:2"), 0)
        << Client->GetLastErrorText().toStdString();
    // After the call the URL variable holds only the encoded path: the scheme, host and port are
    // gone.
    EXPECT_EQ(url, QStringLiteral("/uploads/ln/%E4%B8%AA%E7%A8%8E %E5%AE%89%E8%A3%85%E5%8C%85.exe"));

    EXPECT_EQ(ReadAll(target), QByteArray::fromStdString(*content));
    // After success neither the partial file nor the resume file is left.
    EXPECT_FALSE(QFileInfo::exists(target + ".tmp"));
    EXPECT_FALSE(QFileInfo::exists(target + ".sdc"));
    // The file's modification time is set from the server's Last-Modified header.
    EXPECT_EQ(QFileInfo(target).lastModified().toUTC(),
              QDateTime(QDate(2026, 12, 8), QTime(6, 30, 15), Qt::UTC));

    const auto requests = Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.Method, "GET");
    EXPECT_EQ(r.Path, path);
    EXPECT_NE(r.Target.find("%E4%B8%AA%E7%A8%8E"), std::string::npos) << r.Target;
    EXPECT_EQ(r.Headers.at("user-agent"), "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; "
                                          "Trident/5.0) AppleWebKit/537.36 (KHTML, like "
                                          "Gecko) Chrome/30.0.1599.101 Safari/537.36");
    EXPECT_EQ(r.Headers.at("accept"),
              "text/html,application/xhtml+xml,application/xml,application/json;q=0.9,*/*;q=0.8");
    EXPECT_EQ(r.Headers.at("cache-control"), "no-cache");
    EXPECT_EQ(r.Headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(r.Headers.at("x-extra"), "one");
    EXPECT_EQ(r.Headers.at("x-two"), "2");
    EXPECT_EQ(r.Headers.count("range"), 0u);
    // Host and Expect are dropped from the comparison, so only the client's own header order is
    // checked, with the extra headers last.
    std::vector<std::string> ours;
    for (const auto& n : r.HeaderNames)
        if (n != "Host" && n != "Expect")
            ours.push_back(n);
    EXPECT_EQ(ours, (std::vector<std::string>{"User-Agent", "Accept", "Cache-control", "Content-type",
                                              "X-Extra", "X-Two"}));

    // dsBegin, progress from 0 to the whole, dsFinish last with the result.
    ASSERT_GE(rec.Events.size(), 4u);
    EXPECT_EQ(rec.Events.front().Kind, dsBegin);
    EXPECT_EQ(rec.Events.back().Kind, dsFinish);
    EXPECT_EQ(rec.Events.back().ResultSoFar, 0);
    const auto progress = rec.Of(dsProgress);
    EXPECT_EQ(progress.front().Position, 0);
    EXPECT_EQ(progress.back().Position, qint64(content->size()));
    for (const auto& e : rec.Events) {
        EXPECT_EQ(e.Valid, 1);
        EXPECT_EQ(e.Tag, 5);
        // Total is 0 in dsBegin and is the full content length in every later event.
        EXPECT_EQ(e.Total, e.Kind == dsBegin ? 0 : qint64(content->size()));
    }
}

TEST_F(HttpClientTest, WithoutContentLengthThereIsNoTotalNoEstimateAndNoResume) {
    auto content = Bytes(64 * 1024);
    TServedFile f = File(content);
    f.SendLength = false;
    f.TrickleMs = 100;
    // The server sends 4096 bytes every 100 ms for 64 KiB, about 1.6 s, so at least one speed
    // measuring window closes.
    f.TrickleChunk = 4096; // about 1.5 s: at least one measuring window closes
    Server.Serve("/nolen", f);
    // A leftover partial file must not be resumed when the size is unknown.
    WriteAll(Target() + ".tmp", QByteArray(100, 'x'));
    // A ContentLen of 0 says the size was unknown.
    WriteInfo(Target(), "0", "1899-12-30 00:00:00");
    Client->SetResumeEnabled(true);
    TRecorder rec;
    ASSERT_EQ(Run(Url("/nolen"), Target(), rec), 0) << Client->GetLastErrorText().toStdString();
    EXPECT_EQ(ReadAll(Target()), QByteArray::fromStdString(*content));
    // Resume is enabled, so one HEAD probe goes out first. The GET carries no Range, which means
    // the 100 leftover bytes were not continued.
    EXPECT_EQ(Server.Count("HEAD"), 1);
    EXPECT_EQ(Server.Requests().back().Headers.count("range"), 0u);
    bool estimated = false;
    for (const auto& e : rec.Of(dsProgress)) {
        EXPECT_EQ(e.Total, 0);
        // Without a total, the remaining time is -1 and its text is all dashes, while the speed is
        // still measured.
        if (e.RemainingMs == -1) {
            estimated = true;
            EXPECT_EQ(e.RemainingText, "--:--:--");
            EXPECT_GT(e.Speed, 0);
        }
    }
    EXPECT_TRUE(estimated);
}

// A content length equal to the limit (1000) is accepted and 999 is refused. With the probe on,
// the HEAD's length is checked and no GET is sent. Without it, one GET is sent and the limit is
// checked before the target exists. In both cases dsFinish follows the failure.
TEST_F(HttpClientTest, ContentLengthIsCheckedAgainstTheLimitOnProbeAndOnFreshGet) {
    auto content = Bytes(1000);
    Server.Serve("/f", File(content));
    for (bool probe : {false, true}) {
        for (qint64 limit : {qint64(1000), qint64(999)}) {
            QFile::remove(Target());
            Server.ClearRequests();
            Client->SetResumeEnabled(probe);
            Client->SetMaxFileSize(limit);
            TRecorder rec;
            const qint32 r = Run(Url("/f"), Target(), rec);
            if (limit == 1000) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(ReadAll(Target()).size(), 1000);
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(rec.FailText(), QStringLiteral("超过下载文件大小限制！"));
                EXPECT_EQ(rec.Events.back().Kind, dsFinish);
                EXPECT_FALSE(QFileInfo::exists(Target()));
                EXPECT_EQ(Server.Count("GET"), probe ? 0 : 1);
            }
        }
    }
}

// A rejected status is requested exactly RetryCount times. With the probe on, the failing HEAD
// ends the download and no GET is sent at all, since the total request count equals the retries.
// The events are always begin, one fail, then finish, and the failure text carries the transport's
// reason after the prefix.
TEST_F(HttpClientTest, RejectedAnswersAreSentRetryCountTimesThenFail) {
    TServedFile missing;
    missing.Status = 404;
    Server.Serve("/missing", missing);
    TServedFile broken;
    broken.Status = 500;
    Server.Serve("/broken", broken);
    const struct {
        std::string Path;
        qint32 Retries;
        bool Probe;
        const char* Method;
        QString Prefix;
    } cases[] = {
        {"/missing", 3, false, "GET", QStringLiteral("发生下载请求失败:")},
        {"/broken", 2, false, "GET", QStringLiteral("发生下载请求失败:")},
        {"/missing", 3, true, "HEAD", QStringLiteral("获取下载包信息失败:")},
    };
    for (const auto& c : cases) {
        Server.ClearRequests();
        Client->SetRetryCount(c.Retries);
        Client->SetResumeEnabled(c.Probe);
        TRecorder rec;
        EXPECT_EQ(Run(Url(c.Path), Target(), rec), -1);
        EXPECT_EQ(Server.Count(c.Method, c.Path), c.Retries) << c.Path;
        EXPECT_EQ(Server.Requests().size(), size_t(c.Retries));
        EXPECT_TRUE(rec.FailText().startsWith(c.Prefix)) << rec.FailText().toStdString();
        EXPECT_GT(rec.FailText().size(), c.Prefix.size()); // the transport's reason follows
        EXPECT_EQ(Client->GetLastErrorText(), rec.FailText());
        EXPECT_EQ(rec.Kinds(), (std::vector<int>{dsBegin, dsFail, dsFinish}));
    }
}

// Resumes only when both ContentLen and LastModified in the .sdc file match the HEAD answer. The
// range then starts at the .tmp size, so 120000 gives "bytes=120000-". A date one second off or a
// length one byte off starts over; a junk prefix in .tmp would show in the result if it were
// wrongly kept.
TEST_F(HttpClientTest, ResumeDecisionFollowsTheInformationFile) {
    auto content = Bytes(300000, 11);
    TServedFile f = File(content);
    f.LastModified = kLastModified;
    Server.Serve("/r", f);
    Client->SetResumeEnabled(true);
    const QByteArray whole = QByteArray::fromStdString(*content);
    const qint64 s = 120000;
    const struct {
        QString ContentLen;
        QString LastModified;
        bool Resumes;
    } cases[] = {
        {"300000", "2026-12-08 06:30:15", true},
        {"300000", "2026-12-08 06:30:16", false},
        {"300001", "2026-12-08 06:30:15", false},
    };
    for (const auto& c : cases) {
        QFile::remove(Target());
        Server.ClearRequests();
        // The partial file holds the right prefix when resuming is right, junk otherwise.
        WriteAll(Target() + ".tmp", c.Resumes ? whole.left(s) : QByteArray(s, 'j'));
        WriteInfo(Target(), c.ContentLen, c.LastModified);
        TRecorder rec;
        ASSERT_EQ(Run(Url("/r"), Target(), rec), 0) << Client->GetLastErrorText().toStdString();
        EXPECT_EQ(ReadAll(Target()), whole);
        // A successful download removes the resume file.
        EXPECT_FALSE(QFileInfo::exists(Target() + ".sdc"));
        const auto gets = Server.Requests();
        ASSERT_EQ(gets.size(), 2u);
        EXPECT_EQ(gets[0].Method, "HEAD");
        if (c.Resumes) {
            EXPECT_EQ(gets[1].Headers.at("range"), "bytes=120000-");
            EXPECT_EQ(gets[1].Headers.at("accept-ranges"), "bytes");
            EXPECT_EQ(rec.Of(dsProgress).front().Position, s);
        } else {
            EXPECT_EQ(gets[1].Headers.count("range"), 0u);
            EXPECT_EQ(rec.Of(dsProgress).front().Position, 0);
        }
    }
}

// Setting AHandled makes the client use the hook's ALocalSize and AResume instead of its own
// decision. The hook sees the URL path and the HEAD's content length, 90000.
TEST_F(HttpClientTest, BeforeDownloadHookCanTakeTheResumeDecision) {
    auto content = Bytes(90000, 9);
    const QByteArray whole = QByteArray::fromStdString(*content);
    Server.Serve("/hook", File(content));
    Client->SetResumeEnabled(true);
    // No information file: on its own the client would start over.
    WriteAll(Target() + ".tmp", whole.left(30000));
    QString seenUrl;
    qint64 seenLength = -1;
    Client->SetOnBeforeDownload([&](IHttpClient* AClient, QString& AUrl, QString&, qint32& ATag,
                                    const QString& AVerb, QString&, qint64& ALocalSize,
                                    qint64& AContentLength, bool& AResume, bool& AHandled) {
        EXPECT_EQ(AClient, Client.get());
        EXPECT_EQ(ATag, 5);
        EXPECT_EQ(AVerb, "GET");
        seenUrl = AUrl;
        seenLength = AContentLength;
        ALocalSize = 30000;
        AResume = true;
        AHandled = true;
    });
    TRecorder rec;
    ASSERT_EQ(Run(Url("/hook"), Target(), rec), 0) << Client->GetLastErrorText().toStdString();
    EXPECT_EQ(seenUrl, "/hook");
    EXPECT_EQ(seenLength, 90000);
    EXPECT_EQ(Server.Requests().back().Headers.at("range"), "bytes=30000-");
    EXPECT_EQ(ReadAll(Target()), whole);
}

// The .tmp size equals ContentLen and the dates match, so the partial file is renamed over the
// older target without a GET. The .sdc file stays, and only dsBegin and dsFinish are reported.
TEST_F(HttpClientTest, CompletePartialFileIsMovedIntoPlaceWithoutAGet) {
    auto content = Bytes(5000);
    TServedFile f = File(content);
    f.LastModified = kLastModified;
    Server.Serve("/c", f);
    Client->SetResumeEnabled(true);
    WriteAll(Target() + ".tmp", QByteArray::fromStdString(*content));
    WriteInfo(Target(), "5000", "2026-12-08 06:30:15");
    WriteAll(Target(), "older installer");
    TRecorder rec;
    EXPECT_EQ(Run(Url("/c"), Target(), rec), 0);
    EXPECT_EQ(Server.Count("GET"), 0);
    EXPECT_EQ(Server.Count("HEAD"), 1);
    EXPECT_EQ(ReadAll(Target()), QByteArray::fromStdString(*content));
    EXPECT_FALSE(QFileInfo::exists(Target() + ".tmp"));
    EXPECT_TRUE(QFileInfo::exists(Target() + ".sdc"));
    EXPECT_EQ(rec.Kinds(), (std::vector<int>{dsBegin, dsFinish}));
}

// The transfer breaks after 1000 bytes and one try fails the call. The .sdc file was written from
// the HEAD answer all the same; without Last-Modified it stores the zero date.
TEST_F(HttpClientTest, TheServerTimeIsRecordedForResumingAndTheZeroDateWithoutOne) {
    auto content = Bytes(200000);
    TServedFile dated = File(content);
    dated.LastModified = kLastModified;
    dated.DropAfter = 1000;
    Server.Serve("/dated", dated);
    TServedFile undated = File(content);
    undated.DropAfter = 1000;
    Server.Serve("/undated", undated);
    Client->SetResumeEnabled(true);
    Client->SetRetryCount(1);
    const struct {
        std::string Path;
        const char* Stored;
    } cases[] = {{"/dated", "2026-12-08 06:30:15"}, {"/undated", "1899-12-30 00:00:00"}};
    for (const auto& c : cases) {
        TRecorder rec;
        const QString target = Target(QString::fromStdString(c.Path.substr(1)));
        EXPECT_EQ(Run(Url(c.Path), target, rec), -1);
        const QString info = QString::fromUtf8(ReadAll(target + ".sdc"));
        EXPECT_TRUE(info.contains("[server]")) << info.toStdString();
        EXPECT_TRUE(info.contains("ContentLen=200000")) << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("LastModified=") + c.Stored)) << info.toStdString();
    }
}

TEST_F(HttpClientTest, BrokenTransferKeepsItsPartsAndTheNextCallResumesToTheSameBytes) {
    auto content = Bytes(3 * 1024 * 1024 + 17, 3);
    TServedFile f = File(content);
    f.LastModified = kLastModified;
    // Only the first response is cut, after 1234567 bytes; the second call's GET is answered in
    // full.
    f.DropAfter = 1234567;
    f.DropTimes = 1;
    Server.Serve("/drop", f);
    Client->SetResumeEnabled(true);
    TRecorder first;
    ASSERT_EQ(Run(Url("/drop"), Target(), first), -1);
    EXPECT_TRUE(first.FailText().startsWith(QStringLiteral("从网络读取文件失败:")))
        << first.FailText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(Target()));
    // The partial file keeps exactly the bytes that arrived, so the next range starts at 1234567.
    EXPECT_EQ(QFileInfo(Target() + ".tmp").size(), 1234567);
    EXPECT_TRUE(QFileInfo::exists(Target() + ".sdc"));

    TRecorder second;
    ASSERT_EQ(Run(Url("/drop"), Target(), second), 0) << Client->GetLastErrorText().toStdString();
    EXPECT_EQ(Server.Requests().back().Headers.at("range"), "bytes=1234567-");
    EXPECT_EQ(ReadAll(Target()), QByteArray::fromStdString(*content));
    EXPECT_FALSE(QFileInfo::exists(Target() + ".tmp"));
}

// If-Range carries the stored validator: the Last-Modified date in HTTP form, or a strong ETag
// when the date is the zero date. A different tag, a weak tag or no validator sends neither Range
// nor If-Range. If the server ignores the range and sends the whole file, the client writes it
// from the start with one GET. A Content-Range with another offset, another total, a short piece
// or no header at all makes the client drop the partial data and send a second GET without Range.
TEST_F(HttpClientTest, OnlyTheRestOfTheSameFileIsAppended) {
    auto content = Bytes(300000, 13);
    const QByteArray whole = QByteArray::fromStdString(*content);
    const qint64 s = 120000;
    Client->SetResumeEnabled(true);
    const struct {
        const char* Name;
        std::string LastModified, ETag, ContentRange;
        bool IgnoreRange;
        QString StoredDate, StoredTag;
        const char* IfRange; // nullptr: the partial file is not continued
        int Gets;
    } cases[] = {
        {"same date", kLastModified, "", "", false, "2026-12-08 06:30:15", "", kLastModified, 1},
        {"same strong tag", "", "\"v1\"", "", false, "1899-12-30 00:00:00", "\"v1\"", "\"v1\"", 1},
        {"other tag", "", "\"v2\"", "", false, "1899-12-30 00:00:00", "\"v1\"", nullptr, 1},
        {"weak tag only", "", "W/\"v1\"", "", false, "1899-12-30 00:00:00", "W/\"v1\"", nullptr, 1},
        {"no validator", "", "", "", false, "1899-12-30 00:00:00", "", nullptr, 1},
        // The range goes out but the answer is not the rest of this file.
        {"whole file instead", kLastModified, "", "", true, "2026-12-08 06:30:15", "", kLastModified, 1},
        {"another offset", kLastModified, "", "bytes 0-299999/300000", false, "2026-12-08 06:30:15", "",
         kLastModified, 2},
        {"another total", kLastModified, "", "bytes 120000-300000/300001", false, "2026-12-08 06:30:15", "",
         kLastModified, 2},
        {"short piece", kLastModified, "", "bytes 120000-199999/300000", false, "2026-12-08 06:30:15", "",
         kLastModified, 2},
        {"no Content-Range", kLastModified, "", "-", false, "2026-12-08 06:30:15", "", kLastModified, 2},
    };
    for (const auto& c : cases) {
        TServedFile f = File(content);
        f.LastModified = c.LastModified;
        f.ETag = c.ETag;
        f.ContentRange = c.ContentRange;
        f.IgnoreRange = c.IgnoreRange;
        Server.Serve("/v", f);
        Server.ClearRequests();
        QFile::remove(Target());
        // The partial file is continued only when a range goes out, the answer fits it and one GET
        // is enough.
        const bool continues = c.IfRange && c.Gets == 1 && !c.IgnoreRange;
        // Right bytes where continuing is right; elsewhere the partial file
        // holds other bytes, so appending to it would show in the result.
        WriteAll(Target() + ".tmp", continues ? whole.left(s) : QByteArray(s, 'j'));
        WriteAll(Target() + ".sdc", ("[server]\nContentLen=300000\nLastModified=" + c.StoredDate +
                                     (c.StoredTag.isEmpty() ? QString() : "\nETag=" + c.StoredTag) + "\n")
                                        .toUtf8());
        TRecorder rec;
        ASSERT_EQ(Run(Url("/v"), Target(), rec), 0)
            << c.Name << ": " << Client->GetLastErrorText().toStdString();
        EXPECT_EQ(ReadAll(Target()), whole) << c.Name;
        const auto requests = Server.Requests();
        ASSERT_EQ(requests.size(), size_t(1 + c.Gets)) << c.Name;
        const auto& get = requests[1];
        if (c.IfRange) {
            EXPECT_EQ(HeaderOf(get, "range"), "bytes=120000-") << c.Name;
            EXPECT_EQ(HeaderOf(get, "if-range"), c.IfRange) << c.Name;
        } else {
            EXPECT_EQ(get.Headers.count("range"), 0u) << c.Name;
            EXPECT_EQ(get.Headers.count("if-range"), 0u) << c.Name;
        }
        // Starting over asks for the whole file again.
        if (c.Gets == 2) {
            EXPECT_EQ(requests[2].Headers.count("range"), 0u) << c.Name;
        }
        // The first progress position shows where writing began: 120000 when continuing, 0 when
        // starting over.
        EXPECT_EQ(rec.Of(dsProgress).front().Position, continues ? s : 0) << c.Name;
    }
}

TEST_F(HttpClientTest, StalledServerRunsIntoTheTimeOut) {
    auto content = Bytes(100000);
    TServedFile f = File(content);
    f.StallAfter = 5000;
    Server.Serve("/stall", f);
    // 300 ms without data ends the read; the 5000 bytes already received stay in .tmp.
    Client->SetTimeOut(300);
    TRecorder rec;
    EXPECT_EQ(Run(Url("/stall"), Target(), rec), -1);
    EXPECT_TRUE(rec.FailText().startsWith(QStringLiteral("从网络读取文件失败:")))
        << rec.FailText().toStdString();
    EXPECT_EQ(QFileInfo(Target() + ".tmp").size(), 5000);
    // Lets the server's stalled connection finish so the server can shut down.
    Server.ReleaseStall();
}

// Cancelling from the wait callback returns 1 with no dsFail and sends the request only once.
// Nothing was read from the silent server, so no progress is reported and no .tmp is left; from
// the stalled one, the 70000 bytes received stay.
TEST_F(HttpClientTest, WaitingOnASilentServerCanBeCancelled) {
    auto content = Bytes(200000);
    TServedFile silent = File(content);
    silent.NoAnswer = true;
    Server.Serve("/silent", silent);
    TServedFile stalled = File(content);
    stalled.StallAfter = 70000;
    Server.Serve("/stalled", stalled);
    const struct {
        std::string Path;
        bool Probe;
        const char* Method; // the request left waiting
        qint64 Kept;        // bytes in the partial file afterwards
    } cases[] = {
        {"/silent", true, "HEAD", -1},
        {"/silent", false, "GET", -1},
        {"/stalled", false, "GET", 70000},
    };
    for (const auto& c : cases) {
        Server.ClearRequests();
        QFile::remove(Target() + ".tmp");
        Client->SetResumeEnabled(c.Probe);
        // The waits go on while the caller's hook runs; it cancels once the server holds the request.
        int waits = 0;
        Client->SetOnWait([&](bool& cancel) {
            ++waits;
            // Cancels only once the server holds the request and, for the stalled body, once all
            // 70000 bytes are on disk, so the cancel is tested while the wait is really blocked.
            cancel = Server.Count(c.Method, c.Path) > 0 && Server.Holding() > 0 &&
                     (c.Kept < 0 || QFileInfo(Target() + ".tmp").size() == c.Kept);
        });
        TRecorder rec;
        EXPECT_EQ(Run(Url(c.Path), Target(), rec), 1)
            << c.Path << " " << c.Method << ": " << rec.FailText().toStdString();
        EXPECT_EQ(rec.Events.front().Kind, dsBegin);
        EXPECT_EQ(rec.Events.back().Kind, dsFinish);
        EXPECT_EQ(rec.Events.back().ResultSoFar, 1);
        EXPECT_TRUE(rec.Of(dsFail).empty()) << c.Method;
        EXPECT_EQ(rec.Of(dsProgress).empty(), c.Kept < 0) << c.Method;
        EXPECT_GT(waits, 0);
        // A cancelled request is not sent again.
        EXPECT_EQ(Server.Count(c.Method, c.Path), 1) << c.Method;
        if (c.Kept >= 0)
            EXPECT_EQ(QFileInfo(Target() + ".tmp").size(), c.Kept);
        else
            EXPECT_FALSE(QFileInfo::exists(Target() + ".tmp"));
        Server.ReleaseStall();
    }

    // A single request gives up the same way, with the reason in its text.
    Client->SetOnWait([&](bool& cancel) { cancel = Server.Count("GET", "/silent") > 0; });
    QString text;
    EXPECT_FALSE(Client->GetText(Url("/silent"), QString(), true, text));
    EXPECT_TRUE(text.startsWith(QStringLiteral("发生下载请求失败:"))) << text.toStdString();
    EXPECT_EQ(Server.Count("GET", "/silent"), 1);
    Client->SetOnWait({});
    Server.ReleaseStall();
}

// The server sends 5000-byte pieces every 5 ms into a 65536-byte buffer. Every .tmp size seen
// while waiting is a whole number of buffers, so the file is written only when the buffer is full
// and the short last part is written after the final read.
TEST_F(HttpClientTest, ReadsFillTheBufferBeforeTheyAreWritten) {
    auto content = Bytes(400000, 17);
    TServedFile f = File(content);
    f.TrickleMs = 5;
    f.TrickleChunk = 5000;
    Server.Serve("/pieces", f);
    Client->SetBufferSize(65536);
    // Looked at whenever the transfer waits for the next piece from the server.
    std::set<qint64> sizes;
    Client->SetOnWait([&](bool&) { sizes.insert(QFileInfo(Target() + ".tmp").size()); });
    TRecorder rec;
    ASSERT_EQ(Run(Url("/pieces"), Target(), rec), 0) << rec.FailText().toStdString();
    EXPECT_EQ(ReadAll(Target()), QByteArray::fromStdString(*content));
    EXPECT_GT(sizes.size(), 2u);
    for (qint64 size : sizes)
        EXPECT_EQ(size % 65536, 0) << size;
}

// Over a 4 MiB download in 16 KiB reads, the probe is asked at least once and at most 2 plus one
// time per 250 ms of elapsed time.
TEST_F(HttpClientTest, ConnectedStateIsAskedSparinglyAndWhileAReadStalls) {
    auto content = Bytes(4 * 1024 * 1024, 19);
    Server.Serve("/big", File(content));
    int asked = 0;
    WendlowPlatform::SetConnectedStateProbe([&](const QString&, quint32& f) {
        ++asked;
        f = WendlowPlatform::CONNECTION_LAN;
        return true;
    });
    // Small reads, many of them: the state is not asked for each one.
    Client->SetBufferSize(16384);
    QElapsedTimer clock;
    clock.start();
    TRecorder rec;
    ASSERT_EQ(Run(Url("/big"), Target(), rec), 0) << rec.FailText().toStdString();
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, 2 + clock.elapsed() / 250) << "asked " << asked << " times";

    // The network goes away while the server holds the body back: the
    // stalled read ends on that instead of waiting out the time-out.
    TServedFile stalled = File(content);
    stalled.StallAfter = 100000;
    Server.Serve("/stalled", stalled);
    asked = 0;
    WendlowPlatform::SetConnectedStateProbe([&](const QString&, quint32& f) {
        // Reports LAN on the first question and whenever the server holds nothing, and no
        // connection while it holds the body, so only the stalled read sees the network go away.
        f = ++asked == 1 || Server.Holding() == 0 ? WendlowPlatform::CONNECTION_LAN : 0;
        return true;
    });
    Client->SetTimeOut(60000);
    TRecorder offline;
    // Ends with the network-down message instead of running out the 60 s time-out.
    EXPECT_EQ(Run(Url("/stalled"), Target(), offline), -1);
    EXPECT_EQ(offline.FailText(), QStringLiteral("网络不通！"));
    Server.ReleaseStall();
}

// Cancelling at dsBegin returns -1 and sends no GET. At the first progress event, before any read,
// or at a later one inside the loop, it returns 1 and keeps .tmp. On an empty file the second
// progress event comes after the last read, so a cancel there is ignored and the result is 0, as
// it is for a cancel at dsFinish. dsFinish always comes last and carries the result.
TEST_F(HttpClientTest, CancelCountsOnlyWhileTheTransferRuns) {
    auto slow = Bytes(64 * 1024);
    TServedFile trickle = File(slow);
    trickle.TrickleMs = 60;
    trickle.TrickleChunk = 4096;
    Server.Serve("/slow", trickle);
    Server.Serve("/empty", File(std::make_shared<std::string>()));
    const struct {
        std::string Path;
        int Kind;
        int Nth; // cancel on the nth notification of that kind
        qint32 Result;
    } cases[] = {
        {"/slow", dsBegin, 1, -1},    {"/slow", dsProgress, 1, 1}, // before the first read
        {"/slow", dsProgress, 2, 1},                               // inside the read loop
        {"/empty", dsProgress, 2, 0}, // the closing notification after the last read
        {"/slow", dsFinish, 1, 0},
    };
    for (const auto& c : cases) {
        QFile::remove(Target());
        QFile::remove(Target() + ".tmp");
        TRecorder rec;
        int seen = 0;
        rec.OnEvent = [&](const THttpDownloadInfo& i, bool& cancel) {
            if (i.Kind == c.Kind && ++seen == c.Nth)
                cancel = true;
        };
        EXPECT_EQ(Run(Url(c.Path), Target(), rec), c.Result) << c.Path << " kind " << c.Kind << " #" << c.Nth;
        EXPECT_EQ(rec.Events.back().Kind, dsFinish);
        EXPECT_EQ(rec.Events.back().ResultSoFar, c.Result);
        EXPECT_EQ(QFileInfo::exists(Target()), c.Result == 0);
        if (c.Result == 1) {
            EXPECT_TRUE(QFileInfo::exists(Target() + ".tmp"));
        }
        if (c.Kind == dsBegin) {
            EXPECT_EQ(Server.Count("GET", c.Path), 0);
        }
        Server.ClearRequests();
    }
}

// The whole download stays in .tmp when the target cannot be deleted, and the call returns -1
// after a finish event that carries -1.
TEST_F(HttpClientTest, TargetThatCannotBeReplacedFailsAndKeepsTheDownload) {
    auto content = Bytes(10000);
    Server.Serve("/f", File(content));
    // A non-empty directory in the target's place cannot be deleted.
    ASSERT_TRUE(QDir().mkpath(Target() + "/inside"));
    TRecorder rec;
    EXPECT_EQ(Run(Url("/f"), Target(), rec), -1);
    EXPECT_TRUE(rec.FailText().startsWith(QStringLiteral("删除[") + Target() + QStringLiteral("]文件失败:")))
        << rec.FailText().toStdString();
    EXPECT_EQ(rec.Kinds().back(), dsFinish);
    EXPECT_EQ(rec.Events.back().ResultSoFar, -1);
    EXPECT_EQ(ReadAll(Target() + ".tmp"), QByteArray::fromStdString(*content));
    EXPECT_TRUE(QFileInfo(Target()).isDir());
}

// ResetDefaults and a cleared probe before each case keep one case's setup out of the next. Each
// failure returns -1, ends with dsFinish and never creates the target.
TEST_F(HttpClientTest, LocalFailuresOfTheTransfer) {
    auto content = Bytes(10000);
    Server.Serve("/f", File(content));
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        QString Target;
        QString Prefix;
    };
    const TCase cases[] = {
        {"no state",
         [] { WendlowPlatform::SetConnectedStateProbe([](const QString&, quint32&) { return false; }); },
         Target(), QStringLiteral("检查网络状态失败: 有可能是网络不通。")},
        {"offline",
         [] {
             WendlowPlatform::SetConnectedStateProbe([](const QString&, quint32& f) {
                 // Flags without the LAN bit count as offline.
                 f = 0x20;
                 return true;
             });
         },
         Target(), QStringLiteral("网络不通！")},
        {"no folder", [] {}, Dir.filePath("missing/setup.exe"), QStringLiteral("创建下载文件失败:")},
        {"zero buffer", [this] { Client->SetBufferSize(0); }, Target(), QStringLiteral("创建缓冲区失败:")},
        {"bad header", [] {}, Target(), QStringLiteral("组织请求头失败！")},
    };
    for (const auto& c : cases) {
        Client->ResetDefaults();
        WendlowPlatform::SetConnectedStateProbe({});
        c.Arrange();
        TRecorder rec;
        QString url = Url("/f"), target = c.Target;
        // Only the bad-header case passes an extra header line, one without a colon.
        const QString extra =
            QString::fromUtf8(c.Name) == "bad header" ? QStringLiteral("no colon here") : QString();
        EXPECT_EQ(Client->Download(url, target, rec.Handler(), 0, "GET", extra), -1) << c.Name;
        EXPECT_TRUE(rec.FailText().startsWith(c.Prefix)) << c.Name << ": " << rec.FailText().toStdString();
        EXPECT_EQ(rec.Events.back().Kind, dsFinish) << c.Name;
        EXPECT_FALSE(QFileInfo::exists(c.Target)) << c.Name;
    }
}

// When the handler throws during progress, dsFinish is still sent first. A dsError event with the
// exception's text follows, GetLastErrorText holds the same text and the call returns -1.
TEST_F(HttpClientTest, HandlerExceptionEndsTheDownloadWithErrorAfterFinish) {
    auto content = Bytes(10000);
    Server.Serve("/f", File(content));
    TRecorder rec;
    rec.OnEvent = [](const THttpDownloadInfo& i, bool&) {
        if (i.Kind == dsProgress)
            throw std::runtime_error("handler broke");
    };
    EXPECT_EQ(Run(Url("/f"), Target(), rec), -1);
    const auto kinds = rec.Kinds();
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds[kinds.size() - 2], dsFinish);
    EXPECT_EQ(kinds.back(), dsError);
    EXPECT_EQ(rec.Events.back().Message, "handler broke");
    EXPECT_EQ(Client->GetLastErrorText(), "handler broke");
    EXPECT_FALSE(QFileInfo::exists(Target()));
}

TEST_F(HttpClientTest, WithoutAHandlerNothingIsReportedAndTheFileStillArrives) {
    auto content = Bytes(70000);
    Server.Serve("/f", File(content));
    QString url = Url("/f"), target = Target();
    // A null handler is allowed, and the file arrives anyway.
    EXPECT_EQ(Client->Download(url, target, nullptr, 0, "GET", QString()), 0);
    EXPECT_EQ(ReadAll(Target()), QByteArray::fromStdString(*content));
    url = Url("/absent");
    EXPECT_EQ(Client->Download(url, target, nullptr, 0, "GET", QString()), -1);
    // Without a handler, a failure leaves GetLastErrorText empty.
    EXPECT_TRUE(Client->GetLastErrorText().isEmpty());
    // GetLocalFileSize reads the size on disk and GetTempFileName appends ".tmp".
    EXPECT_EQ(Client->GetLocalFileSize(Target()), 70000);
    EXPECT_EQ(Client->GetTempFileName(Target()), Target() + ".tmp");
}

TEST_F(HttpClientTest, SingleRequestsReturnTheBodyOrTheErrorText) {
    Server.Serve("/text", File(std::make_shared<std::string>("你好, world")));
    Server.Serve("/echo", File(std::make_shared<std::string>("posted")));

    QString text;
    EXPECT_TRUE(Client->GetText(Url("/text"), QString(), true, text));
    EXPECT_EQ(text, QStringLiteral("你好, world"));
    EXPECT_TRUE(Client->TestUrl(Url("/text")));

    QString headers;
    // PostText sends the body and the extra header and returns the raw status line and headers in
    // its last argument.
    EXPECT_TRUE(Client->PostText(Url("/echo"), "X-Req: 1", true, text, QStringLiteral("正文"), headers));
    EXPECT_EQ(text, "posted");
    EXPECT_TRUE(headers.startsWith("HTTP/1.1 200")) << headers.toStdString();
    EXPECT_TRUE(headers.contains("\r\nContent-Length: 6\r\n"));
    const auto post = Server.Requests().back();
    EXPECT_EQ(post.Method, "POST");
    EXPECT_EQ(post.Body, "正文");
    EXPECT_EQ(post.Headers.at("x-req"), "1");

    // The caller's stream is emptied first; a failure leaves the error text in it.
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    stream.write("stale");
    QByteArray body("abc");
    QBuffer bodyStream(&body);
    bodyStream.open(QIODevice::ReadOnly);
    // The stream starts with "stale" but holds only the answer afterwards.
    EXPECT_TRUE(Client->PostStream(Url("/echo"), QString(), &stream, &bodyStream, headers));
    EXPECT_EQ(stream.data(), "posted");
    EXPECT_EQ(Server.Requests().back().Body, "abc");

    EXPECT_FALSE(Client->GetToStream(Url("/nothing-here"), QString(), &stream));
    EXPECT_TRUE(QString::fromUtf8(stream.data()).startsWith(QStringLiteral("发生下载请求失败:")));

    // Nobody listens on a port we just released.
    int freePort;
    {
        TTestHttpServer gone;
        // The server is destroyed at the end of this block, so freePort has no listener
        // afterwards.
        freePort = gone.Port();
    }
    Client->SetRetryCount(1);
    EXPECT_FALSE(
        Client->GetText(QStringLiteral("http://127.0.0.1:%1/x").arg(freePort), QString(), true, text));
    EXPECT_TRUE(text.startsWith(QStringLiteral("发生下载请求失败:"))) << text.toStdString();
    // The connection failure's reason follows the prefix.
    EXPECT_GT(text.size(), QStringLiteral("发生下载请求失败:").size());

    EXPECT_FALSE(Client->GetText(Url("/text"), "bad header line", true, text));
    // A header line without a colon fails before any request, and the text is only the header
    // error.
    EXPECT_EQ(text, QStringLiteral("组织请求头失败！"));
}

TEST_F(HttpClientTest, NamedProxyCarriesTheRequestAndItsCredentials) {
    // The host name never resolves, so the only route to this entry is the test server acting as a
    // proxy for the absolute URL.
    Server.Serve("http://installer.example.invalid/f.exe", File(std::make_shared<std::string>("via proxy")));
    Client->SetAccessType(2);
    Client->SetProxyServer(QString::fromStdString("127.0.0.1:" + std::to_string(Server.Port())));
    Client->SetProxyUserName("user");
    Client->SetProxyPassword("secret");
    QString text;
    EXPECT_TRUE(Client->GetText("http://installer.example.invalid/f.exe", QString(), true, text))
        << text.toStdString();
    EXPECT_EQ(text, "via proxy");
    // The proxy user name and password go out as a Basic Proxy-Authorization header.
    EXPECT_EQ(Server.Requests().back().Headers.at("proxy-authorization"), "Basic dXNlcjpzZWNyZXQ=");
}

} // namespace
