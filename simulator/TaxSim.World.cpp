/*
 * Holds the simulator's world, a JSON object loaded from a seed file, and answers the client's
 * calls against it. `Load` parses the seed, turns its "{date:±N}" tokens into dates relative to
 * the load day and keeps it as both `FSeed` and `FWorld`; `SetBaseUrl` and `SetBureauUrl` then
 * fill address placeholders in both. `CallService` reads fields out of a taxML request body, lists
 * or changes the world's records and wraps the rows in a taxML reply; ids that `TSimQuery` handles
 * are passed on to it with the world. `Invoke` answers JSON remote operations and `Revocation`
 * answers certificate checks. All state (`FWorld`, `FSeed`, the pending USB-key challenges and the
 * social-insurance tokens) is guarded by `FLock`; `Review` approves due forum questions, and
 * `Reset` returns everything to the seed.
 */
#include "TaxSim.World.h"

#include "TaxSim.Query.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// Namespace of the root element of every reply that `TaxMl` builds.
const QString Ns = QStringLiteral("urn:ovra:taxml");

// Appends the escaped text; most texts have nothing to escape.
void AppendEscaped(QString& r, QStringView s) {
    // Finds the longest leading run that needs no escaping, so it can be appended in one step;
    // from the first special character on, the text is copied character by character. Example: for
    // "a<b" the run is "a", then "&lt;" and "b" follow, giving "a&lt;b".
    qsizetype plain = 0;
    while (plain < s.size()) {
        const char16_t u = s[plain].unicode();
        if (u == '&' || u == '<' || u == '>' || u == '"' || u == '\'' || u == '\r')
            break;
        ++plain;
    }
    r += s.left(plain);
    for (QChar c : s.mid(plain)) {
        switch (c.unicode()) {
        case '&':
            r += QStringLiteral("&amp;");
            break;
        case '<':
            r += QStringLiteral("&lt;");
            break;
        case '>':
            r += QStringLiteral("&gt;");
            break;
        case '"':
            r += QStringLiteral("&quot;");
            break;
        case '\'':
            r += QStringLiteral("&apos;");
            break;
        case '\r':
            r += QStringLiteral("&#13;");
            // An XML reader turns a raw carriage return into a line feed, so it is written as a
            // character reference to reach the reader unchanged.
            break; // a raw one would be read as a line feed
        default:
            r += c;
        }
    }
}

// Used only for the service id in the 404 fault text; the reserve is the lower bound, since
// escaping only lengthens.
QString Esc(const QString& s) {
    QString r;
    r.reserve(s.size());
    AppendEscaped(r, s);
    return r;
}

// <name>value</name>, or <name/> for an empty value.
void AppendElement(QString& out, const QString& name, const QString& value) {
    out += QLatin1Char('<');
    out += name;
    // An empty value becomes a self-closing element, which `Field` reads back as an empty text. A
    // missing member and an empty one therefore look the same to the client.
    if (value.isEmpty()) {
        out += QLatin1String("/>");
        return;
    }
    out += QLatin1Char('>');
    AppendEscaped(out, value);
    out += QLatin1String("</");
    out += name;
    out += QLatin1Char('>');
}

QString Unescape(QString s) {
    // The named references other than "&amp;" are replaced first, and "&amp;" only at the very
    // end. For example "&amp;lt;" holds no "&lt;", so it survives the first steps and comes out as
    // the text "&lt;" rather than "<".
    s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    s.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    // Character references ("&#13;", "&#x9;") before "&amp;", so an escaped
    // "&amp;#13;" stays the text "&#13;".
    static const QRegularExpression ref(QStringLiteral("&#(x[0-9A-Fa-f]+|[0-9]+);"));
    QString out;
    qsizetype from = 0;
    for (auto it = ref.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(s).mid(from, m.capturedStart() - from);
        const QString n = m.captured(1);
        bool ok = false;
        // A leading "x" means hexadecimal, otherwise decimal: "&#x41;" and "&#65;" both give "A".
        // A reference whose number does not parse, is zero or lies beyond 0x10FFFF is left as it
        // was written.
        const uint code = n.startsWith(QLatin1Char('x')) ? n.mid(1).toUInt(&ok, 16) : n.toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF) {
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured(0);
        }
        from = m.capturedEnd();
    }
    out += QStringView(s).mid(from);
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

// Dates arrive in whatever form the client formats them; the first 19
// characters decide.
QDateTime ParseDate(const QString& text) {
    // Each format is tried on a prefix exactly as long as the format itself, and longer formats
    // come first so a time part is kept when present. A "yyyy-MM-dd HH:mm:ss.0" value written by
    // this file is cut to its first 19 characters and matches the first format. A plain
    // "yyyy-MM-dd" text fails the three timed formats and the 16-character one, then matches
    // "yyyy-MM-dd" at midnight.
    const QString t = text.trimmed().left(19);
    if (t.isEmpty())
        return QDateTime();
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy/MM/dd HH:mm:ss",
                          "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy/MM/dd", "yyyyMMdd"}) {
        const QDateTime d =
            QDateTime::fromString(t.left(QString::fromLatin1(f).size()), QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return QDateTime();
}

// a >= since (an unreadable or empty since lets everything through)
bool NotBefore(const QString& a, const QString& since) {
    // A row whose own date does not parse is kept as well, so rows without a readable date are
    // listed on every query.
    const QDateTime s = ParseDate(since);
    if (!s.isValid())
        return true;
    const QDateTime d = ParseDate(a);
    return !d.isValid() || d >= s;
}

// Same as `NotBefore`, but strict: a row dated exactly at "since" (to the second, since
// `ParseDate` drops anything after 19 characters) is left out. This stops a client that
// synchronizes from its last seen time from getting that row again.
bool After(const QString& a, const QString& since) {
    const QDateTime s = ParseDate(since);
    if (!s.isValid())
        return true;
    const QDateTime d = ParseDate(a);
    return !d.isValid() || d > s;
}

QString NewId() {
    // 32 uppercase hexadecimal digits, from a random UUID with its braces and dashes removed. Used
    // for forum ids, login tokens and social-insurance tokens.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toUpper();
}

QByteArray JsonReply(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Success envelope of the JSON services: {"success": true, "data": ...}.
TSimReply JsonOk(const QJsonValue& data) {
    TSimReply r;
    r.ContentType = "application/json; charset=utf-8";
    r.Body = JsonReply(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
    return r;
}

// Failure envelope: "success" is false, and "error" holds the code, the message, an empty "reason"
// and the type. The type is "business" unless given; unknown operations use "runtime".
TSimReply JsonError(int code, const QString& message, const QString& type = QStringLiteral("business")) {
    TSimReply r;
    r.ContentType = "application/json; charset=utf-8";
    r.Body =
        JsonReply(QJsonObject{{QStringLiteral("success"), false},
                              {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                    {QStringLiteral("message"), message},
                                                                    {QStringLiteral("reason"), QString()},
                                                                    {QStringLiteral("type"), type}}}});
    return r;
}

// The taxpayer members that JSON replies may carry. `PublicTaxpayer` copies only these 14, so
// members such as "password", "loginId" or "stbSecret" stay out of replies.
const QStringList TaxpayerPublic = {
    QStringLiteral("djxh"),       QStringLiteral("nsrsbh"),     QStringLiteral("nsrmc"),
    QStringLiteral("address"),    QStringLiteral("zgswskfjDm"), QStringLiteral("ssdabh"),
    QStringLiteral("kzztdjlxDm"), QStringLiteral("swjgDm"),     QStringLiteral("shxydm"),
    QStringLiteral("zjzlDm"),     QStringLiteral("zjhm"),       QStringLiteral("fddbrxm"),
    QStringLiteral("lxdh"),       QStringLiteral("hyDm")};

QJsonObject PublicTaxpayer(const QJsonObject& t) {
    QJsonObject o;
    // Every listed key is present in the result. A missing or non-string member becomes an empty
    // string, since `toString()` of a number is empty.
    for (const QString& k : TaxpayerPublic)
        o.insert(k, t.value(k).toString());
    return o;
}

// Columns of a question row, in order. "reviewAt" is not among them, so the time a review is due
// never reaches the client.
const QStringList QuestionChildren = {
    QStringLiteral("uuid"),       QStringLiteral("username"),    QStringLiteral("usercode"),
    QStringLiteral("qTitle"),     QStringLiteral("detail"),      QStringLiteral("createDate"),
    QStringLiteral("updateDate"), QStringLiteral("answerCount"), QStringLiteral("qStatus"),
    QStringLiteral("type"),       QStringLiteral("adoptAuuid"),  QStringLiteral("retMsg")};

} // namespace

// ------------------------------------------------------------------ loading

// "{date:+N}" in a text of the seed is the day N days from today
// ("yyyy-MM-dd"), so deadlines of the demo world stay ahead of its users.
static QJsonValue WithDates(const QJsonValue& v) {
    // Walks the value recursively and rebuilds only strings that contain a token. It runs once,
    // from `Load`, so the dates are relative to the load day; `Reset` copies `FSeed`, which
    // already has them filled in. Example: "due {date:+3}" becomes "due " followed by the day
    // three days after loading, as "yyyy-MM-dd". The token allows an optional sign and one to five
    // digits.
    if (v.isString()) {
        static const QRegularExpression token(QStringLiteral("\\{date:([+-]?\\d{1,5})\\}"));
        QString s = v.toString();
        // Most strings contain no token and are returned untouched, without a regular-expression
        // pass.
        if (!s.contains(QLatin1String("{date:")))
            return v;
        QString out;
        qsizetype from = 0;
        for (auto it = token.globalMatch(s); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(s).mid(from, m.capturedStart() - from);
            out += QDate::currentDate().addDays(m.captured(1).toInt()).toString(QStringLiteral("yyyy-MM-dd"));
            from = m.capturedEnd();
        }
        out += QStringView(s).mid(from);
        return QJsonValue(out);
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            a[i] = WithDates(a[i]);
        return a;
    }
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = WithDates(it.value());
        return o;
    }
    return v;
}

