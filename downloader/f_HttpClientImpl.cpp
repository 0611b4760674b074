/*
 * Implements an HTTP client on libcurl's multi interface and Qt I/O devices: text and POST
 * helpers, a resumable file download, and formatting of speed and remaining time. Each call builds
 * a TInetSession (one multi handle plus agent, proxy and timeout settings) and a TInetConnection
 * (host, port, credentials) through _CreateInternetConnect, which also cuts the URL down to path
 * and query. A TInetRequest attaches an easy handle to that session. Its Send drives the transfer
 * until the final response head is in, and repeated Read calls then pull the body into a caller
 * buffer, with the transfer paused between reads. While any request waits, the session's hook runs
 * the client's wait event, which can cancel. Download adds a temporary file and a small INI file
 * holding the server's length and validator, so a later call can continue with a Range request;
 * only on success is the temporary file renamed over the target.
 */
#include "f_HttpClientImpl.h"

#include "f_Platform.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds on the monotonic clock. Only differences between two calls are used (inactivity
// limits, rate windows, wait-hook spacing), so a change of the wall clock cannot stretch or
// shorten them.
qint64 TickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Text for an errno value in the local encoding. It is used both for fixed codes (ENODATA, ENOMEM,
// EINVAL) and for the errno left by unlink and rename.
QString SysText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Prefers the detailed message libcurl wrote into the handle's error buffer and falls back to the
// generic text for the code. Fail clears that buffer, so errors raised by this code get the
// generic text.
QString CurlText(CURLcode code, const char* errbuf) {
    if (errbuf && *errbuf)
        return QString::fromLocal8Bit(errbuf);
    return QString::fromLocal8Bit(curl_easy_strerror(code));
}

// How often a waiting request lets the caller's wait hook run; the longest
// a read holds data back while it waits to fill its buffer; how often the
// connected state is asked while data flows.
constexpr qint64 kWaitCallMs = 50;
constexpr qint64 kPartialReadMs = 1000;
constexpr qint64 kStateCheckMs = 250;

// Fixed text stored as LastModified when the server gave no valid date, so two runs without a date
// still compare equal.
const QString kZeroDateTime = QStringLiteral("1899-12-30 00:00:00");

// Stores the time in UTC to the second. The resume check compares this exact text, so the same
// server date always yields the same string whatever the local zone.
QString FormatLastModified(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : kZeroDateTime;
}

// The resume information file is a small INI file; only whole lines are
// rewritten so that anything else in it survives.
QString IniRead(const QString& path, const QString& section, const QString& key, const QString& def) {
    // Scans every line. A [section] header, matched case-insensitively with inner blanks trimmed,
    // switches matching on or off, and the first key=value with a matching key inside a matching
    // section wins. Values are trimmed and cut to 255 characters. A missing file, section or key
    // yields def. Example: with "[Server]" followed by "ContentLen = 42", reading
    // server/contentlen gives "42".
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return def;
    const QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
    bool inSection = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSection = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inSection && eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed().left(255);
    }
    return def;
}

