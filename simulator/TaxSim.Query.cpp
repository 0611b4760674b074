/*
 * Answers four bureau service ids: a general query, a home summary, and two category lists. Query
 * and home results are not stored anywhere. Make rebuilds a taxpayer's declaration and payment
 * history on every call from its djxh and today's date, so the same inputs always give the same
 * records. Queries then filter the records by their <condition> elements and cut out one page. The
 * home summary sums the records by month. Call wraps every inner reply with TSimWorld::TaxMl.
 */
#include "TaxSim.Query.h"

#include <QDate>
#include <QRegularExpression>

namespace {
const QString kQuery = QStringLiteral("SWZJ.DZSWJ.SSCX.CXFW");
const QString kHome = QStringLiteral("SWZJ.DZSWJ.SSCX.SYTJ");
const QString kCoursewareCategories = QStringLiteral("DZSWJ.XXFW.SWXT.DZKJLB");
const QString kFaqCategories = QStringLiteral("SWZJ.DZSWJ.XXFW.ZSK.CJWTLB");

// Each kind gives its codes, its display name and the amount that the made-up history varies
// around.
struct TKind {
    const char* ZsxmDm;
    const char* ZspmDm;
    const char* Name;
    double Base; // typical monthly amount
};
// Kinds every taxpayer declares in the made-up history besides its own.
const TKind kKinds[] = {{"10101", "101010101", "增值税", 18000},
                        {"10109", "101090101", "城市维护建设税", 1260},
                        {"30203", "302030100", "教育费附加", 540},
                        {"10104", "101040001", "企业所得税", 9600},
                        {"10111", "101110200", "印花税", 120}};

// Falls back to the code itself for any kind outside these five.
QString KindName(const QString& code) {
    for (const TKind& k : kKinds)
        if (code == QLatin1String(k.ZsxmDm))
            return QString::fromUtf8(k.Name);
    return code;
}

// A number from the text that stays the same from run to run.
quint32 Hash(const QString& s) {
    // An xor-then-multiply pass over the UTF-16 units. It does not depend on a process seed, so
    // the same djxh, kind and month always give the same records.
    quint32 h = 2166136261u;
    for (QChar c : s) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

QString Money(double v) {
    return QString::number(v, 'f', 2);
}
QString Day(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

struct TRecords {
    QJsonArray Declarations;
    QJsonArray Payments;
};

TRecords Make(const QJsonObject& tp, const QDate& today) {
    TRecords r;
    const QString djxh = tp.value(QStringLiteral("djxh")).toString();
    if (djxh.isEmpty())
        return r;
    // toInt(60) falls back to 60 months when queryMonths is missing or not a number.
    const int months = tp.value(QStringLiteral("queryMonths")).toInt(60);
    const QDate thisMonth(today.year(), today.month(), 1);
    // serial counts across all months and kinds, so with 60 months it runs from 1 to 300.
    int serial = 0;
    for (int k = 1; k <= months; ++k) {
        const QDate from = thisMonth.addMonths(-k);
        const QDate to = from.addMonths(1).addDays(-1);
        for (const TKind& kind : kKinds) {
            ++serial;
            const quint32 h =
                Hash(djxh + QLatin1Char('|') + QLatin1String(kind.ZsxmDm) + QLatin1Char('|') + Day(from));
            // Filed in the first half of the next month; a few declare nothing.
            const QDate filed = to.addDays(int(5 + h % 10));
            // About one hash in eleven gives a zero amount. Otherwise the amount is Base times a
            // factor from 0.6 to about 1.4: for example, a hash ending in 500 gives 0.6 + 0.4 =
            // 1.0, so 18000.00.
            const double amount = (h % 11 == 0) ? 0.0 : kind.Base * (0.6 + double(h % 1000) / 1250.0);
            // The first arg call fills %1 and %2 and the second fills %3. For example, djxh ending
            // 123456, January 2024 and serial 7 give 10011234562024010007.
            const QString no = QStringLiteral("1001%1%2%3")
                                   .arg(djxh.right(6), from.toString(QStringLiteral("yyyyMM")))
                                   .arg(serial, 4, 10, QLatin1Char('0'));
            r.Declarations.append(QJsonObject{{QStringLiteral("yzpzxh"), no},
                                              {QStringLiteral("zsxmDm"), QString::fromLatin1(kind.ZsxmDm)},
                                              {QStringLiteral("zsxmmc"), QString::fromUtf8(kind.Name)},
                                              {QStringLiteral("zspmDm"), QString::fromLatin1(kind.ZspmDm)},
                                              {QStringLiteral("skssqq"), Day(from)},
                                              {QStringLiteral("skssqz"), Day(to)},
                                              {QStringLiteral("sbrq"), Day(filed)},
                                              {QStringLiteral("ybtse"), Money(amount)},
                                              {QStringLiteral("sbfs"), QStringLiteral("网上申报")}});
            // Zero amounts and filings dated today or later get no payment, so the newest month
            // may show declarations without payments. The payment number reuses the declaration
            // number with 3 in place of its leading digit.
            if (amount > 0 && filed < today)
                r.Payments.append(
                    QJsonObject{{QStringLiteral("dzsphm"), QStringLiteral("3%1").arg(no.mid(1))},
                                {QStringLiteral("yzpzxh"), no},
                                {QStringLiteral("zsxmDm"), QString::fromLatin1(kind.ZsxmDm)},
                                {QStringLiteral("zsxmmc"), QString::fromUtf8(kind.Name)},
                                {QStringLiteral("skssqq"), Day(from)},
                                {QStringLiteral("skssqz"), Day(to)},
                                {QStringLiteral("jkrq"), Day(filed.addDays(int(h % 2)))},
                                {QStringLiteral("sjje"), Money(amount)},
                                {QStringLiteral("jkfs"), QStringLiteral("三方协议扣款")}});
        }
    }
    return r;
}

struct TCondition {
    QString Name, Value;
};

QList<TCondition> Conditions(const QString& body) {
    QList<TCondition> out;
    // The lazy match takes each <condition> element separately, even across line breaks.
    static const QRegularExpression re(QStringLiteral("<condition>(.*?)</condition>"),
                                       QRegularExpression::DotMatchesEverythingOption);
    for (auto it = re.globalMatch(body); it.hasNext();) {
        const QString c = it.next().captured(1);
        out.append(
            {TSimWorld::Field(c, QStringLiteral("name")), TSimWorld::Field(c, QStringLiteral("value"))});
    }
    return out;
}

// Conditions by name: "<field>" equal; "<field>q"/"<field>z" (date from/to)
// on the field of that stem ("sbrqq" .. "sbrqz" on "sbrq").
bool Matches(const QJsonObject& row, const QList<TCondition>& conditions) {
    for (const TCondition& c : conditions) {
        // A condition with an empty value never filters anything.
        if (c.Value.isEmpty())
            continue;
        if (row.contains(c.Name)) {
            if (row.value(c.Name).toString() != c.Value)
                return false;
            continue;
        }
        // A name that is not a field is read as a stem plus a one-letter suffix. The bound
        // compares strings, which orders yyyy-MM-dd dates correctly. A suffix other than q or z
        // narrows nothing.
        const QString stem = c.Name.left(c.Name.size() - 1);
        if (!row.contains(stem))
            continue; // a condition the query does not know narrows nothing
        const QString v = row.value(stem).toString();
        if (c.Name.endsWith(QLatin1Char('q')) && v < c.Value)
            return false;
        if (c.Name.endsWith(QLatin1Char('z')) && v > c.Value)
            return false;
    }
    return true;
}

QString Reply(const QString& code, const QString& msg, const QString& extra = QString()) {
    return TSimWorld::Status(code, msg, extra);
}

QString Page(const QJsonArray& all, const QStringList& fields, const QList<TCondition>& conditions,
             int pageSize, int pageNow) {
    QJsonArray matching;
    for (const QJsonValue& v : all)
        if (Matches(v.toObject(), conditions))
            matching.append(v);
    QString rows;
    // A pageNow below 1 counts as page 1. For example, pageSize 20 and pageNow 3 start at match 40
    // and take at most 20 rows. recordCount reports all matches, not just this page.
    const qsizetype start = qsizetype(std::max(pageNow, 1) - 1) * pageSize;
    for (qsizetype i = start; i < matching.size() && i < start + pageSize; ++i)
        rows += TSimWorld::Row(QStringLiteral("cxjgGridlb"), matching.at(i).toObject(), fields);
    return Reply(QStringLiteral("0"), QString(),
                 TSimWorld::El(QStringLiteral("recordCount"), QString::number(matching.size())) +
                     QStringLiteral("<cxjgGrid>") + rows + QStringLiteral("</cxjgGrid>"));
}

QString Query(const QJsonObject& tp, const QString& body) {
    const QString id = TSimWorld::Field(body, QStringLiteral("cxid"));
    bool ok = false;
    const int pageSize = TSimWorld::Field(body, QStringLiteral("pageSize")).toInt(&ok);
    // The page size is checked before the taxpayer. A pageNow that does not parse becomes 0 and so
    // gives the first page.
    if (!ok || pageSize < 1 || pageSize > 1000)
        return Reply(QStringLiteral("1"), QStringLiteral("每页记录数无效"));
    const int pageNow = TSimWorld::Field(body, QStringLiteral("pageNow")).toInt();
    if (tp.isEmpty())
        return Reply(QStringLiteral("2"), QStringLiteral("纳税人不存在"));
    const QList<TCondition> conditions = Conditions(body);
    // Each query regenerates the history, so results shift as the current date moves into a new
    // month.
    const QDate today = QDate::currentDate();
    if (id == QLatin1String("sbxxcx"))
        return Page(Make(tp, today).Declarations,
                    {"yzpzxh", "zsxmDm", "zsxmmc", "skssqq", "skssqz", "sbrq", "ybtse", "sbfs"}, conditions,
                    pageSize, pageNow);
    if (id == QLatin1String("jkxxcx"))
        return Page(Make(tp, today).Payments,
                    {"dzsphm", "zsxmDm", "zsxmmc", "skssqq", "skssqz", "jkrq", "sjje", "jkfs"}, conditions,
                    pageSize, pageNow);
    if (id == QLatin1String("sfzrdxxcx")) {
        QJsonArray items;
        for (const QJsonValue& v : tp.value(QStringLiteral("taxItems")).toArray()) {
            QJsonObject o = v.toObject();
            // Stored tax items carry only codes; the name is added here so that zsxmmc can appear
            // in the grid and be filtered on.
            o.insert(QStringLiteral("zsxmmc"), KindName(o.value(QStringLiteral("zsxmDm")).toString()));
            items.append(o);
        }
        return Page(items,
                    {"zsxmDm", "zsxmmc", "zspmDm", "rdyxqq", "rdyxqz", "nsqxDm", "sbqxDm", "zsl", "yxbz"},
                    conditions, pageSize, pageNow);
    }
    if (id == QLatin1String("tzzxxcx"))
        return Page(tp.value(QStringLiteral("investors")).toArray(),
                    {"tzfhhhrmc", "tzfhhhrzjzlDm", "tzfhhhrzjhm", "tzbl", "tzje"}, conditions, pageSize,
                    pageNow);
    // An unknown cxid gets the same code 1 as a bad page size, with the id echoed back in the
    // message.
    return Reply(QStringLiteral("1"), QStringLiteral("未知的查询[%1]").arg(id));
}

// Sums by month number over the twelve months before this one.
QString MonthGrid(const QString& name, const QJsonArray& rows, const QString& dateField,
                  const QString& amountField, const QDate& today) {
    // The window runs from the first day of the month twelve months back up to, but not including,
    // the current month. Each month number therefore occurs exactly once, so sums can be indexed
    // by month and slot 0 stays unused.
    const QDate thisMonth(today.year(), today.month(), 1);
    const QDate from = thisMonth.addMonths(-12);
    double sums[13] = {};
    for (const QJsonValue& v : rows) {
        const QJsonObject o = v.toObject();
        const QDate d = QDate::fromString(o.value(dateField).toString(), QStringLiteral("yyyy-MM-dd"));
        if (d.isValid() && d >= from && d < thisMonth)
            sums[d.month()] += o.value(amountField).toString().toDouble();
    }
    QString out = QStringLiteral("<%1Grid>").arg(name);
    // Rows go oldest first: on 2024-05-10 they cover May through December and then January through
    // April.
    for (int i = 0; i < 12; ++i) {
        const int m = from.addMonths(i).month();
        out += QStringLiteral("<%1Gridlb>").arg(name) +
               TSimWorld::El(QStringLiteral("m"), QString::number(m)) +
               TSimWorld::El(QStringLiteral("e"), Money(sums[m])) + QStringLiteral("</%1Gridlb>").arg(name);
    }
    return out + QStringLiteral("</%1Grid>").arg(name);
}

// Wraps each category in a row named after the grid plus lb, using four fields.
QString Categories(const QJsonArray& list, const QString& grid) {
    QString out = QStringLiteral("<%1>").arg(grid);
    for (const QJsonValue& v : list)
        out += TSimWorld::Row(grid + QStringLiteral("lb"), v.toObject(), {"id", "title", "yxbz", "sortNo"});
    return out + QStringLiteral("</%1>").arg(grid);
}
} // namespace

namespace TSimQuery {

bool Handles(const QString& sid) {
    // Call sends any service id outside the first three to the FAQ list, so this check is what
    // keeps other ids away from it.
    return sid == kQuery || sid == kHome || sid == kCoursewareCategories || sid == kFaqCategories;
}

QJsonArray Declarations(const QJsonObject& ATaxpayer, const QDate& AToday) {
    return Make(ATaxpayer, AToday).Declarations;
}
QJsonArray Payments(const QJsonObject& ATaxpayer, const QDate& AToday) {
    return Make(ATaxpayer, AToday).Payments;
}

TSimReply Call(const QString& sid, const QJsonObject& AWorld, const QJsonObject& tp, const QString& body) {
    TSimReply r;
    QString inner;
    if (sid == kQuery) {
        inner = Query(tp, body);
    } else if (sid == kHome) {
        // An empty taxpayer object gets code 2, just as a query does.
        if (tp.isEmpty()) {
            inner = Reply(QStringLiteral("2"), QStringLiteral("纳税人不存在"));
        } else {
            const QDate today = QDate::currentDate();
            const TRecords rec = Make(tp, today);
            inner = Reply(QStringLiteral("0"), QString()) +
                    MonthGrid(QStringLiteral("sbtj"), rec.Declarations, QStringLiteral("sbrq"),
                              QStringLiteral("ybtse"), today) +
                    MonthGrid(QStringLiteral("jktj"), rec.Payments, QStringLiteral("jkrq"),
                              QStringLiteral("sjje"), today);
        }
    } else if (sid == kCoursewareCategories) {
        inner = Categories(AWorld.value(QStringLiteral("coursewareCategories")).toArray(),
                           QStringLiteral("DzkjlbGrid"));
    } else {
        inner =
            Categories(AWorld.value(QStringLiteral("faqCategories")).toArray(), QStringLiteral("CjwtlbGrid"));
    }
    r.Body = TSimWorld::TaxMl(inner);
    return r;
}
} // namespace TSimQuery