bool TSimWorld::Load(const QString& seedFile, const QString& keysDir, const QString& rootDir,
                     QString& error) {
    // The file is read and parsed before the lock is taken. On either failure `error` is set and
    // the current world stays as it was.
    QFile f(seedFile);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read seed %1").arg(seedFile);
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        error = QStringLiteral("seed %1 is not a JSON object: %2").arg(seedFile, pe.errorString());
        return false;
    }
    std::lock_guard<std::mutex> l(FLock);
    // The seed is kept with its dates already filled in, and the working world starts as a copy of
    // it.
    FSeed = WithDates(doc.object()).toObject();
    FWorld = FSeed;
    FKeysDir = keysDir;
    FRootDir = rootDir;
    FSeedDir = QFileInfo(seedFile).absolutePath();
    return true;
}

// Replaces the placeholder in every string value at any depth; object keys are left as they are.
static QJsonValue WithBase(const QJsonValue& v, const QString& base,
                           const QString& placeholder = QStringLiteral("{base}")) {
    if (v.isString())
        return QJsonValue(v.toString().replace(placeholder, base));
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            a[i] = WithBase(a[i], base, placeholder);
        return a;
    }
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = WithBase(it.value(), base, placeholder);
        return o;
    }
    return v;
}

void TSimWorld::SetBaseUrl(const QString& url) {
    std::lock_guard<std::mutex> l(FLock);
    // Both the seed and the world are rewritten, so a later `Reset` keeps the address. A later
    // `Load` brings back the placeholders, so the address must be set again after loading.
    FSeed = WithBase(FSeed, url).toObject();
    FWorld = WithBase(FWorld, url).toObject();
}

void TSimWorld::SetBureauUrl(const QString& url) {
    std::lock_guard<std::mutex> l(FLock);
    // Same as `SetBaseUrl` for the "{bureau}" placeholder.
    FSeed = WithBase(FSeed, url, QStringLiteral("{bureau}")).toObject();
    FWorld = WithBase(FWorld, url, QStringLiteral("{bureau}")).toObject();
}

QJsonObject TSimWorld::TaxpayerByNsrsbh(const QString& nsrsbh) const {
    std::lock_guard<std::mutex> l(FLock);
    // An empty number finds nothing, even a taxpayer whose own number is empty. Otherwise the
    // first taxpayer with that number is returned as a copy.
    if (nsrsbh.isEmpty())
        return {};
    for (const QJsonValue& t : FWorld.value(QStringLiteral("taxpayers")).toArray())
        if (t.toObject().value(QStringLiteral("nsrsbh")).toString() == nsrsbh)
            return t.toObject();
    return {};
}

QJsonObject TSimWorld::TaxpayerBySbfToken(const QString& token) const {
    std::lock_guard<std::mutex> l(FLock);
    // Tokens are issued by the "00000" operations of `Invoke` and map to a taxpayer's djxh. An
    // unknown or already reset token gives an empty object.
    const QString djxh = FSbfTokens.value(token);
    if (djxh.isEmpty())
        return {};
    for (const QJsonValue& t : FWorld.value(QStringLiteral("taxpayers")).toArray())
        if (t.toObject().value(QStringLiteral("djxh")).toString() == djxh)
            return t.toObject();
    return {};
}

QJsonObject TSimWorld::Courseware(const QString& uuid) const {
    std::lock_guard<std::mutex> l(FLock);
    // First courseware with that uuid, or an empty object.
    for (const QJsonValue& v : FWorld.value(QStringLiteral("coursewares")).toArray())
        if (v.toObject().value(QStringLiteral("uuid")).toString() == uuid)
            return v.toObject();
    return {};
}

QJsonObject TSimWorld::Notice(const QString& id) const {
    std::lock_guard<std::mutex> l(FLock);
    if (id.isEmpty())
        return {};
    // Looks through the notices of every taxpayer, not only one caller's, and returns the first
    // with that tzid.
    for (const QJsonValue& t : FWorld.value(QStringLiteral("taxpayers")).toArray())
        for (const QJsonValue& v : t.toObject().value(QStringLiteral("notices")).toArray())
            if (v.toObject().value(QStringLiteral("tzid")).toString() == id)
                return v.toObject();
    return {};
}

void TSimWorld::Reset() {
    std::lock_guard<std::mutex> l(FLock);
    // Approvals, posts, password changes and handled warnings go back to the seed. Pending USB-key
    // challenges are dropped, so a challenge issued before must be requested again, and
    // social-insurance tokens stop resolving.
    FWorld = FSeed;
    FPendingRnd.clear();
    FSbfTokens.clear();
}

QJsonObject TSimWorld::Dump() {
    std::lock_guard<std::mutex> l(FLock);
    // Due reviews are applied first, so the dump shows questions in the state a client would see.
    Review();
    return FWorld;
}

// Question states follow the dictionary: 1 waiting for review, 2 approved,
// 3 rejected. A posted question carries the time its review is due; a
// question of the seed without one stays as it is.
void TSimWorld::Review() {
    // Changes `FWorld` without locking, so every caller must already hold `FLock` (`Dump` and
    // `CallService` do). A question is touched only when it is pending (qStatus 1) and its
    // "reviewAt" parses and is not in the future.
    QJsonObject forum = FWorld.value(QStringLiteral("forum")).toObject();
    QJsonArray questions = forum.value(QStringLiteral("questions")).toArray();
    const QDateTime now = QDateTime::currentDateTime();
    bool changed = false;
    for (qsizetype i = 0; i < questions.size(); ++i) {
        QJsonObject q = questions[i].toObject();
        const QDateTime due = ParseDate(q.value(QStringLiteral("reviewAt")).toString());
        if (q.value(QStringLiteral("qStatus")).toInt() != 1 || !due.isValid() || due > now)
            continue;
        q.insert(QStringLiteral("qStatus"), 2);
        q.insert(QStringLiteral("retMsg"), QStringLiteral("审核通过"));
        // A changed question is listed again to whoever synchronizes since
        // an earlier time.
        q.insert(QStringLiteral("updateDate"),
                 due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(".0"));
        // Removing the due time means the question is never reviewed twice.
        q.remove(QStringLiteral("reviewAt"));
        questions[i] = q;
        changed = true;
    }
    // The forum is written back only when something changed, so an ordinary call does not rebuild
    // it.
    if (changed) {
        forum.insert(QStringLiteral("questions"), questions);
        FWorld.insert(QStringLiteral("forum"), forum);
    }
}

// ------------------------------------------------------------------ helpers

QByteArray TSimWorld::TaxMl(const QString& inner) {
    // Replies of ten thousand rows: the inner text is converted once, not
    // copied into a larger text first.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><taxML xmlns=\"" + Ns.toUtf8() + "\">";
    // The inner text is appended as it is, so it must already be escaped, as `El` and `Row`
    // produce.
    out += inner.toUtf8();
    out += "</taxML>";
    return out;
}