// Reads the whole file, edits the line list and writes it all back. The key is replaced in place
// inside the first matching section, or inserted just before the next section header; otherwise a
// new section holding the entry is appended at the end. A missing file starts from no lines. It
// returns false only when the file cannot be opened for writing or the write fails. Example:
// "[server]","ContentLen=1","[x]" plus ETag=abc gives "[server]","ContentLen=1","ETag=abc","[x]".
bool IniWrite(const QString& path, const QString& section, const QString& key, const QString& value) {
    QStringList lines;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
    }
    // The file always ends in "\n", so splitting leaves an empty last element. Without dropping
    // it, every join plus the final "\n" would add one more blank line per write.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // sectionEnd starts at the line count, so a section that is the last one in the file runs to
    // the end.
    int sectionAt = -1, sectionEnd = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            if (sectionAt >= 0) {
                sectionEnd = i;
                break;
            }
            if (line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0)
                sectionAt = i;
        }
    }
    const QString entry = key + QLatin1Char('=') + value;
    if (sectionAt < 0) {
        lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else {
        bool replaced = false;
        for (int i = sectionAt + 1; i < sectionEnd; ++i) {
            const int eq = lines[i].indexOf(QLatin1Char('='));
            if (eq > 0 && lines[i].left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
                lines[i] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.insert(sectionEnd, entry);
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit()) >= 0;
}

// True when nothing is at the path afterwards, whether it was absent or has been removed.
bool RemoveIfExists(const QString& path) {
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// Empties the response stream before a request. Only QBuffer and file devices are emptied and
// rewound; a null pointer is ignored, and any other device keeps its content and position.
void TruncateStream(QIODevice* s) {
    if (!s)
        return;
    if (auto* b = qobject_cast<QBuffer*>(s)) {
        b->buffer().clear();
        b->seek(0);
    } else if (auto* f = qobject_cast<QFileDevice*>(s)) {
        f->resize(0);
        f->seek(0);
    }
}

// The request line cannot carry blanks or control bytes, so the transport
// escapes just those; everything else goes out as the caller encoded it.
QByteArray WireObjectName(const QByteArray& name) {
    // Example: "/a b" becomes "/a%20b", and a byte 0xE4 becomes "%E4". '%', '?' and '&' pass
    // through unchanged, so escapes the caller already made are not escaped twice.
    QByteArray out;
    out.reserve(name.size());
    for (char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

// The "Internet handle": one libcurl multi handle that holds the session
// settings and the connection cache shared by the requests of one call.
class TInetSession {
public:
    // Created in _CreateInternetConnect and freed in the destructor. A request's easy handle is
    // added to it only while that request is attached.
    CURLM* Multi = nullptr;
    QByteArray Agent;
    // 0 turns proxies off, 2 uses Proxy with its optional credentials, and 1 leaves libcurl's own
    // proxy choice. _CreateInternetConnect refuses values above 2.
    quint8 AccessType = 1;
    QByteArray Proxy, ProxyUser, ProxyPassword;
    qint32 TimeOut = 0; // 0 = no inactivity limit of our own
    // Runs while a request waits on the network; true stops that request.
    std::function<bool()> OnWait;
    // Kept on the session rather than on each request, so the spacing of hook calls holds across
    // every request made during one call.
    qint64 LastWaitCall = 0;

    // Every request attached to this multi handle must be destroyed first, because its destructor
    // removes its easy handle from Multi. Download resets request, conn and inet in that order.
    ~TInetSession() {
        if (Multi)
            curl_multi_cleanup(Multi);
    }
};

class TInetConnection {
public:
    // Not owned. The session must outlive this connection and every request made on it.
    TInetSession* Session = nullptr;
    QByteArray Host;
    quint16 Port = 80;
    QByteArray UserName, Password;
};

// One HTTP request, read incrementally: Send returns once the final response
// head is in, Read then fills the caller's buffer from the body. The body is
// copied straight into that buffer; at most one network chunk waits between
// reads, the rest stays in the socket (the transfer is paused).
class TInetRequest {
public:
    // Throws std::bad_alloc when libcurl cannot create an easy handle. The connection is held by
    // reference, so it must outlive the request.
    TInetRequest(TInetConnection& AConnection, const QByteArray& AVerb, const QByteArray& AObjectName)
        : FConn(AConnection), FVerb(AVerb), FObjectName(AObjectName) {
        FEasy = curl_easy_init();
        if (!FEasy)
            throw std::bad_alloc();
    }

    // Detaches from the multi handle before freeing the easy handle, which needs the session's
    // Multi to still exist.
    ~TInetRequest() {
        Detach();
        curl_easy_cleanup(FEasy);
        if (FHeaderList)
            curl_slist_free_all(FHeaderList);
    }

    // Adds a header, replacing an earlier one of the same name. A line that
    // is no header at all is refused.
    bool AddHeader(const QByteArray& ALine) {
        // Replaces by name in place, so the header keeps its position. Example: after "Range:
        // bytes=10-", adding "range: bytes=20-" changes that entry's line. A line with no name
        // before the colon, a name with a blank, or any CR or LF is refused, since any of these
        // would split or garble the header on the wire.
        const int colon = ALine.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = ALine.left(colon).trimmed();
        if (name.isEmpty() || name.contains(' ') || ALine.contains('\r') || ALine.contains('\n'))
            return false;
        for (auto& h : FHeaders) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h.second = ALine;
                return true;
            }
        }
        FHeaders.emplace_back(name, ALine);
        return true;
    }

    // Every call starts from a clean state, so SendWithRetry can call it again on the same object.
    // Detach comes first because libcurl will not add a handle that is still in a multi handle.
    bool Send(const QByteArray& ABody, QString& AError) {
        Detach();
        FBody = ABody;
        FPending.clear();
        FPendingAt = 0;
        FRawHeaders.clear();
        FFinalHeaders.clear();
        FHeadersDone = FDone = FPaused = FBlockHasLocation = FAborted = false;
        FResult = CURLE_OK;
        FStatus = 0;
        FErrBuf[0] = 0;
        FOwnError.clear();

        // Drops the options of an earlier attempt; all of them are set again below.
        curl_easy_reset(FEasy);
        const TInetSession& s = *FConn.Session;
        QByteArray host = FConn.Host;
        // An IPv6 literal must be bracketed inside a URL: "::1" becomes "[::1]". A host that
        // already starts with '[' is left as it is.
        if (host.contains(':') && !host.startsWith('['))
            host = '[' + host + ']';
        const QByteArray url =
            "http://" + host + ':' + QByteArray::number(FConn.Port) + WireObjectName(FObjectName);
        curl_easy_setopt(FEasy, CURLOPT_URL, url.constData());
        // Stops libcurl from using signals (for example around name lookups), which matters in a
        // multithreaded program.
        curl_easy_setopt(FEasy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(FEasy, CURLOPT_ERRORBUFFER, FErrBuf);
        curl_easy_setopt(FEasy, CURLOPT_USERAGENT, s.Agent.constData());
        // Applied on every Send, so SetReceiveBuffer must be called before Send to take effect.
        curl_easy_setopt(FEasy, CURLOPT_BUFFERSIZE, static_cast<long>(FReceiveBuffer));
        // Redirects are followed inside libcurl, at most ten, and only to http. OnHeader skips the
        // header blocks of the redirect responses.
        curl_easy_setopt(FEasy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(FEasy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(FEasy, CURLOPT_REDIR_PROTOCOLS_STR, "http");
        curl_easy_setopt(FEasy, CURLOPT_PROTOCOLS_STR, "http");
        if (s.AccessType == 0) {
            curl_easy_setopt(FEasy, CURLOPT_PROXY, "");
        } else if (s.AccessType == 2) {
            curl_easy_setopt(FEasy, CURLOPT_PROXY, s.Proxy.constData());
            if (!s.ProxyUser.isEmpty())
                curl_easy_setopt(FEasy, CURLOPT_PROXYUSERNAME, s.ProxyUser.constData());
            if (!s.ProxyPassword.isEmpty())
                curl_easy_setopt(FEasy, CURLOPT_PROXYPASSWORD, s.ProxyPassword.constData());
        }
        if (!FConn.UserName.isEmpty())
            curl_easy_setopt(FEasy, CURLOPT_USERNAME, FConn.UserName.constData());
        if (!FConn.Password.isEmpty())
            curl_easy_setopt(FEasy, CURLOPT_PASSWORD, FConn.Password.constData());

        // GET and HEAD use libcurl's own modes. Any other verb sends the body as POST fields when
        // the verb is POST or a body is given, and every verb other than POST is then named
        // through CUSTOMREQUEST exactly as the caller wrote it. So "PUT" with a body sends the
        // body under PUT, and "DELETE" without a body sends no body.
        const QByteArray verb = FVerb.toUpper();
        if (verb == "GET") {
            curl_easy_setopt(FEasy, CURLOPT_HTTPGET, 1L);
        } else if (verb == "HEAD") {
            curl_easy_setopt(FEasy, CURLOPT_NOBODY, 1L);
        } else {
            if (verb == "POST" || !FBody.isEmpty()) {
                curl_easy_setopt(FEasy, CURLOPT_POST, 1L);
                curl_easy_setopt(FEasy, CURLOPT_POSTFIELDS, FBody.constData());
                curl_easy_setopt(FEasy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FBody.size()));
            }
            if (verb != "POST")
                curl_easy_setopt(FEasy, CURLOPT_CUSTOMREQUEST, FVerb.constData());
        }

        // The list is rebuilt on each Send. libcurl uses the list memory while the transfer runs,
        // so it stays in FHeaderList until the next Send or the destructor.
        if (FHeaderList) {
            curl_slist_free_all(FHeaderList);
            FHeaderList = nullptr;
        }
        for (const auto& h : FHeaders)
            FHeaderList = curl_slist_append(FHeaderList, h.second.constData());
        // No "100-continue" round trip for bodies.
        FHeaderList = curl_slist_append(FHeaderList, "Expect:");
        curl_easy_setopt(FEasy, CURLOPT_HTTPHEADER, FHeaderList);
        // The callbacks receive this object's address, so the object must stay where it is while
        // it is attached.
        curl_easy_setopt(FEasy, CURLOPT_HEADERFUNCTION, &TInetRequest::OnHeader);
        curl_easy_setopt(FEasy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(FEasy, CURLOPT_WRITEFUNCTION, &TInetRequest::OnWrite);
        curl_easy_setopt(FEasy, CURLOPT_WRITEDATA, this);

        if (curl_multi_add_handle(s.Multi, FEasy) != CURLM_OK) {
            AError = QString::fromLocal8Bit(curl_easy_strerror(CURLE_FAILED_INIT));
            return false;
        }
        FAttached = true;
        // Runs until the head of the final response is in. Body bytes that arrive before the first
        // Read have no target yet and wait in FPending.
        Drive([this] { return FHeadersDone; });
        if (FDone && FResult != CURLE_OK) {
            AError = ErrorText();
            return false;
        }
        // The transfer can end cleanly without any final head, for example on an empty reply; that
        // case is reported as "got nothing".
        if (!FHeadersDone) {
            AError = QString::fromLocal8Bit(curl_easy_strerror(CURLE_GOT_NOTHING));
            return false;
        }
        return true;
    }

    // Size of each read from the network (the transport keeps it within 1 KiB..512 KiB).
    void SetReceiveBuffer(qint64 ASize) { FReceiveBuffer = std::clamp<qint64>(ASize, 1024, 512 * 1024); }

    long StatusCode() const { return FStatus; }
    // Only the final header block, status line and CRLF line ends included. Interim and redirect
    // blocks are not kept.
    QByteArray RawHeaders() const { return FFinalHeaders; }
    // The session's wait hook stopped this request.
    bool Aborted() const { return FAborted; }

    bool QueryHeader(const QByteArray& AName, QByteArray& AValue) const {
        const QList<QByteArray> lines = FFinalHeaders.split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(AName, Qt::CaseInsensitive) == 0) {
                AValue = line.mid(colon + 1).trimmed();
                return true;
            }
        }
        return false;
    }

    // A missing, non-numeric or negative value returns false and leaves ALength untouched.
    bool QueryContentLength(qint64& ALength) const {
        QByteArray v;
        if (!QueryHeader("Content-Length", v))
            return false;
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < 0)
            return false;
        ALength = n;
        return true;
    }

    // curl_getdate parses the usual HTTP date formats. Anything it rejects (-1) gives an invalid
    // QDateTime, which callers treat as "no date".
    QDateTime QueryLastModified() const {
        QByteArray v;
        if (!QueryHeader("Last-Modified", v))
            return {};
        const time_t t = curl_getdate(v.constData(), nullptr);
        if (t == -1)
            return {};
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t), Qt::UTC);
    }

    // Fills the buffer with up to AMax bytes of the body; 0 bytes with true
    // means the body is complete. A read returns short at the end of the body
    // and when data has waited in it for a while (a slow line still shows
    // progress). After an abort the bytes that had arrived come back with
    // true and Aborted() is set.
    bool Read(char* ABuffer, qint64 AMax, qint64& ARead, QString& AError) {
        // The target must be set before anything else. DrainPending then hands over the held-back
        // chunk first, keeping byte order, and curl_easy_pause may call OnWrite from inside the
        // call, so the buffer must already be in place.
        ARead = 0;
        FTarget = ABuffer;
        FTargetRoom = AMax;
        FTargetFill = 0;
        DrainPending();
        // The transfer is driven only while room is left and it is still running. A request ended
        // by Fail is detached and is not driven again.
        if (FTargetFill < FTargetRoom && !FDone && FAttached) {
            if (FPaused) {
                FPaused = false;
                curl_easy_pause(FEasy, CURLPAUSE_CONT);
            }
            Drive([this] { return FTargetFill >= FTargetRoom; }, true);
        }
        // Clearing the target makes body bytes that arrive outside a Read wait in FPending instead
        // of being written to a stale buffer.
        FTarget = nullptr;
        ARead = FTargetFill;
        // An error is reported only on a read that got nothing, so bytes received before a failure
        // come back first with true, and the failure shows on the next call.
        if (ARead == 0 && FDone && FResult != CURLE_OK && !FAborted) {
            AError = ErrorText();
            return false;
        }
        return true;
    }

private:
    QString ErrorText() const { return FOwnError.isEmpty() ? CurlText(FResult, FErrBuf) : FOwnError; }

    // Keeps FAttached in step with the multi handle so removal happens exactly once, whether the
    // call comes from Send, Fail or the destructor.
    void Detach() {
        if (FAttached) {
            curl_multi_remove_handle(FConn.Session->Multi, FEasy);
            FAttached = false;
        }
    }

    // Example: 3000 bytes pending and 1000 bytes of room: 1000 are copied and FPendingAt becomes
    // 1000. Once every pending byte is taken, the vector is cleared so OnWrite stops pausing.
    void DrainPending() {
        const qint64 avail = FPending.size() - FPendingAt;
        if (avail <= 0 || !FTarget)
            return;
        const qint64 take = std::min(avail, FTargetRoom - FTargetFill);
        std::memcpy(FTarget + FTargetFill, FPending.data() + FPendingAt, take);
        FTargetFill += take;
        FPendingAt += take;
        if (FPendingAt >= static_cast<qint64>(FPending.size())) {
            FPending.clear();
            FPendingAt = 0;
        }
    }

    // Runs the transfer until AUntil holds or it ends. Whenever it would wait
    // it first lets the session's wait hook run (at most every kWaitCallMs),
    // which may stop it. A read (AReadWithData) also returns once it has held
    // data for kPartialReadMs.
    template <typename Until> void Drive(Until AUntil, bool AReadWithData = false) {
        // Each round performs the transfer, collects completion, then checks the stop conditions,
        // the partial-read limit, the inactivity limit and the wait hook before polling the
        // sockets.
        TInetSession& s = *FConn.Session;
        const qint64 start = TickMs();
        qint64 lastActivity = start;
        FActivity = false;
        // The condition is tested before the first perform, so a condition that already holds
        // returns at once without touching the network.
        while (!FDone && !AUntil()) {
            int running = 0;
            const CURLMcode mc = curl_multi_perform(s.Multi, &running);
            if (mc != CURLM_OK) {
                Fail(CURLE_RECV_ERROR, QString::fromLocal8Bit(curl_multi_strerror(mc)));
                break;
            }
            int queued = 0;
            // The completion message of this easy handle sets FDone and the result. Messages for
            // any other handle are read and have no effect.
            while (CURLMsg* m = curl_multi_info_read(s.Multi, &queued)) {
                if (m->msg == CURLMSG_DONE && m->easy_handle == FEasy) {
                    FDone = true;
                    FResult = m->data.result;
                }
            }
            // A paused transfer makes no progress until Read resumes it, so waiting on the sockets
            // would only spin.
            if (FDone || AUntil() || FPaused)
                break;
            const qint64 now = TickMs();
            // Example: a read asks for 512 KiB and 10 KiB have come in. Once 1000 ms have passed
            // since Drive started, it returns with those 10 KiB.
            if (AReadWithData && FTargetFill > 0 && now - start >= kPartialReadMs)
                break;
            // FActivity is set by the header and body callbacks. Example: with TimeOut 60000, no
            // header or body bytes for over 60 s ends the request with a timeout code, and since
            // no text is given the generic libcurl text is used.
            if (FActivity) {
                lastActivity = now;
                FActivity = false;
            } else if (s.TimeOut > 0 && now - lastActivity > s.TimeOut) {
                Fail(CURLE_OPERATION_TIMEDOUT, QString());
                break;
            }
            // The session-wide LastWaitCall spaces hook calls at least 50 ms apart. A true from
            // the hook marks the request aborted and ends it.
            if (s.OnWait && now - s.LastWaitCall >= kWaitCallMs) {
                s.LastWaitCall = now;
                if (s.OnWait()) {
                    FAborted = true;
                    Fail(CURLE_ABORTED_BY_CALLBACK, QString());
                    break;
                }
            }
            // Waits up to 50 ms for socket activity, so the loop wakes at least that often for the
            // hook and the inactivity check.
            curl_multi_poll(s.Multi, nullptr, 0, static_cast<int>(kWaitCallMs), nullptr);
        }
    }

    // Ends the request with a code of this code's own choosing. The error buffer is cleared so
    // ErrorText uses AText or the generic text, and the handle is detached so later reads do not
    // drive it.
    void Fail(CURLcode ACode, const QString& AText) {
        FDone = true;
        FResult = ACode;
        FOwnError = AText;
        FErrBuf[0] = 0;
        Detach();
    }

    // libcurl calls this once per header line, for interim and redirect responses as well.
    // Example: "HTTP/1.1 301 ..." with a Location line and a blank line, followed by "HTTP/1.1 200
    // OK" and its lines: the first block is dropped at its blank line, and only the 200 block
    // becomes FFinalHeaders.
    static size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AUser) {
        auto* self = static_cast<TInetRequest*>(AUser);
        const size_t len = ASize * ACount;
        const QByteArray line(AData, static_cast<qsizetype>(len));
        self->FActivity = true;
        if (line.startsWith("HTTP/")) {
            self->FRawHeaders.clear();
            self->FBlockHasLocation = false;
        }
        self->FRawHeaders += line;
        if (line.left(9).compare("Location:", Qt::CaseInsensitive) == 0)
            self->FBlockHasLocation = true;
        if (line == "\r\n" || line == "\n") {
            const QList<QByteArray> first =
                self->FRawHeaders.left(self->FRawHeaders.indexOf('\n')).split(' ');
            // The status is the second word of the status line: "HTTP/1.1 206 Partial Content"
            // gives 206. A line without a second word gives 0, which counts as final.
            const long code = first.size() > 1 ? first[1].toLong() : 0;
            const bool interim = code >= 100 && code < 200;
            // A 3xx without Location is final, because libcurl has nowhere to follow it.
            const bool redirected = code >= 300 && code < 400 && self->FBlockHasLocation;
            if (!interim && !redirected) {
                self->FStatus = code;
                self->FFinalHeaders = self->FRawHeaders;
                self->FHeadersDone = true;
            }
        }
        // Returning the full length tells libcurl the line was consumed; any other value would
        // abort the transfer.
        return len;
    }

    // Body bytes go into the reader's buffer; what does not fit waits in
    // FPending, and while it waits the transfer is paused.
    static size_t OnWrite(char* AData, size_t ASize, size_t ACount, void* AUser) {
        // Body data means the head is past, so Send stops even if no header block was taken as
        // final.
        auto* self = static_cast<TInetRequest*>(AUser);
        const size_t len = ASize * ACount;
        self->FActivity = true;
        self->FHeadersDone = true;
        // While a chunk still waits, this one is refused with a pause. libcurl keeps a paused
        // chunk and delivers it again after the transfer resumes, so at most one chunk is ever
        // held here.
        if (self->FPendingAt < static_cast<qint64>(self->FPending.size())) {
            self->FPaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        size_t take = 0;
        if (self->FTarget) {
            take = std::min<size_t>(len, static_cast<size_t>(self->FTargetRoom - self->FTargetFill));
            std::memcpy(self->FTarget + self->FTargetFill, AData, take);
            self->FTargetFill += static_cast<qint64>(take);
        }
        // The rest of the chunk that did not fit starts a fresh FPending, read from its start.
        if (take < len) {
            self->FPending.assign(AData + take, AData + len);
            self->FPendingAt = 0;
        }
        // The full length is reported because the remainder is kept in FPending.
        return len;
    }

    TInetConnection& FConn;
    QByteArray FVerb;
    QByteArray FObjectName;
    CURL* FEasy = nullptr;
    curl_slist* FHeaderList = nullptr;
    std::vector<std::pair<QByteArray, QByteArray>> FHeaders;
    QByteArray FBody;
    char FErrBuf[CURL_ERROR_SIZE] = {};
    QString FOwnError;
    // True while FEasy is added to the session's multi handle.
    bool FAttached = false;
    bool FHeadersDone = false;
    bool FDone = false;
    bool FPaused = false;
    // Set by the callbacks and cleared by Drive each round; it drives the inactivity limit.
    bool FActivity = false;
    // Whether the current header block had a Location line; it decides whether a 3xx is skipped as
    // a followed redirect.
    bool FBlockHasLocation = false;
    bool FAborted = false;
    CURLcode FResult = CURLE_OK;
    long FStatus = 0;
    // The header block being received; FFinalHeaders keeps the one taken as final.
    QByteArray FRawHeaders;
    QByteArray FFinalHeaders;
    // At most one network chunk, with FPendingAt marking how much of it has been handed out.
    std::vector<char> FPending;
    qint64 FPendingAt = 0;
    // The caller's buffer during a Read, null otherwise; FTargetRoom is its size and FTargetFill
    // the bytes written so far.
    char* FTarget = nullptr;
    qint64 FTargetRoom = 0;
    qint64 FTargetFill = 0;
    // Used when SetReceiveBuffer is not called.
    qint64 FReceiveBuffer = 512 * 1024;
};

namespace {
// True when the answer is a 206 whose Content-Range ("bytes S-E/T") runs
// from the requested offset to the end of a file of the expected total.
bool RangeContinues(const TInetRequest& ARequest, qint64 AOffset, qint64 ATotal) {
    // Example: offset 1000 with total 5000 accepts "bytes 1000-4999/5000" and rejects "bytes
    // 1000-1999/5000" and "bytes 0-4999/5000".
    QByteArray value;
    if (ARequest.StatusCode() != 206 || !ARequest.QueryHeader("Content-Range", value))
        return false;
    // At most 18 digits each, so toLongLong cannot overflow a qint64.
    static const QRegularExpression shape(QStringLiteral("^bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18})$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = shape.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return false;
    const qint64 first = m.captured(1).toLongLong(), last = m.captured(2).toLongLong();
    const qint64 total = m.captured(3).toLongLong();
    return first == AOffset && total == ATotal && last == total - 1;
}
} // namespace

// ---------------------------------------------------------------------------

QString EncodeUrl(const QString& AUrl) {
    // Characters above 0x80 are collected into runs, and each run is turned into UTF-8 and
    // percent-encoded byte by byte. Everything else passes unchanged, so '/', '?', '&' and
    // existing escapes stay as the caller wrote them. Example: "/café?x" becomes "/caf%C3%A9?x".
    static const QByteArray kSafe = "!$'()*-.@_";
    QString out;
    QString run;
    out.reserve(AUrl.size() * 3);
    auto flush = [&] {
        if (run.isEmpty())
            return;
        const QByteArray bytes = run.toUtf8();
        for (char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                kSafe.contains(ch))
                out += QLatin1Char(ch);
            else if (b == ' ')
                out += QLatin1Char('+');
            else
                out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        }
        run.clear();
    };
    for (const QChar c : AUrl) {
        // Both halves of a surrogate pair are above 0x80 and land in the same run, so toUtf8 sees
        // the whole pair and encodes one character.
        if (c.unicode() > 0x80) {
            run += c;
        } else {
            flush();
            out += c;
        }
    }
    flush();
    return out;
}

// Divides by 1024 while the value exceeds 1024, up to PB. Example: 1536000 gives 1500 KB and then
// 1.46 MB, shown as "1.46MB/S"; exactly 1024 stays "1024.00B/S". NaN or a negative value gives
// "--".
QString FormatSpeed(double ABytesPerSecond) {
    double v = ABytesPerSecond;
    if (std::isnan(v) || v < 0)
        return QStringLiteral("--");
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    for (int i = 1; i < 6; ++i) {
        if (v > 1024) {
            v /= 1024;
            unit = i;
        }
    }
    return QString::asprintf("%.2f%s/S", v, kUnits[unit]);
}

// Below one day the text is hours:minutes:seconds: 3723000 ms gives "01:02:03". From one day up,
// only the whole day count and the day suffix are shown: 90000000 ms is 90000 s and gives "1" plus
// the suffix. A negative value gives the unknown placeholder.
QString FormatRemainingTime(qint64 AMilliseconds) {
    if (AMilliseconds < 0)
        return QStringLiteral("--:--:--");
    const qint64 s = AMilliseconds / 1000;
    const qint64 days = s / 86400;
    if (days > 999)
        return QStringLiteral("大于999天...");
    if (days >= 1)
        return QString::number(days) + QStringLiteral("天 ");
    return QString::asprintf("%02lld:%02lld:%02lld", (s / 3600) % 24, (s / 60) % 60, s % 60);
}

// Creates the shared client on first use; every later call returns that same instance.
IHttpClientPtr GetHttpClient() {
    static IHttpClientPtr instance;
    if (!instance)
        instance = std::make_shared<THttpClient>();
    return instance;
}

// ---------------------------------------------------------------------------

THttpClient::THttpClient() {
    // curl_global_init runs once per process, before any client sets itself up.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    ResetDefaults();
}

THttpClient::~THttpClient() = default;

// The clone is copy-constructed from this client, so it starts with the same settings.
std::shared_ptr<IHttpClient> THttpClient::Clone() const {
    return std::make_shared<THttpClient>(*this);
}

// The timeout is 60000 ms, the size limit is 2097152000 bytes (2000 × 1024 × 1024), and the read
// buffer is 524288 bytes (512 KiB). Resume stays off until enabled.
void THttpClient::ResetDefaults() {
    FAgent = WendlowPlatform::ProgramFileName();
    FAccessType = 1;
    FTimeOut = 60000;
    FProxyServer.clear();
    FProxyUserName.clear();
    FProxyPassword.clear();
    FMaxFileSize = 2097152000;
    FBufferSize = 524288;
    FRetryCount = 3;
    FResumeEnabled = false;
}

// A GET whose body is discarded; true means a 200 or 206 answer was read to the end.
bool THttpClient::TestUrl(const QString& AUrl) {
    QString text;
    return GetText(AUrl, QString(), true, text);
}

bool THttpClient::ParseURL(const QString& AUrl, TURLParts& AParts) {
    AParts = TURLParts();
    TURLParts p;
    const int colon = AUrl.indexOf(QLatin1Char(':'));
    // A missing colon, or one at position 0, leaves no scheme.
    if (colon <= 0)
        return false;
    p.SchemeName = AUrl.left(colon);
    // The scheme must start with an ASCII letter and may go on with letters, digits, '+', '-' or
    // '.'; "1http" fails.
    for (int i = 0; i < p.SchemeName.size(); ++i) {
        const QChar c = p.SchemeName[i];
        const bool letter = c.unicode() < 0x80 && c.isLetter();
        const bool other = c.unicode() < 0x80 && (c.isDigit() || c == QLatin1Char('+') ||
                                                  c == QLatin1Char('-') || c == QLatin1Char('.'));
        if (!(letter || (i > 0 && other)))
            return false;
    }
    static const QHash<QString, QPair<qint32, quint16>> kSchemes = {
        {QStringLiteral("ftp"), {1, 21}},       {QStringLiteral("gopher"), {2, 70}},
        {QStringLiteral("http"), {3, 80}},      {QStringLiteral("https"), {4, 443}},
        {QStringLiteral("file"), {5, 0}},       {QStringLiteral("news"), {6, 0}},
        {QStringLiteral("mailto"), {7, 0}},     {QStringLiteral("socks"), {8, 1080}},
        {QStringLiteral("javascript"), {9, 0}}, {QStringLiteral("vbscript"), {10, 0}},
        {QStringLiteral("res"), {11, 0}},
    };
    // An unknown scheme still parses, with Scheme -1 and default port 0.
    const auto known = kSchemes.value(p.SchemeName.toLower(), qMakePair(qint32(-1), quint16(0)));
    p.Scheme = known.first;

    QString rest = AUrl.mid(colon + 1);
    // Only URLs with an authority part ("//") are accepted.
    if (!rest.startsWith(QLatin1String("//")))
        return false;
    rest = rest.mid(2);
    int authEnd = rest.size();
    // The authority ends at the first '/', '?' or '#', whichever comes first.
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = rest.indexOf(stop);
        if (at >= 0 && at < authEnd)
            authEnd = at;
    }
    QString authority = rest.left(authEnd);
    const QString after = rest.mid(authEnd);

    // The last '@' splits the user info, so "a@b:pw@host" gives user "a@b" and password "pw".
    const int atSign = authority.lastIndexOf(QLatin1Char('@'));
    if (atSign >= 0) {
        const QString userInfo = authority.left(atSign);
        authority = authority.mid(atSign + 1);
        const int sep = userInfo.indexOf(QLatin1Char(':'));
        p.UserName = sep >= 0 ? userInfo.left(sep) : userInfo;
        p.Password = sep >= 0 ? userInfo.mid(sep + 1) : QString();
    }
    QString portText;
    if (authority.startsWith(QLatin1Char('['))) {
        const int close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        // The brackets are dropped from the host; only ":port" may follow the closing bracket.
        p.HostName = authority.mid(1, close - 1);
        const QString tail = authority.mid(close + 1);
        if (!tail.isEmpty()) {
            if (!tail.startsWith(QLatin1Char(':')))
                return false;
            portText = tail.mid(1);
        }
    } else {
        // The last colon splits the port: "host:8080" gives host "host" and port 8080. An empty
        // port falls back to the scheme's default below.
        const int sep = authority.lastIndexOf(QLatin1Char(':'));
        p.HostName = sep >= 0 ? authority.left(sep) : authority;
        if (sep >= 0)
            portText = authority.mid(sep + 1);
    }
    if (portText.isEmpty()) {
        p.Port = known.second;
    } else {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // Only ASCII digits are allowed, so "+80" or " 80" fail even where toUInt would accept
        // them.
        for (const QChar c : portText)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!ok || port > 65535)
            return false;
        p.Port = static_cast<quint16>(port);
    }

    // Path and extra info split at the first '?' or '#': "/a#x?y" gives path "/a" and extra
    // "#x?y".
    int q = -1;
    for (int i = 0; i < after.size(); ++i) {
        if (after[i] == QLatin1Char('?') || after[i] == QLatin1Char('#')) {
            q = i;
            break;
        }
    }
    p.UrlPath = q >= 0 ? after.left(q) : after;
    p.ExtraInfo = q >= 0 ? after.mid(q) : QString();

    // The component buffers of the URL cracker, terminator included.
    auto fits = [](const QString& s, int buffer) { return s.toLocal8Bit().size() < buffer; };
    if (!fits(p.SchemeName, 32) || !fits(p.HostName, 256) || !fits(p.UserName, 128) ||
        !fits(p.Password, 128) || !fits(p.UrlPath, 2055) || !fits(p.ExtraInfo, 2048))
        return false;
    AParts = p;
    return true;
}