QString TSimWorld::El(const QString& name, const QString& value) {
    QString out;
    // Escapes the value; an empty value gives "<name/>".
    AppendElement(out, name, value);
    return out;
}

static QString JsonText(const QJsonValue& v) {
    // A whole number is printed without decimals, any other number with two: 12 gives "12" and
    // 3.456 gives "3.46". Null, missing, array and object values give an empty text, and so an
    // empty element.
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d, 'f', 2);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

QString TSimWorld::Row(const QString& name, const QJsonObject& o, const QStringList& children) {
    // Every listed child is written in the given order, whether or not the object has it.
    // `Row("r", {"a":1}, {"a","b"})` gives "<r><a>1</a><b/></r>". The 256-character reserve spares
    // most rows a reallocation.
    QString s;
    s.reserve(256);
    s += QLatin1Char('<');
    s += name;
    s += QLatin1Char('>');
    for (const QString& c : children)
        AppendElement(s, c, JsonText(o.value(c)));
    s += QLatin1String("</");
    s += name;
    s += QLatin1Char('>');
    return s;
}

QString TSimWorld::Status(const QString& code, const QString& msg, const QString& extra,
                          const QString& msgName) {
    // "extra" is appended without escaping, so callers pass text already built with `El`.
    return El(QStringLiteral("ret_code"), code) + El(msgName, msg) + extra;
}

QString TSimWorld::Field(const QString& body, const QString& name) {
    // Matches the first element of that name anywhere in the body, at any depth: either "<name/>"
    // or "<name>…</name>" up to the first closing tag of that name. Whitespace may come before ">"
    // or "/>", but no attributes. A longer name such as "djxhx" does not match "djxh". The dot
    // also matches line breaks, so multi-line values are read whole.
    const QRegularExpression re(
        QStringLiteral("<%1\\s*(/>|>(.*?)</%1\\s*>)").arg(QRegularExpression::escape(name)),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(body);
    // A missing element and an empty one both give an empty text, and callers cannot tell them
    // apart.
    return m.hasMatch() ? Unescape(m.captured(2)) : QString();
}

QString TSimWorld::Now() {
    // Local time to the second; callers that store forum times append ".0" themselves.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool TSimWorld::KnownService(const QString& sid) {
    // Each of these 24 ids has its own branch in `CallService`. An id listed here without a branch
    // would be accepted and then answered with the 404 fault.
    static const QStringList ids = {
        QStringLiteral("SWZJ.HXZG.RD.CXSFZRDXX"),
        QStringLiteral("SWZJ.HXZG.SB.CXNSRYSB"),
        QStringLiteral("SWZJ.HXZG.ZS.CXNSRWQJQSFXX"),
        QStringLiteral("SWZJ.DZSWJ.XXXT.QUERYXX"),
        QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX"),
        QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX"),
        QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX"),
        QStringLiteral("DZSWJ.XXFW.SWXT.DZKJGL"),
        QStringLiteral("SWZJ.DZSWJ.XXFW.ZSK.CJWTGLCXWBJK"),
        QStringLiteral("DZSWJ.ZHGLXT.ZXBS.QUERYDFJGNSRXX"),
        QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.CLIENTUPDATEPASSWORD"),
        QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.TWBCFW"),
        QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW"),
        QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CNDAFW"),
        QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW"),
        QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXTRFW"),
        QStringLiteral("SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW"),
        QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.QUERYDJXHBYXLH"),
        QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYCHECK"),
        QStringLiteral("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYVERIFY"),
        QStringLiteral("SWZJ.GSGL.SB.CXZRRDJXXWBXT"),
        QStringLiteral("SWZJ.GSGL.SB.CXSBQK"),
        QStringLiteral("SWZJ.DZSWJ.JSPT.YHGL.CONNECTGSBYNAMEANDPWD.KHD"),
        QStringLiteral("SWZJ.HXZG.DJ.CXTZFXXV3"),
    };
    return ids.contains(sid) || TSimQuery::Handles(sid);
}

// ------------------------------------------------------------------ crypto

QByteArray TSimWorld::Rsa(const QString& pemFile, const QByteArray& data, bool privateEncrypt,
                          bool& ok) const {
    // `ok` stays false until the second crypto call succeeds, so every early return reports
    // failure.
    ok = false;
    QFile f(pemFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = f.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = nullptr;
    // For private "encryption" the file must hold a private key; otherwise it must hold a
    // certificate, and its public key is used.
    if (privateEncrypt) {
        key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    } else {
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (cert) {
            key = X509_get_pubkey(cert);
            X509_free(cert);
        }
    }
    // The key does not refer to the memory buffer, so the buffer can be freed before the key is
    // used.
    BIO_free(bio);
    if (!key)
        return {};
    QByteArray out;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t len = 0;
    // The revocation service "encrypts" with its private key (a raw PKCS#1
    // signature without digest) so anyone holding its certificate can read
    // it back; challenges to a USB key are encrypted with the key's
    // certificate.
    if (privateEncrypt) {
        // Standard two-pass use: the first call with no output gives the largest size, and the
        // second writes and sets the real length. With PKCS#1 v1.5 padding the data must be at
        // least 11 bytes shorter than the key; the challenges here are at most 16 hexadecimal
        // characters.
        if (EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
            EVP_PKEY_sign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                          size_t(data.size())) > 0) {
            out.resize(qsizetype(len));
            if (EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                              reinterpret_cast<const unsigned char*>(data.constData()),
                              size_t(data.size())) > 0) {
                out.resize(qsizetype(len));
                ok = true;
            }
        }
    } else {
        // Same two passes for public-key encryption with PKCS#1 v1.5 padding. The result differs
        // on every call because the padding is random.
        if (EVP_PKEY_encrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
            EVP_PKEY_encrypt(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                             size_t(data.size())) > 0) {
            out.resize(qsizetype(len));
            if (EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                 reinterpret_cast<const unsigned char*>(data.constData()),
                                 size_t(data.size())) > 0) {
                out.resize(qsizetype(len));
                ok = true;
            }
        }
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    // A half-filled buffer is never returned.
    return ok ? out : QByteArray();
}

bool TSimWorld::VerifySignature(const QString& certFile, const QByteArray& data,
                                const QByteArray& signature) const {
    QFile f(certFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pem = f.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert)
        return false;
    EVP_PKEY* key = X509_get_pubkey(cert);
    X509_free(cert);
    if (!key)
        return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // SHA-256 digest, with the key type's default padding. Only a result of exactly 1 counts as
    // valid: both 0 (mismatch) and negative values (error) give false.
    bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) > 0 &&
              EVP_DigestVerify(
                  md, reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                  reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    return ok;
}

// ------------------------------------------------------------------ taxML services

TSimReply TSimWorld::CallService(const QString& sid, const QString& envDjxh, const QString& envNsrsbh,
                                 const QString& body) {
    // The whole call runs under the lock, and due reviews are applied first so listings show
    // current states.
    std::lock_guard<std::mutex> l(FLock);
    Review();
    TSimReply r;
    QJsonArray taxpayers = FWorld.value(QStringLiteral("taxpayers")).toArray();
    // An empty value finds nothing, so a caller without a djxh never resolves to a taxpayer whose
    // djxh is empty.
    auto indexBy = [&](const QString& key, const QString& value) -> int {
        if (value.isEmpty())
            return -1;
        for (int i = 0; i < taxpayers.size(); ++i)
            if (taxpayers[i].toObject().value(key).toString() == value)
                return i;
        return -1;
    };
    // Writes the changed taxpayer into the local copy and then the whole array into the world. The
    // local copy stays current, so later lookups in the same call see the change.
    auto storeTaxpayer = [&](int i, const QJsonObject& t) {
        taxpayers[i] = t;
        FWorld.insert(QStringLiteral("taxpayers"), taxpayers);
    };
    // The calling taxpayer: the body's djxh when there is one, else the
    // envelope's.
    QString djxh = Field(body, QStringLiteral("djxh"));
    // When the body has no djxh, the envelope's djxh is used instead.
    if (djxh.isEmpty())
        djxh = envDjxh;
    int ti = indexBy(QStringLiteral("djxh"), djxh);
    // Falls back to the envelope's taxpayer number only when the djxh came from the envelope.
    // Example: with no djxh in the body and an unknown envelope djxh, a known envelope number
    // still finds the caller. A body djxh that is unknown and differs from the envelope's leaves
    // the caller unknown.
    if (ti < 0 && !envNsrsbh.isEmpty() && djxh == envDjxh)
        ti = indexBy(QStringLiteral("nsrsbh"), envNsrsbh);
    // Empty when the caller is unknown, and then every `list` is empty too.
    const QJsonObject tp = ti >= 0 ? taxpayers[ti].toObject() : QJsonObject();
    auto list = [&](const QString& member) { return tp.value(member).toArray(); };

    // The tax-query pages, the chart of their home and the catalogues'
    // categories.
    if (TSimQuery::Handles(sid))
        return TSimQuery::Call(sid, FWorld, tp, body);

    // Each branch below builds the inner XML. A branch that returns early sends a reply with no
    // body and `TSimReply`'s default status.
    QString inner;
    if (sid == QLatin1String("SWZJ.HXZG.RD.CXSFZRDXX")) {
        static const QStringList c = {"djxh",     "rdpzuuid",   "zfsbz",  "rdzsuuid", "zsxmDm", "zspmDm",
                                      "zszmDm",   "rdyxqq",     "rdyxqz", "hyDm",     "sbqxDm", "nsqxDm",
                                      "slhdwse",  "yskmDm",     "zsl",    "ysfpblDm", "skgkDm", "jkqxDm",
                                      "zsdlfsDm", "zgswskfjDm", "lrrDm",  "lrrq",     "xgrDm",  "xgrq",
                                      "sjgsdq",   "yxbz"};
        inner = QStringLiteral("<sfzrdxxGrid>");
        for (const QJsonValue& v : list(QStringLiteral("taxItems"))) {
            QJsonObject o = v.toObject();
            // Each row gets the caller's djxh, so rows carry it even when the seed's tax items
            // leave it out.
            o.insert(QStringLiteral("djxh"), tp.value(QStringLiteral("djxh")));
            inner += Row(QStringLiteral("sfzrdxxGridlb"), o, c);
        }
        inner += QStringLiteral("</sfzrdxxGrid>");
    } else if (sid == QLatin1String("SWZJ.HXZG.SB.CXNSRYSB")) {
        static const QStringList c = {"zsxmDm", "zspmDm", "skssqq", "skssqz", "sbqx", "nssbrq"};
        inner = QStringLiteral("<ysbqcGrid>");
        for (const QJsonValue& v : list(QStringLiteral("declarationsDue"))) {
            // Only the members a row has: a due declaration has no date yet.
            const QJsonObject o = v.toObject();
            QStringList present;
            for (const QString& k : c)
                if (o.contains(k))
                    present << k;
            // Only the members a row has are written; the others are left out instead of being
            // sent as empty elements.
            inner += Row(QStringLiteral("ysbqcGridLb"), o, present);
        }
        inner += QStringLiteral("</ysbqcGrid>");
    } else if (sid == QLatin1String("SWZJ.HXZG.ZS.CXNSRWQJQSFXX")) {
        static const QStringList c = {"yzpzxh", "yzpzmxxh", "yzpzzlDm", "yjse",     "zsxmDm",
                                      "zspmDm", "skssqq",   "skssqz",   "ybtse",    "nssbrq",
                                      "sbfsDm", "jkqx",     "zsuuid",   "znjLrExt", "znorJfkorLxExt"};
        inner = QStringLiteral("<nsrwqjxxGrid>");
        for (const QJsonValue& v : list(QStringLiteral("unpaidTaxes")))
            inner += Row(QStringLiteral("nsrwqjxxGridlb"), v.toObject(), c);
        inner += QStringLiteral("</nsrwqjxxGrid>");
    } else if (sid == QLatin1String("SWZJ.DZSWJ.XXXT.QUERYXX")) {
        static const QStringList c = {"xxph", "xxlbDm", "xxxlDm", "xxnr", "xxbt", "fsry", "fsjgmc", "fssj"};
        // "fbrqq" is inclusive: messages sent at that time or later are listed, as are messages
        // whose time does not parse.
        const QString since = Field(body, QStringLiteral("fbrqq"));
        inner = QStringLiteral("<XxGrid>");
        for (const QJsonValue& v : list(QStringLiteral("messages")))
            if (NotBefore(v.toObject().value(QStringLiteral("fssj")).toString(), since))
                inner += Row(QStringLiteral("XxGridlb"), v.toObject(), c);
        inner += QStringLiteral("</XxGrid>");
    } else if (sid == QLatin1String("SWZJ.DZSWJ.TZGG.QUERYTZGGXX")) {
        static const QStringList c = {"tzid", "tzzy", "cjsj", "tzfl", "blqx1", "blsj"};
        const QString since = Field(body, QStringLiteral("fbrqq"));
        inner = QStringLiteral("<TzggGrid>");
        for (const QJsonValue& v : list(QStringLiteral("notices")))
            if (NotBefore(v.toObject().value(QStringLiteral("cjsj")).toString(), since))
                inner += Row(QStringLiteral("TzggGridlb"), v.toObject(), c);
        inner += QStringLiteral("</TzggGrid>");
    } else if (sid == QLatin1String("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX")) {
        static const QStringList c = {"fxqbid", "xxbt", "fssj", "fxnr", "fsr"};
        inner = QStringLiteral("<XXFW00303FxqbGrid>");
        for (const QJsonValue& v : list(QStringLiteral("riskWarnings"))) {
            // A warning whose kzlxDm is "02" was handled through SAVEFXQBXX and is no longer
            // listed.
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("kzlxDm")).toString() == QLatin1String("02"))
                continue; // handled for good
            QStringList present;
            for (const QString& k : c)
                if (o.contains(k))
                    present << k;
            inner += Row(QStringLiteral("XXFW00303FxxxVO"), o, present);
        }
        inner += QStringLiteral("</XXFW00303FxqbGrid>");
    } else if (sid == QLatin1String("DZSWJ.ZHGLXT.XXFW.WDXX.SAVEFXQBXX")) {
        // Searches the warnings of every taxpayer, not only the caller's, and changes the first
        // one with this id. The kind is stored as sent, together with the handling time. Sending
        // "02" hides the warning from later QUERYFXQBXX calls.
        const QString id = Field(body, QStringLiteral("fxqbid"));
        const QString kind = Field(body, QStringLiteral("kzlxDm"));
        bool found = false;
        for (int i = 0; i < taxpayers.size() && !found; ++i) {
            QJsonObject t = taxpayers[i].toObject();
            QJsonArray risks = t.value(QStringLiteral("riskWarnings")).toArray();
            for (int j = 0; j < risks.size(); ++j) {
                QJsonObject o = risks[j].toObject();
                if (o.value(QStringLiteral("fxqbid")).toString() == id) {
                    o.insert(QStringLiteral("kzlxDm"), kind);
                    o.insert(QStringLiteral("clsj"), Now());
                    risks[j] = o;
                    t.insert(QStringLiteral("riskWarnings"), risks);
                    storeTaxpayer(i, t);
                    found = true;
                    break;
                }
            }
        }
        inner = found ? Status(QStringLiteral("0"), QString())
                      : Status(QStringLiteral("1"), QStringLiteral("风险情报不存在"));
    } else if (sid == QLatin1String("DZSWJ.XXFW.SWXT.DZKJGL")) {
        static const QStringList c = {"uuid",  "kjmc", "type",       "description", "bfUrl",
                                      "xzUrl", "slt",  "createDate", "updateDate",  "available"};
        // "update_date" is strict (see `After`): only coursewares changed after it are listed, and
        // an empty or unreadable date lists them all. Coursewares are shared by all taxpayers.
        const QString since = Field(body, QStringLiteral("update_date"));
        inner = QStringLiteral("<DzkjGridVO>");
        for (const QJsonValue& v : FWorld.value(QStringLiteral("coursewares")).toArray())
            if (After(v.toObject().value(QStringLiteral("updateDate")).toString(), since))
                inner += Row(QStringLiteral("DzkjGridlb"), v.toObject(), c);
        inner += QStringLiteral("</DzkjGridVO>");
    } else if (sid == QLatin1String("SWZJ.DZSWJ.XXFW.ZSK.CJWTGLCXWBJK")) {
        static const QStringList c = {"uuid",       "faqTitle",   "type",       "askDesc",
                                      "answerDesc", "createDate", "updateDate", "available"};
        const QString since = Field(body, QStringLiteral("update_date"));
        inner = QStringLiteral("<CjwtGridVO>");
        for (const QJsonValue& v : FWorld.value(QStringLiteral("faqs")).toArray())
            if (After(v.toObject().value(QStringLiteral("updateDate")).toString(), since))
                inner += Row(QStringLiteral("CjwtGridlb"), v.toObject(), c);
        inner += QStringLiteral("</CjwtGridVO>");
    } else if (sid == QLatin1String("DZSWJ.ZHGLXT.ZXBS.QUERYDFJGNSRXX")) {
        // The taxpayer is found by its ssdabh field, not by the caller, and its "gs" object is
        // returned as a single row.
        const int i = indexBy(QStringLiteral("ssdabh"), Field(body, QStringLiteral("ssdabh")));
        const QJsonObject gs =
            i >= 0 ? taxpayers[i].toObject().value(QStringLiteral("gs")).toObject() : QJsonObject();
        if (gs.isEmpty())
            return r; // no registration there: no data
        inner = Row(QStringLiteral("DJdfjgnsrxxVO"), gs, {"djxh", "zgswjgDm", "nsrmc", "nsrztDm"});
    } else if (sid == QLatin1String("SWZJ.DZSWJ.JSPT.XTKJ.CLIENTUPDATEPASSWORD")) {
        // Checks run in order: unknown caller (2), wrong old password (1), new password shorter
        // than 6 characters (3). Only when all pass is the new password stored, with code 0.
        const QString oldPw = Field(body, QStringLiteral("oldpassword"));
        const QString newPw = Field(body, QStringLiteral("newpassword"));
        if (ti < 0)
            inner = Status(QStringLiteral("2"), QStringLiteral("纳税人不存在"));
        else if (tp.value(QStringLiteral("password")).toString() != oldPw)
            inner = Status(QStringLiteral("1"), QStringLiteral("原始口令错误!"));
        else if (newPw.size() < 6)
            inner = Status(QStringLiteral("3"), QStringLiteral("新口令长度不能少于6位"));
        else {
            QJsonObject t = tp;
            t.insert(QStringLiteral("password"), newPw);
            storeTaxpayer(ti, t);
            inner = Status(QStringLiteral("0"), QString());
        }
    } else if (sid == QLatin1String("SWZJ.DZSWJ.XXFW.SWXT.TWBCFW")) {
        // Banned words are checked before the title, and every listed word is tested. When several
        // match, the last one in the list is named. A rejected question gets an id and status 3
        // but is not stored.
        QJsonObject forum = FWorld.value(QStringLiteral("forum")).toObject();
        QJsonArray questions = forum.value(QStringLiteral("questions")).toArray();
        const QString title = Field(body, QStringLiteral("qTitle"));
        const QString detail = Field(body, QStringLiteral("detail"));
        QString banned;
        for (const QJsonValue& w : FWorld.value(QStringLiteral("bannedWords")).toArray())
            if (title.contains(w.toString()) || detail.contains(w.toString()))
                banned = w.toString();
        const QString uuid = NewId();
        if (!banned.isEmpty()) {
            inner = El(QStringLiteral("uuid"), uuid) + El(QStringLiteral("qStatus"), QStringLiteral("3")) +
                    El(QStringLiteral("retMsg"), QStringLiteral("内容含有不当用语[%1]").arg(banned));
        } else if (title.trimmed().isEmpty()) {
            inner = El(QStringLiteral("uuid"), uuid) + El(QStringLiteral("qStatus"), QStringLiteral("3")) +
                    El(QStringLiteral("retMsg"), QStringLiteral("问题标题不能为空"));
        } else {
            // Accepted for review: pending now, approved when the review is
            // due (at once unless the world gives the review a delay).
            const QDateTime created = QDateTime::currentDateTime();
            const QString now = created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // A negative delay counts as zero. With zero the question is due at once and is
            // approved by the next `Review`, which runs at the start of the next `CallService` or
            // `Dump`. Example: with 30 the question stays pending for 30 seconds after it is
            // posted.
            const int delay = forum.value(QStringLiteral("reviewDelaySeconds")).toInt(0);
            QJsonObject q{{"uuid", uuid},
                          {"username", Field(body, QStringLiteral("username"))},
                          {"usercode", Field(body, QStringLiteral("usercode"))},
                          {"qTitle", title},
                          {"detail", detail},
                          {"createDate", now + QStringLiteral(".0")},
                          {"updateDate", now + QStringLiteral(".0")},
                          {"answerCount", 0},
                          {"qStatus", 1},
                          {"type", Field(body, QStringLiteral("type"))},
                          {"adoptAuuid", QString()},
                          {"retMsg", QStringLiteral("待审核")},
                          {"reviewAt",
                           created.addSecs(qMax(0, delay)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}};
            questions.append(q);
            forum.insert(QStringLiteral("questions"), questions);
            FWorld.insert(QStringLiteral("forum"), forum);
            inner = El(QStringLiteral("uuid"), uuid) + El(QStringLiteral("qStatus"), QStringLiteral("1")) +
                    El(QStringLiteral("retMsg"), QStringLiteral("待审核"));
        }
    } else if (sid == QLatin1String("SWZJ.DZSWJ.XXFW.SWXT.HDWTBCFW")) {
        QJsonObject forum = FWorld.value(QStringLiteral("forum")).toObject();
        QJsonArray questions = forum.value(QStringLiteral("questions")).toArray();
        // The last question with this uuid is the one answered. An unknown question gives the
        // empty reply; the question's status is not checked.
        const QString qUuid = Field(body, QStringLiteral("uuid"));
        int qi = -1;
        for (int i = 0; i < questions.size(); ++i)
            if (questions[i].toObject().value(QStringLiteral("uuid")).toString() == qUuid)
                qi = i;
        if (qi < 0)
            return r; // unknown question: no data
        const QString now = Now();
        const QString aUuid = NewId();
        QJsonObject a{{"aUuid", aUuid},
                      {"qUuid", qUuid},
                      {"aDetail", Field(body, QStringLiteral("answers"))},
                      {"aDate", now + QStringLiteral(".0")},
                      {"userName", Field(body, QStringLiteral("username"))},
                      {"usercode", Field(body, QStringLiteral("usercode"))},
                      {"isAdopt", QStringLiteral("N")}};
        QJsonArray answers = forum.value(QStringLiteral("answers")).toArray();
        answers.append(a);
        QJsonObject q = questions[qi].toObject();
        // Raising the answer count and the update time makes the question show up again for
        // clients that synchronize since an earlier time.
        q.insert(QStringLiteral("answerCount"), q.value(QStringLiteral("answerCount")).toInt() + 1);
        q.insert(QStringLiteral("updateDate"), now + QStringLiteral(".0"));
        questions[qi] = q;
        forum.insert(QStringLiteral("questions"), questions);
        forum.insert(QStringLiteral("answers"), answers);
        FWorld.insert(QStringLiteral("forum"), forum);
        inner = El(QStringLiteral("uuid"), aUuid) + El(QStringLiteral("quuid"), qUuid) +
                El(QStringLiteral("detail"), a.value(QStringLiteral("aDetail")).toString()) +
                El(QStringLiteral("createDate"), now + QStringLiteral(".0")) +
                El(QStringLiteral("username"), a.value(QStringLiteral("userName")).toString());
    } else if (sid == QLatin1String("SWZJ.DZSWJ.XXFW.SWXT.CNDAFW")) {
        QJsonObject forum = FWorld.value(QStringLiteral("forum")).toObject();
        QJsonArray questions = forum.value(QStringLiteral("questions")).toArray();
        QJsonArray answers = forum.value(QStringLiteral("answers")).toArray();
        const QString aUuid = Field(body, QStringLiteral("uuid"));
        const QString qUuid = Field(body, QStringLiteral("qUuid"));
        int qi = -1, ai = -1;
        // The answer must carry both the given answer id and this question's id, so an answer
        // cannot be adopted for another question.
        for (int i = 0; i < questions.size(); ++i)
            if (questions[i].toObject().value(QStringLiteral("uuid")).toString() == qUuid)
                qi = i;
        for (int i = 0; i < answers.size(); ++i)
            if (answers[i].toObject().value(QStringLiteral("aUuid")).toString() == aUuid &&
                answers[i].toObject().value(QStringLiteral("qUuid")).toString() == qUuid)
                ai = i;
        // One adopted answer per question.
        if (qi < 0 || ai < 0 ||
            !questions[qi].toObject().value(QStringLiteral("adoptAuuid")).toString().isEmpty()) {
            // "N" covers three cases: an unknown question, an answer that does not belong to it,
            // and a question that already has an adopted answer.
            inner = El(QStringLiteral("rtncode"), QStringLiteral("N"));
        } else {
            QJsonObject q = questions[qi].toObject();
            QJsonObject a = answers[ai].toObject();
            q.insert(QStringLiteral("adoptAuuid"), aUuid);
            q.insert(QStringLiteral("updateDate"), Now() + QStringLiteral(".0"));
            a.insert(QStringLiteral("isAdopt"), QStringLiteral("Y"));
            questions[qi] = q;
            answers[ai] = a;
            forum.insert(QStringLiteral("questions"), questions);
            forum.insert(QStringLiteral("answers"), answers);
            FWorld.insert(QStringLiteral("forum"), forum);
            inner = El(QStringLiteral("rtncode"), QStringLiteral("Y"));
        }
    } else if (sid == QLatin1String("SWZJ.DZSWJ.XXFW.SWXT.HFWTLSFW") ||
               sid == QLatin1String("SWZJ.DZSWJ.XXFW.SWXT.CXTRFW")) {
        // The HFWTLSFW form lists the caller's own questions in any state; CXTRFW lists other
        // users' questions, and only approved ones. "updateDate" is strict: a question whose
        // update time equals it to the second is not listed again.
        const bool mine = sid.endsWith(QLatin1String("HFWTLSFW"));
        const QString usercode = Field(body, QStringLiteral("usercode"));
        const QString since = Field(body, QStringLiteral("updateDate"));
        const QString grid = mine ? QStringLiteral("Wytw_LS_GridVO") : QStringLiteral("Wyhd_LS_GridVO");
        const QString rowName = mine ? QStringLiteral("Wytw_LS_Gridlb") : QStringLiteral("Wyhd_LS_Gridlb");
        inner = QStringLiteral("<") + grid + QStringLiteral(">");
        for (const QJsonValue& v :
             FWorld.value(QStringLiteral("forum")).toObject().value(QStringLiteral("questions")).toArray()) {
            const QJsonObject q = v.toObject();
            const bool own = q.value(QStringLiteral("usercode")).toString() == usercode;
            if (own != mine)
                continue;
            if (!mine && q.value(QStringLiteral("qStatus")).toInt() != 2)
                continue; // others see approved questions only
            if (!After(q.value(QStringLiteral("updateDate")).toString(), since))
                continue;
            inner += Row(rowName, q, QuestionChildren);
        }
        inner += QStringLiteral("</") + grid + QStringLiteral(">");
    } else if (sid == QLatin1String("SWZJ.DZSWJ.XXFW.SWXT.CXWTHDFW")) {
        // Lists every stored answer to the question, in the order they were posted, adopted or
        // not.
        const QString qUuid = Field(body, QStringLiteral("qUuid"));
        inner = QStringLiteral("<Wytw_CKHD_GridVO>");
        for (const QJsonValue& v :
             FWorld.value(QStringLiteral("forum")).toObject().value(QStringLiteral("answers")).toArray())
            if (v.toObject().value(QStringLiteral("qUuid")).toString() == qUuid)
                inner += Row(QStringLiteral("Wytw_CKHD_Gridlb"), v.toObject(),
                             {"aUuid", "qUuid", "aDetail", "aDate", "userName", "usercode", "isAdopt"});
        inner += QStringLiteral("</Wytw_CKHD_GridVO>");
    } else if (sid == QLatin1String("SWZJ.DZSWJ.JSPT.XTKJ.QUERYDJXHBYXLH")) {
        const QString xlh = Field(body, QStringLiteral("xlh"));
        QString bound;
        // The serial is compared case-insensitively; if several certificates match, the last one's
        // djxh is returned.
        for (const QJsonValue& v : FWorld.value(QStringLiteral("certificates")).toArray())
            if (v.toObject().value(QStringLiteral("xlh")).toString().compare(xlh, Qt::CaseInsensitive) == 0)
                bound = v.toObject().value(QStringLiteral("djxh")).toString();
        inner = bound.isEmpty() ? Status(QStringLiteral("1"), QStringLiteral("证书未绑定纳税人"), QString(),
                                         QStringLiteral("ret_msg"))
                                : Status(QStringLiteral("0"), QString(), El(QStringLiteral("djxh"), bound),
                                         QStringLiteral("ret_msg"));
    } else if (sid == QLatin1String("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYCHECK")) {
        QJsonObject cert;
        // The last certificate bound to the caller's djxh is the one used.
        for (const QJsonValue& v : FWorld.value(QStringLiteral("certificates")).toArray())
            if (v.toObject().value(QStringLiteral("djxh")).toString() == djxh)
                cert = v.toObject();
        if (cert.isEmpty()) {
            inner = Status(QStringLiteral("1"), QStringLiteral("纳税人未绑定优Key"), QString(),
                           QStringLiteral("ret_msg"));
        } else {
            // A random 64-bit number as uppercase hexadecimal, 1 to 16 digits. It is encrypted
            // with the bound certificate, which is read from the root directory.
            const QString rnd = QString::number(QRandomGenerator::system()->generate64(), 16).toUpper();
            bool ok = false;
            const QByteArray enc =
                Rsa(FRootDir + QLatin1Char('/') + cert.value(QStringLiteral("certFile")).toString(),
                    rnd.toUtf8(), false, ok);
            if (!ok) {
                inner = Status(QStringLiteral("9"), QStringLiteral("读取绑定证书失败"), QString(),
                               QStringLiteral("ret_msg"));
            } else {
                // Kept per taxpayer, and a new challenge replaces an earlier one. Only the latest
                // challenge can be verified.
                FPendingRnd.insert(djxh, rnd);
                inner = Status(QStringLiteral("0"), QString(),
                               El(QStringLiteral("strRnd"), rnd) +
                                   El(QStringLiteral("strEncRnd"), QString::fromLatin1(enc.toBase64())) +
                                   El(QStringLiteral("xlh"), cert.value(QStringLiteral("xlh")).toString()),
                               QStringLiteral("ret_msg"));
            }
        }
    } else if (sid == QLatin1String("SWZJ.DZSWJ.JSPT.XTKJ.LNUSERKEYVERIFY")) {
        const QString rnd = Field(body, QStringLiteral("strRnd"));
        const QByteArray signature =
            QByteArray::fromBase64(Field(body, QStringLiteral("signedRnd")).toLatin1());
        QJsonObject cert;
        for (const QJsonValue& v : FWorld.value(QStringLiteral("certificates")).toArray())
            if (v.toObject().value(QStringLiteral("djxh")).toString() == djxh)
                cert = v.toObject();
        // Valid only when the caller has a certificate, the sent challenge is not empty and equals
        // the pending one, and the signature over its UTF-8 bytes verifies with that certificate.
        bool good =
            !cert.isEmpty() && !rnd.isEmpty() && FPendingRnd.value(djxh) == rnd &&
            VerifySignature(FRootDir + QLatin1Char('/') + cert.value(QStringLiteral("certFile")).toString(),
                            rnd.toUtf8(), signature);
        // The challenge is removed only on success, so it can be used once; a failed attempt
        // leaves it pending for another try.
        if (good)
            FPendingRnd.remove(djxh);
        inner = El(QStringLiteral("value"), good ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (sid == QLatin1String("SWZJ.GSGL.SB.CXZRRDJXXWBXT")) {
        const QString zjhm = Field(body, QStringLiteral("zjhm"));
        const QString zjzl = Field(body, QStringLiteral("zjzlDm"));
        const QString xm = Field(body, QStringLiteral("xm"));
        inner = QStringLiteral("<zrrxxgrid>");
        for (const QJsonValue& v : FWorld.value(QStringLiteral("naturalPersons")).toArray()) {
            const QJsonObject p = v.toObject();
            // The document number and type must match exactly; the name is compared only when one
            // is sent.
            if (p.value(QStringLiteral("zjhm")).toString() == zjhm &&
                p.value(QStringLiteral("zjzlDm")).toString() == zjzl &&
                (xm.isEmpty() || p.value(QStringLiteral("xm")).toString() == xm))
                inner += Row(QStringLiteral("zrrxxlb"), p, {"djxh", "xm", "zjzlDm", "zjhm", "gjhdqszDm"});
        }
        inner += QStringLiteral("</zrrxxgrid>");
    } else if (sid == QLatin1String("SWZJ.GSGL.SB.CXSBQK")) {
        const QString from = Field(body, QStringLiteral("sbrqq"));
        const QString to = Field(body, QStringLiteral("sbrqz"));
        inner = QStringLiteral("<sbqkxx>");
        for (const QJsonValue& v : FWorld.value(QStringLiteral("naturalPersons")).toArray()) {
            const QJsonObject p = v.toObject();
            if (p.value(QStringLiteral("djxh")).toString() != djxh)
                continue;
            for (const QJsonValue& d : p.value(QStringLiteral("declarations")).toArray()) {
                const QString date = d.toObject().value(QStringLiteral("sbrq1")).toString();
                const QDateTime dd = ParseDate(date);
                // The lower bound compares full date-times, the upper bound whole days, so a
                // declaration at any time on the end day is kept. A declaration with an unreadable
                // date is always listed, and an unreadable bound is ignored.
                if (dd.isValid() && ParseDate(from).isValid() && dd < ParseDate(from))
                    continue;
                if (dd.isValid() && ParseDate(to).isValid() && dd.date() > ParseDate(to).date())
                    continue;
                inner +=
                    Row(QStringLiteral("sbqkxxmx"), d.toObject(), {"yzpzxh", "yzpzzlDm", "sbrq1", "ybtsehj"});
            }
        }
        inner += QStringLiteral("</sbqkxx>");
    } else if (sid == QLatin1String("SWZJ.DZSWJ.JSPT.YHGL.CONNECTGSBYNAMEANDPWD.KHD")) {
        // "loginAccount" is looked up as a taxpayer number and the password is compared with
        // "stbSecret". Flag "002" means unknown, "001" a wrong password and "0" success.
        const int i = indexBy(QStringLiteral("nsrsbh"), Field(body, QStringLiteral("loginAccount")));
        const QString pwd = Field(body, QStringLiteral("userPwd"));
        if (i < 0) {
            inner = El(QStringLiteral("operateFlag"), QStringLiteral("002")) +
                    El(QStringLiteral("operateMessage"), QStringLiteral("该纳税人未开通网上办税服务"));
        } else {
            const QJsonObject t = taxpayers[i].toObject();
            if (t.value(QStringLiteral("stbSecret")).toString() != pwd) {
                inner = El(QStringLiteral("operateFlag"), QStringLiteral("001")) +
                        El(QStringLiteral("operateMessage"), QStringLiteral("登录密码错误"));
            } else {
                const QString ts = QString::number(QDateTime::currentMSecsSinceEpoch());
                const QString nsrsbh = t.value(QStringLiteral("nsrsbh")).toString();
                // The signature is the hexadecimal HMAC-SHA256, 64 characters, of the taxpayer
                // number followed by the millisecond timestamp, under a key fixed in this code.
                const QByteArray sign = QMessageAuthenticationCode::hash(
                                            (nsrsbh + ts).toUtf8(), "taxsim-sign", QCryptographicHash::Sha256)
                                            .toHex();
                inner = El(QStringLiteral("operateFlag"), QStringLiteral("0")) +
                        El(QStringLiteral("operateMessage"), QStringLiteral("登录成功")) +
                        El(QStringLiteral("nsrsbh"), nsrsbh) +
                        El(QStringLiteral("ssdabh"), t.value(QStringLiteral("ssdabh")).toString()) +
                        El(QStringLiteral("shxydm"), t.value(QStringLiteral("shxydm")).toString()) +
                        El(QStringLiteral("sign"), QString::fromLatin1(sign)) +
                        El(QStringLiteral("timestamp"), ts) +
                        El(QStringLiteral("loginType"), QStringLiteral("1")) +
                        El(QStringLiteral("gsMmUrl"), t.value(QStringLiteral("gsMmUrl")).toString());
            }
        }
    } else if (sid == QLatin1String("SWZJ.HXZG.DJ.CXTZFXXV3")) {
        inner = QStringLiteral("<DJTzfxxGrid>");
        for (const QJsonValue& v : list(QStringLiteral("investors")))
            inner += Row(QStringLiteral("DJTzfxxGridlb"), v.toObject(),
                         {"tzfhhhrzjhm", "tzfhhhrmc", "tzfhhhrzjzlDm", "tzbl", "tzje"});
        inner += QStringLiteral("</DJTzfxxGrid>");
    } else {
        // The fault is written without the taxML wrapper, in its own namespace; the service id is
        // escaped before it goes into the message.
        r.Status = 404;
        r.Body = QStringLiteral(
                     "<fault "
                     "xmlns=\"urn:ovra:envelope\"><code>404</code><message>未知的服务[%1]</message></fault>")
                     .arg(Esc(sid))
                     .toUtf8();
        return r;
    }
    // Every branch that reaches here, including those with an error status, is wrapped as a taxML
    // reply with the default status.
    r.Body = TaxMl(inner);
    return r;
}

// ------------------------------------------------------------------ login passwords

// The client sends its bureau password as
//   password = base64(salt 16 | IV 12 | AES-GCM ciphertext | tag 16), the AES
//              key being PBKDF2-HMAC-SHA256 (10 000 rounds, 32 bytes) of a
//              key text under the salt;
//   key      = base64 of that key text encrypted with the installation
//              certificate (RSA-OAEP, SHA-256 and MGF1-SHA-256).
// Empty when anything does not decrypt.
static QString DecryptLoginPassword(const QString& privateKeyFile, const QString& password,
                                    const QString& key) {
    // The key file must hold a PEM private key; an unreadable file or key gives an empty result
    // before any decryption.
    QFile f(privateKeyFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = f.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!pkey)
        return {};
    const QByteArray wrapped = QByteArray::fromBase64(key.toLatin1());
    QByteArray keyText;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(wrapped.constData());
    // OAEP must use SHA-256 both for the label hash and for MGF1, as the client does; any
    // difference makes the decryption fail. The two passes first get the size and then decrypt.
    if (ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 &&
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0 &&
        EVP_PKEY_decrypt(ctx, nullptr, &len, in, size_t(wrapped.size())) > 0) {
        keyText.resize(qsizetype(len));
        if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(keyText.data()), &len, in,
                             size_t(wrapped.size())) > 0)
            keyText.resize(qsizetype(len));
        else
            keyText.clear();
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    // A failed decryption and a key text that decrypts to nothing both end here.
    if (keyText.isEmpty())
        return {};

    constexpr int SaltSize = 16, IvSize = 12, TagSize = 16;
    const QByteArray data = QByteArray::fromBase64(password.toLatin1());
    // The data must be at least salt, IV and tag long: 44 bytes. Example: 53 decoded bytes leave a
    // 9-byte ciphertext between the IV and the tag.
    if (data.size() < SaltSize + IvSize + TagSize)
        return {};
    const auto* salt = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* iv = salt + SaltSize;
    const auto* body = iv + IvSize;
    const int bodySize = int(data.size()) - SaltSize - IvSize - TagSize;
    unsigned char aesKey[32];
    // 10 000 rounds of PBKDF2-HMAC-SHA256 over the key text and the salt give the 32-byte AES-256
    // key.
    if (PKCS5_PBKDF2_HMAC(keyText.constData(), int(keyText.size()), salt, SaltSize, 10000, EVP_sha256(), 32,
                          aesKey) != 1)
        return {};
    // Sixteen bytes of room beyond the ciphertext for the final step; the size is cut to what was
    // written afterwards.
    QByteArray clear(bodySize + 16, '\0');
    QByteArray tag(reinterpret_cast<const char*>(body + bodySize), TagSize);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0, fin = 0;
    // The IV length must be set before the key and IV, and the tag before the final step. The
    // final step fails when the tag does not match, so altered data yields an empty result, never
    // wrong text.
    const bool ok =
        c && EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, IvSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(c, nullptr, nullptr, aesKey, iv) == 1 &&
        EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(clear.data()), &n, body, bodySize) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(clear.data()) + n, &fin) == 1;
    EVP_CIPHER_CTX_free(c);
    // The derived key is wiped from the stack whether or not decryption worked.
    OPENSSL_cleanse(aesKey, sizeof aesKey);
    if (!ok)
        return {};
    clear.resize(n + fin);
    return QString::fromUtf8(clear);
}