// Example: "/d/a.zip" gives "/d/a.zip.tmp".
QString THttpClient::GetTempFileName(const QString& APath) {
    return APath + QStringLiteral(".tmp");
}

// The temporary file's size comes first, because while it exists it is the one still growing; with
// neither file present the size is 0.
qint64 THttpClient::GetLocalFileSize(const QString& APath) {
    const QFileInfo tmp(GetTempFileName(APath));
    if (tmp.exists())
        return tmp.size();
    const QFileInfo file(APath);
    return file.exists() ? file.size() : 0;
}

// On success AUrl is rewritten to path plus extra info, and the two outputs own the new session
// and connection. On failure they are left as they were, or reset if an exception was caught.
bool THttpClient::_CreateInternetConnect(QString& AUrl, std::unique_ptr<TInetSession>& AInternet,
                                         std::unique_ptr<TInetConnection>& AConnect, QString& AError) {
    try {
        if (AUrl.isEmpty()) {
            AError = QStringLiteral("URL地址为空！");
            return false;
        }
        TURLParts parts;
        if (!ParseURL(AUrl, parts)) {
            AError = QStringLiteral("解析URL失败！");
            return false;
        }
        // Only plain http is accepted, matching the "http" protocol limit set on each request.
        if (parts.Scheme != 3) {
            AError = QStringLiteral("URL类型不是HTTP！");
            return false;
        }
        if (FAccessType > 2) {
            AError = QStringLiteral("打开一个Internet连接失败:") +
                     QString::fromLocal8Bit(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));
            return false;
        }
        auto inet = std::make_unique<TInetSession>();
        inet->Multi = curl_multi_init();
        if (!inet->Multi) {
            AError = QStringLiteral("打开一个Internet连接失败:") +
                     QString::fromLocal8Bit(curl_easy_strerror(CURLE_FAILED_INIT));
            return false;
        }
        inet->Agent = FAgent.toLocal8Bit();
        inet->AccessType = FAccessType;
        if (FAccessType == 2) {
            inet->Proxy = FProxyServer.toLocal8Bit();
            inet->ProxyUser = FProxyUserName.toLocal8Bit();
            inet->ProxyPassword = FProxyPassword.toLocal8Bit();
        }
        // A timeout of 0 leaves the session without an inactivity limit.
        if (FTimeOut != 0)
            inet->TimeOut = FTimeOut;
        if (parts.HostName.isEmpty()) {
            AError = QStringLiteral("打开HTTP连接失败:") +
                     QString::fromLocal8Bit(curl_easy_strerror(CURLE_URL_MALFORMAT));
            return false;
        }
        auto conn = std::make_unique<TInetConnection>();
        conn->Session = inet.get();
        conn->Host = parts.HostName.toLocal8Bit();
        conn->Port = parts.Port;
        conn->UserName = parts.UserName.toLocal8Bit();
        conn->Password = parts.Password.toLocal8Bit();
        AUrl = (parts.UrlPath.isEmpty() ? QStringLiteral("/") : parts.UrlPath) + parts.ExtraInfo;
        AInternet = std::move(inet);
        AConnect = std::move(conn);
        return true;
    } catch (const std::exception& e) {
        AConnect.reset();
        AInternet.reset();
        AError = QStringLiteral("[THttpClient._CreateInternetConnect]") + QString::fromLocal8Bit(e.what());
        return false;
    }
}