// Whether the encrypted password of a login is the account's.
static bool LoginPasswordMatches(const QString& privateKeyFile, const QString& password, const QString& key,
                                 const QString& expected) {
    // Empty inputs are rejected before any file is read. A required non-empty expected password
    // also keeps an empty decryption result from ever matching.
    if (password.isEmpty() || key.isEmpty() || expected.isEmpty())
        return false;
    return DecryptLoginPassword(privateKeyFile, password, key) == expected;
}

// ------------------------------------------------------------------ JSON services

TSimReply TSimWorld::Invoke(const QString& sid, const QString& op, const QJsonObject& params) {
    std::lock_guard<std::mutex> l(FLock);
    QJsonArray taxpayers = FWorld.value(QStringLiteral("taxpayers")).toArray();
    // An empty parameter never matches, even a taxpayer whose member is empty.
    auto find = [&](const QString& key, const QString& value) -> QJsonObject {
        for (const QJsonValue& v : taxpayers)
            if (!value.isEmpty() && v.toObject().value(key).toString() == value)
                return v.toObject();
        return {};
    };
    // A parameter that is missing or not a string reads as empty.
    auto p = [&](const char* name) { return params.value(QLatin1String(name)).toString(); };

    if (sid == QLatin1String("TAXPAYER")) {
        // Checks run in order: taxpayer number (1), login id (3), plain password (2).
        // VerifyAccount answers only the id, number and name; FetchTaxpayer answers the public
        // members.
        if (op == QLatin1String("FetchTaxpayer") || op == QLatin1String("VerifyAccount")) {
            const QJsonObject t = find(QStringLiteral("nsrsbh"), p("nsrsbh"));
            if (t.isEmpty())
                return JsonError(1, QStringLiteral("纳税人识别号不存在"));
            if (t.value(QStringLiteral("loginId")).toString() != p("loginId"))
                return JsonError(3, QStringLiteral("网报用户名不存在"));
            if (t.value(QStringLiteral("password")).toString() != p("password"))
                return JsonError(2, QStringLiteral("网报用户名或密码错误"));
            if (op == QLatin1String("VerifyAccount"))
                return JsonOk(QJsonObject{{"taxpayerId", t.value(QStringLiteral("djxh"))},
                                          {"nsrsbh", t.value(QStringLiteral("nsrsbh"))},
                                          {"nsrmc", t.value(QStringLiteral("nsrmc"))}});
            return JsonOk(PublicTaxpayer(t));
        }
        if (op == QLatin1String("FetchTaxpayerById")) {
            const QJsonObject t = find(QStringLiteral("djxh"), p("djxh"));
            if (t.isEmpty())
                return JsonError(1, QStringLiteral("登记序号[%1]对应的纳税人不存在").arg(p("djxh")));
            return JsonOk(PublicTaxpayer(t));
        }
        if (op == QLatin1String("Login")) {
            // The password arrives encrypted under a key that only the
            // holder of the installation certificate's private key can read.
            const QJsonObject t = find(QStringLiteral("nsrsbh"), p("nsrsbh"));
            if (t.isEmpty())
                return JsonError(1, QStringLiteral("纳税人识别号不存在"));
            if (t.value(QStringLiteral("loginId")).toString() != p("loginId"))
                return JsonError(3, QStringLiteral("网报用户名不存在"));
            // Same checks as FetchTaxpayer, but the password must decrypt with the installation's
            // private key from the keys directory to the stored one. Each successful login gets a
            // fresh token.
            if (!LoginPasswordMatches(FKeysDir + QStringLiteral("/sollent.key"), p("password"), p("key"),
                                      t.value(QStringLiteral("password")).toString()))
                return JsonError(2, QStringLiteral("网报用户名或密码错误"));
            QJsonObject o = PublicTaxpayer(t);
            o.insert(QStringLiteral("token"), NewId());
            o.insert(QStringLiteral("userName"), p("userName"));
            o.insert(QStringLiteral("loginTime"), Now());
            return JsonOk(o);
        }
    } else if (sid == QLatin1String("00000")) {
        // The social-insurance site's address; the client appends its own
        // parameters with "&".
        const QString site = FWorld.value(QStringLiteral("sbfUrl")).toString(QStringLiteral("http://127.0.0.1/sbf/ssoLogin?channel=client"));
        // A token ties the site's session to a taxpayer; its text carries
        // characters the client must encode.
        auto issue = [&](const QJsonObject& t) {
            // The token maps to the taxpayer's djxh in `FSbfTokens`. Every call adds a new token,
            // and earlier ones keep resolving until `Reset`.
            const QString token = NewId() + QStringLiteral("+/=");
            FSbfTokens.insert(token, t.value(QStringLiteral("djxh")).toString());
            return token;
        };
        // Failures of these operations still come back with success true; the message is in the
        // "error" member of the data.
        if (op == QLatin1String("D0011")) {
            const QJsonObject t = find(QStringLiteral("djxh"), p("taxpayerId"));
            if (t.isEmpty())
                return JsonOk(QJsonObject{
                    {"error", QStringLiteral("纳税人[%1]未开通社保费网上申报").arg(p("taxpayerId"))}});
            // "1": the site is entered with the token in the address; any
            // other type by a form post or the plain address.
            const QString type = t.value(QStringLiteral("sbfSsoType")).toString(QStringLiteral("0"));
            return JsonOk(QJsonObject{{"token", issue(t)}, {"ssoType", type}, {"url", site}});
        }
        if (op == QLatin1String("D0012")) {
            const QJsonObject t = find(QStringLiteral("nsrsbh"), p("no"));
            // The number, login id and plain password must all match; this path always answers
            // ssoType "0".
            if (t.isEmpty() || t.value(QStringLiteral("loginId")).toString() != p("loginId") ||
                t.value(QStringLiteral("password")).toString() != p("passwd"))
                return JsonOk(QJsonObject{{"error", QStringLiteral("网报用户名或密码错误")}});
            return JsonOk(QJsonObject{{"token", issue(t)}, {"ssoType", "0"}, {"url", site}});
        }
        if (op == QLatin1String("D0013"))
            return JsonOk(FWorld.value(QStringLiteral("trialMode")).toString(QStringLiteral("N")));
    }
    // Also reached by an unknown operation under a known service id.
    return JsonError(404, QStringLiteral("未知的远程操作[%1/%2]").arg(sid, op), QStringLiteral("runtime"));
}

TSimReply TSimWorld::Revocation(const QJsonObject& request) {
    std::lock_guard<std::mutex> l(FLock);
    TSimReply r;
    r.ContentType = "application/json; charset=utf-8";
    // The serial comes from the "sn" member of the request's "data".
    const QString sn =
        request.value(QStringLiteral("data")).toObject().value(QStringLiteral("sn")).toString();
    const QJsonObject rev = FWorld.value(QStringLiteral("revocation")).toObject();
    bool known = false;
    // A serial is known when it matches a certificate's xlh, ignoring case; it is revoked when it
    // appears in the revocation list. A revoked serial with no certificate is still answered, with
    // revoked true.
    for (const QJsonValue& v : FWorld.value(QStringLiteral("certificates")).toArray())
        known = known ||
                v.toObject().value(QStringLiteral("xlh")).toString().compare(sn, Qt::CaseInsensitive) == 0;
    bool revoked = false;
    for (const QJsonValue& v : rev.value(QStringLiteral("revoked")).toArray())
        revoked = revoked || v.toString().compare(sn, Qt::CaseInsensitive) == 0;
    if (sn.isEmpty() || (!known && !revoked)) {
        r.Body = JsonReply(QJsonObject{{"error", QStringLiteral("证书[%1]不是本系统签发的证书").arg(sn)}});
        return r;
    }
    // A fresh random hexadecimal challenge is "encrypted" with the installation's private key, so
    // a client holding the matching certificate can read it back and compare it with "rnd".
    const QString rnd = QString::number(QRandomGenerator::system()->generate64(), 16).toUpper();
    bool ok = false;
    const QByteArray enc = Rsa(FKeysDir + QStringLiteral("/sollent.key"), rnd.toUtf8(), true, ok);
    if (!ok) {
        r.Body = JsonReply(QJsonObject{{"error", QStringLiteral("服务端签名失败")}});
        return r;
    }
    // This reply has no success envelope: it carries "result" on success and "error" otherwise,
    // both with the default status.
    r.Body = JsonReply(QJsonObject{{"result", QJsonObject{{"sn", sn},
                                                          {"rnd", rnd},
                                                          {"encryptRnd", QString::fromLatin1(enc.toBase64())},
                                                          {"revoked", revoked}}}});
    return r;
}