// Fixed headers go in first, then range headers, then the caller's lines. Because AddHeader
// replaces by name, a caller's "Cache-control: max-age=0" overrides the fixed one. A custom
// User-Agent header takes the place of the agent libcurl would send from the session setting. Any
// refused line fails the whole call.
bool THttpClient::AddRequestHeaders(TInetRequest& ARequest, const QString& AExtraHeaders, bool AResume,
                                    qint64 ALocalSize, const QByteArray& AIfRange) {
    static const QByteArray kFixed[] = {
        "User-Agent:Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0) "
        "AppleWebKit/537.36 "
        "(KHTML, like Gecko) Chrome/30.0.1599.101 Safari/537.36",
        "Accept:text/html,application/xhtml+xml,application/xml,application/json;q=0.9,*/*;q=0.8",
        "Cache-control:no-cache",
        "Content-type:application/octet-stream",
    };
    for (const QByteArray& h : kFixed)
        if (!ARequest.AddHeader(h))
            return false;
    // Range headers are sent only when resuming with bytes already on disk. Example: localSize
    // 1000 sends "Range: bytes=1000-".
    if (AResume && ALocalSize > 0) {
        if (!ARequest.AddHeader("Accept-Ranges:bytes"))
            return false;
        if (!ARequest.AddHeader("Range: bytes=" + QByteArray::number(ALocalSize) + '-'))
            return false;
        // The range only counts while the file is still the one it was cut from.
        if (!AIfRange.isEmpty() && !ARequest.AddHeader("If-Range: " + AIfRange))
            return false;
    }
    // Lines are split at '\n', and the trimming below also removes a '\r' left by CRLF input.
    // Blank lines are skipped.
    const QStringList lines = AExtraHeaders.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trim blanks and control characters at both ends.
        int b = 0, e = line.size();
        while (b < e && line[b].unicode() <= 0x20)
            ++b;
        while (e > b && line[e - 1].unicode() <= 0x20)
            --e;
        line = line.mid(b, e - b);
        if (!line.isEmpty() && !ARequest.AddHeader(line.toLocal8Bit()))
            return false;
    }
    return true;
}

// Up to AAttempts sends on the same request; only a 200 or 206 counts as success. Any other status
// becomes an error text and is tried again. Example: three attempts answered 404 each send three
// times and leave "The requested URL returned error: 404". With zero attempts it returns false
// with an empty text.
bool THttpClient::SendWithRetry(TInetRequest& ARequest, qint32 AAttempts, QIODevice* ABody,
                                QString& ASystemText) {
    // The body is read once, from the device's current position, so every attempt sends the same
    // bytes.
    QByteArray body;
    if (ABody) {
        const qint64 size = ABody->size();
        if (size > 0)
            body = ABody->read(size);
    }
    ASystemText.clear();
    while (AAttempts-- > 0) {
        QString error;
        if (ARequest.Send(body, error)) {
            const long status = ARequest.StatusCode();
            if (status == 200 || status == 206)
                return true;
            error = QStringLiteral("The requested URL returned error: %1").arg(status);
        }
        ASystemText = error;
        // A cancel or offline stop from the wait hook ends the retries at once.
        if (ARequest.Aborted())
            break;
    }
    return false;
}

// On success the whole body is written to AResponse and the final headers are returned. On any
// failure the error text is written into AResponse, after any body bytes already written, and
// false is returned.
bool THttpClient::_HttpRequest(const QString& AVerb, const QString& AUrl, QIODevice* AResponse,
                               QIODevice* ABody, const QString& AExtraHeaders, QString& AResponseHeaders) {
    QString error;
    bool ok = false;
    // Emptied up front so the stream holds only this call's body or error text.
    TruncateStream(AResponse);
    try {
        QString url = EncodeUrl(AUrl);
        std::unique_ptr<TInetSession> inet;
        std::unique_ptr<TInetConnection> conn;
        if (_CreateInternetConnect(url, inet, conn, error)) {
            if (FOnWait) {
                // Adapts the client's wait event, which reports cancel through a reference, to the
                // session hook, which returns it; the event is captured by copy.
                inet->OnWait = [onWait = FOnWait] {
                    bool cancel = false;
                    onWait(cancel);
                    return cancel;
                };
            }
            TInetRequest request(*conn, AVerb.toLocal8Bit(), url.toLocal8Bit());
            QString sys;
            if (!AddRequestHeaders(request, AExtraHeaders, false, 0)) {
                error = QStringLiteral("组织请求头失败！");
            } else if (!SendWithRetry(request, FRetryCount, ABody, sys)) {
                error = QStringLiteral("发生下载请求失败:") + sys;
            } else if (request.RawHeaders().isEmpty()) {
                error = QStringLiteral("获取响应头失败:") + SysText(ENODATA);
            } else {
                AResponseHeaders = QString::fromLocal8Bit(request.RawHeaders());
                // A buffer size of 0 gives no buffer and is reported as an invalid argument; a
                // failed allocation is reported as out of memory.
                std::unique_ptr<char[]> buffer(FBufferSize ? new (std::nothrow) char[FBufferSize] : nullptr);
                if (!buffer) {
                    error = QStringLiteral("创建缓冲区失败:") + SysText(FBufferSize ? ENOMEM : EINVAL);
                } else {
                    for (;;) {
                        qint64 n = 0;
                        if (!request.Read(buffer.get(), FBufferSize, n, sys)) {
                            error = QStringLiteral("读取响应报文失败：") + sys;
                            break;
                        }
                        // An aborted read returns true, so this is tested before n == 0 to keep a
                        // cancel from counting as a complete body. Bytes that came with the
                        // aborted read are not written.
                        if (request.Aborted()) {
                            error = QStringLiteral("读取响应报文失败：") +
                                    QString::fromLocal8Bit(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
                            break;
                        }
                        if (n == 0) {
                            ok = true;
                            break;
                        }
                        if (AResponse)
                            AResponse->write(buffer.get(), n);
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        error = QStringLiteral("[THttpClient._HttpRequest]") + QString::fromLocal8Bit(e.what());
    }
    if (!error.isEmpty()) {
        if (AResponse)
            AResponse->write(error.toLocal8Bit());
        ok = false;
    }
    return ok;
}

bool THttpClient::GetToStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse) {
    QString headers;
    return _HttpRequest(QStringLiteral("GET"), AUrl, AResponse, nullptr, AExtraHeaders, headers);
}

namespace {
// Picks UTF-8 or the local 8-bit encoding for a body.
QString DecodeBody(const QByteArray& bytes, bool utf8) {
    return utf8 ? QString::fromUtf8(bytes) : QString::fromLocal8Bit(bytes);
}
} // namespace

// On failure AText holds the error text that _HttpRequest wrote into the buffer.
bool THttpClient::GetText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8,
                          QString& AText) {
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    const bool ok = GetToStream(AUrl, AExtraHeaders, &response);
    AText = DecodeBody(response.data(), ADecodeUtf8);
    return ok;
}

bool THttpClient::PostStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse,
                             QIODevice* ABody, QString& AResponseHeaders) {
    return _HttpRequest(QStringLiteral("POST"), AUrl, AResponse, ABody, AExtraHeaders, AResponseHeaders);
}

bool THttpClient::PostStreamForText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8,
                                    QString& AResponseText, QIODevice* ABody, QString& AResponseHeaders) {
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    const bool ok = PostStream(AUrl, AExtraHeaders, &response, ABody, AResponseHeaders);
    AResponseText = DecodeBody(response.data(), ADecodeUtf8);
    return ok;
}

// The text is sent in the local 8-bit encoding through a read-only buffer over that byte array.
bool THttpClient::PostTextToStream(const QString& AUrl, const QString& AExtraHeaders, QIODevice* AResponse,
                                   const QString& ABody, QString& AResponseHeaders) {
    QByteArray bytes = ABody.toLocal8Bit();
    QBuffer body(&bytes);
    body.open(QIODevice::ReadOnly);
    return PostStream(AUrl, AExtraHeaders, AResponse, &body, AResponseHeaders);
}

bool THttpClient::PostText(const QString& AUrl, const QString& AExtraHeaders, bool ADecodeUtf8,
                           QString& AResponseText, const QString& ABody, QString& AResponseHeaders) {
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    const bool ok = PostTextToStream(AUrl, AExtraHeaders, &response, ABody, AResponseHeaders);
    AResponseText = DecodeBody(response.data(), ADecodeUtf8);
    return ok;
}

// ---------------------------------------------------------------------------

qint32 THttpClient::Download(QString& AUrl, QString& ASavePath, const TDownloadProgressEvent& AOnProgress,
                             qint32 ATag, const QString& AVerb, const QString& AExtraHeaders) {
    // Returns -1 on failure, 0 when the file is at ASavePath, and 1 when the caller cancelled; it
    // stays -1 unless a path below sets it.
    qint32 result = -1;
    qint64 contentLen = 0, localSize = 0, transferred = 0;
    qint64 speed = 0, remaining = 0;

    // Returns the handler's Cancel.
    auto notify = [&](quint8 AKind, const QString& AMessage = QString(), bool AWithRates = false) {
        if (!AOnProgress)
            return false;
        // Position counts the bytes already on disk before this request plus those received since;
        // Total is 0 while the length is unknown.
        THttpDownloadInfo info;
        info.Kind = AKind;
        info.Tag = ATag;
        info.Position = localSize + transferred;
        info.Total = contentLen;
        info.Message = AMessage;
        info.RemainingMs = AWithRates ? remaining : 0;
        info.Speed = AWithRates ? speed : 0;
        info.RemainingText = FormatRemainingTime(info.RemainingMs);
        info.SpeedText = FormatSpeed(static_cast<double>(info.Speed));
        info.ResultSoFar = result;
        // The text of the last failure stays in FLastErrorText after the call.
        if (AKind == dsFail || AKind == dsError)
            FLastErrorText = AMessage;
        bool cancel = false;
        AOnProgress(info, cancel);
        return cancel;
    };

    if (ASavePath.isEmpty()) {
        notify(dsFail, QStringLiteral("下载保存路径为空！"));
        return -1;
    }
    // Example: "/d/a.zip" gives the temporary file "/d/a.zip.tmp" and the info file
    // "/d/a.zip.sdc".
    const QString tempFile = GetTempFileName(ASavePath);
    const QString infoFile = QFileInfo(tempFile).path() + QLatin1Char('/') +
                             QFileInfo(tempFile).completeBaseName() + QStringLiteral(".sdc");
    bool resume = false;

    std::unique_ptr<TInetSession> inet;
    std::unique_ptr<TInetConnection> conn;
    {
        QString error;
        // Encoded first; _CreateInternetConnect then cuts AUrl down to path and query, and every
        // request below uses that.
        AUrl = EncodeUrl(AUrl);
        if (!_CreateInternetConnect(AUrl, inet, conn, error)) {
            notify(dsFail, error);
            return -1;
        }
    }
    // Host used when asking the platform for the connected state.
    const QString host = QString::fromLocal8Bit(conn->Host);

    std::unique_ptr<TInetRequest> request;
    QFile target(tempFile);
    QDateTime lastModified;
    QByteArray lastModifiedText, entityTag;
    QString extraHeaders = AExtraHeaders;

    // The connected state is asked before a read at most every
    // kStateCheckMs, while a read waits, and when a read fails.
    qint64 lastStateCheck = 0;
    bool stateChecked = false;
    QString stateFailure;
    // True on the first ask and then at most every kStateCheckMs.
    auto stateDue = [&] { return !stateChecked || TickMs() - lastStateCheck >= kStateCheckMs; };
    auto online = [&] {
        stateChecked = true;
        lastStateCheck = TickMs();
        quint32 flags = 0;
        // Both failures, the platform call failing or none of the low four flag bits being set,
        // leave their text in stateFailure for whoever reports it.
        if (!WendlowPlatform::InternetGetConnectedState(host, flags)) {
            stateFailure = QStringLiteral("检查网络状态失败: 有可能是网络不通。");
            return false;
        }
        if ((flags & 0x0F) == 0) {
            stateFailure = QStringLiteral("网络不通！");
            return false;
        }
        return true;
    };

    // While a request waits the caller's wait hook runs; it may cancel. A
    // waiting read also watches the connected state.
    enum class TStop { None, Cancelled, Offline };
    TStop stop = TStop::None;
    bool reading = false;
    const TWaitEvent onWait = FOnWait;
    // Captures locals by reference; inet is reset before Download returns, so the hook never
    // outlives them.
    inet->OnWait = [&] {
        if (onWait) {
            bool cancel = false;
            onWait(cancel);
            if (cancel) {
                stop = TStop::Cancelled;
                return true;
            }
        }
        // The connected state is watched only during body reads, so the HEAD and GET sends are
        // limited by retries and timeouts alone.
        if (reading && stateDue() && !online()) {
            stop = TStop::Offline;
            return true;
        }
        return false;
    };
    // A cancel ends with result 1; an offline stop reports stateFailure as a failure and leaves
    // result at -1.
    auto stopped = [&] {
        if (stop == TStop::Cancelled)
            result = 1;
        else
            notify(dsFail, stateFailure);
    };

    auto transfer = [&]() {
        // A cancel at the start returns before any request.
        if (notify(dsBegin))
            return;

        // Probe what the server holds now, to decide whether the partial file still matches it.
        const bool probed = FResumeEnabled;
        if (probed) {
            TInetRequest head(*conn, "HEAD", AUrl.toLocal8Bit());
            QString sys;
            if (!SendWithRetry(head, FRetryCount, nullptr, sys)) {
                if (head.Aborted())
                    stopped();
                else
                    notify(dsFail, QStringLiteral("获取下载包信息失败:") + sys);
                return;
            }
            // A known length over the limit fails before anything is fetched or deleted.
            if (head.QueryContentLength(contentLen) && contentLen > FMaxFileSize) {
                notify(dsFail, QStringLiteral("超过下载文件大小限制！"));
                return;
            }
            lastModified = head.QueryLastModified();
            // The header text is kept as the server wrote it, for If-Range and for the stored
            // comparison value.
            if (lastModified.isValid())
                head.QueryHeader("Last-Modified", lastModifiedText);
            // Only a strong tag tells one version of the bytes from another.
            if (head.QueryHeader("ETag", entityTag) && (entityTag.startsWith("W/") || entityTag.isEmpty()))
                entityTag.clear();
        }
        const QString modifiedText = FormatLastModified(lastModified);
        // What identifies the version of the file a partial file was cut from.
        const QByteArray validator = lastModified.isValid() ? lastModifiedText : entityTag;

        bool handled = false;
        if (FOnBeforeDownload)
            FOnBeforeDownload(this, AUrl, ASavePath, ATag, AVerb, extraHeaders, localSize, contentLen, resume,
                              handled);
        // Checked only when no before-download handler reported the download handled, the server
        // length is known, and a partial file exists.
        if (!handled && contentLen > 0 && QFileInfo::exists(tempFile)) {
            // Without a validator a file of the same length may still hold
            // other bytes: only a stored date or tag equal to the server's
            // lets the partial file be continued.
            bool match = !validator.isEmpty() && QFileInfo::exists(infoFile) &&
                         IniRead(infoFile, QStringLiteral("server"), QStringLiteral("ContentLen"),
                                 QStringLiteral("0")) == QString::number(contentLen);
            if (match && lastModified.isValid())
                match = IniRead(infoFile, QStringLiteral("server"), QStringLiteral("LastModified"),
                                QString()) == modifiedText;
            else if (match)
                match = IniRead(infoFile, QStringLiteral("server"), QStringLiteral("ETag"), QString()) ==
                        QString::fromLatin1(entityTag);
            if (match) {
                localSize = QFileInfo(tempFile).size();
                // The partial file already holds everything, so no GET is sent; the closing steps
                // rename it into place.
                if (localSize == contentLen) {
                    result = 0;
                    return;
                }
                // A partial file longer than the server's length is not resumed; it is deleted
                // below and the download starts over.
                resume = localSize < contentLen;
            }
        }
        if (!resume) {
            localSize = 0;
            RemoveIfExists(tempFile);
            RemoveIfExists(infoFile);
        }
        // The server's identity is written before the GET, so an interrupted download leaves what
        // the next call needs to match against.
        if (probed) {
            IniWrite(infoFile, QStringLiteral("server"), QStringLiteral("ContentLen"),
                     QString::number(contentLen));
            IniWrite(infoFile, QStringLiteral("server"), QStringLiteral("LastModified"), modifiedText);
            if (!entityTag.isEmpty())
                IniWrite(infoFile, QStringLiteral("server"), QStringLiteral("ETag"),
                         QString::fromLatin1(entityTag));
        }

        // Each call builds a fresh request; assigning it destroys and detaches the previous one.
        // SetReceiveBuffer comes before Send, which applies it.
        auto sendGet = [&](bool AResume) {
            request = std::make_unique<TInetRequest>(*conn, AVerb.toLocal8Bit(), AUrl.toLocal8Bit());
            request->SetReceiveBuffer(FBufferSize);
            if (!AddRequestHeaders(*request, extraHeaders, AResume, localSize, validator)) {
                notify(dsFail, QStringLiteral("组织请求头失败！"));
                return false;
            }
            QString sys;
            if (!SendWithRetry(*request, FRetryCount, nullptr, sys)) {
                if (request->Aborted())
                    stopped();
                else
                    notify(dsFail, QStringLiteral("发生下载请求失败:") + sys);
                return false;
            }
            return true;
        };
        if (!sendGet(resume))
            return;
        // Only the rest of the same file may be appended: the whole file
        // (range ignored, or the file changed) or a piece at another offset or
        // of another total starts the file over.
        if (resume && !RangeContinues(*request, localSize, contentLen)) {
            resume = false;
            localSize = 0;
            if (request->StatusCode() != 200 && !sendGet(false))
                return;
        }
        bool opened;
        if (resume) {
            // Appends to the partial file; with Unbuffered each write goes to the file without
            // QFile's own buffering.
            opened = target.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        } else {
            // The length now comes from this GET. Without a Content-Length it stays 0, and
            // remaining time is shown as unknown.
            contentLen = 0;
            if (request->QueryContentLength(contentLen) && contentLen > FMaxFileSize) {
                notify(dsFail, QStringLiteral("超过下载文件大小限制！"));
                return;
            }
            lastModified = request->QueryLastModified();
            opened = target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        }
        if (!opened) {
            notify(dsFail, QStringLiteral("创建下载文件失败:") + target.errorString());
            return;
        }
        std::unique_ptr<char[]> buffer(FBufferSize ? new (std::nothrow) char[FBufferSize] : nullptr);
        if (!buffer) {
            notify(dsFail, QStringLiteral("创建缓冲区失败:") + SysText(FBufferSize ? ENOMEM : EINVAL));
            return;
        }

        // Rate window: windowStart 0 means a new window starts at the next read.
        qint64 windowBytes = 0, windowStart = 0;
        speed = 0;
        remaining = 0;
        transferred = 0;
        // First progress report with zero rates, before any body read; a cancel here ends with
        // result 1.
        if (notify(dsProgress, QString(), true)) {
            result = 1;
            return;
        }
        auto save = [&](qint64 n) {
            transferred += n;
            if (target.write(buffer.get(), n) != n) {
                notify(dsFail, QStringLiteral("写文件失败:") + target.errorString());
                return false;
            }
            return true;
        };
        for (;;) {
            if (windowStart == 0)
                windowStart = TickMs();
            // The connected state is asked before each read, at most every kStateCheckMs.
            if (stateDue() && !online()) {
                notify(dsFail, stateFailure);
                return;
            }
            qint64 n = 0;
            QString sys;
            reading = true;
            const bool ok = request->Read(buffer.get(), FBufferSize, n, sys);
            reading = false;
            // The bytes that came in before the stop are written, and the temporary and info files
            // stay for a later resume.
            if (request->Aborted()) {
                // What had arrived is a sound piece of the file to resume from.
                if (n > 0 && !save(n))
                    return;
                stopped();
                return;
            }
            if (!ok) {
                // The state is asked again, so a lost connection is reported as such rather than
                // as a read error.
                notify(dsFail, online() ? QStringLiteral("从网络读取文件失败:") + sys : stateFailure);
                return;
            }
            // Body complete: the info file is no longer needed, and the temporary file is renamed
            // in the closing steps.
            if (n == 0) {
                notify(dsProgress, QString(), true);
                result = 0;
                RemoveIfExists(infoFile);
                return;
            }
            if (!save(n))
                return;
            windowBytes += n;
            // Example: 2000000 bytes in 1250 ms give a speed of 1600000 B/s; with 8000000 bytes
            // left, remaining is 8000000 / 2000000 × 1250 = 5000 ms.
            const qint64 elapsed = TickMs() - windowStart;
            if (elapsed >= 1000) {
                const qint64 left = contentLen - localSize - transferred;
                remaining =
                    (contentLen > 0 && left >= 0)
                        ? static_cast<qint64>(std::nearbyint(double(left) / double(windowBytes) * elapsed))
                        : -1;
                speed = static_cast<qint64>(std::nearbyint(double(windowBytes) * 1000.0 / elapsed));
                windowBytes = 0;
                windowStart = 0;
            }
            // Progress goes out only when the window is over 500 ms old. elapsed is taken before
            // the window reset, so a rate update is always followed by a report.
            if (elapsed > 500 && notify(dsProgress, QString(), true)) {
                result = 1;
                return;
            }
        }
    };

    QString exceptionText;
    bool excepted = false;
    try {
        // Exceptions are caught so the closing steps and the teardown below always run.
        transfer();
    } catch (const std::exception& e) {
        excepted = true;
        exceptionText = QString::fromLocal8Bit(e.what());
    } catch (...) {
        excepted = true;
        exceptionText = QStringLiteral("unknown exception");
    }

    // Closing steps; they run on every end once the connection is open.
    try {
        if (target.isOpen()) {
            // On success the file takes the server's modification time, from the HEAD or the GET.
            if (result == 0 && lastModified.isValid())
                target.setFileTime(lastModified, QFileDevice::FileModificationTime);
            target.close();
        }
        // The request goes before the connection and session because its destructor detaches from
        // the session's multi handle.
        request.reset();
        if (result == 0) {
            const QByteArray saveName = QFile::encodeName(ASavePath);
            struct stat st;
            // lstat does not follow links, so an existing entry at ASavePath, a symbolic link
            // included, is unlinked itself before the rename.
            if (::lstat(saveName.constData(), &st) == 0 && ::unlink(saveName.constData()) != 0) {
                const int err = errno;
                result = -1;
                notify(dsFail,
                       QStringLiteral("删除[") + ASavePath + QStringLiteral("]文件失败:") + SysText(err));
            } else if (::rename(QFile::encodeName(tempFile).constData(), saveName.constData()) != 0) {
                // Never report a file as downloaded that is not where it was asked for.
                const int err = errno;
                result = -1;
                notify(dsFail,
                       QStringLiteral("重命名[") + tempFile + QStringLiteral("]文件失败:") + SysText(err));
            }
        }
        // dsFinish is sent on every end that reaches here, success or not.
        notify(dsFinish);
    } catch (const std::exception& e) {
        // Only the first exception's text is kept.
        if (!excepted) {
            excepted = true;
            exceptionText = QString::fromLocal8Bit(e.what());
        }
    } catch (...) {
        if (!excepted) {
            excepted = true;
            exceptionText = QStringLiteral("unknown exception");
        }
    }
    // The connection goes before the session it points to; the session's hook refers to locals of
    // this call.
    conn.reset();
    inet.reset();
    if (excepted) {
        try {
            // Sent after teardown; an exception from the handler is swallowed so the result still
            // comes back.
            notify(dsError, exceptionText);
        } catch (...) {
        }
    }
    return result;
}
