/*
 * Pulls reference data and home-page figures from the tax platform's services and stores or
 * publishes them. Each sync asks for the category list and then for items newer than the newest
 * stored updatedate, parses the TaxML rows, and writes categories and items in one transaction;
 * both service calls finish before the transaction opens. The home-page figures are fetched by a
 * background task that turns monthly rows into twelve-month series, puts them into the session as
 * compact JSON only if the same taxpayer is still current, and then notifies the window.
 */
#include "Tamb.DataSync.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"
#include "Tamb.Log.h"
#include "Tamb.Remote.Transport.h"
#include "Tamb.Remote.h"
#include "Tamb.Task.h"
#include "Tamb.Xml.h"

#include <QJsonDocument>
#include <QUrl>

namespace {
// The largest preview picture taken from the platform.
constexpr qint64 kMaxPictureBytes = 2 * 1024 * 1024;

TXmlDocument Ask(const char* sid, const QString& body = QString()) {
    auto remote = ServiceLocator::GetService<ITaxRemoteService>();
    return TXmlUtils::TaxMlFromBytes(remote->CallServiceBytes(QString::fromLatin1(sid), body, false));
}

// Only the value is escaped; the element name is written as given.
QString Body(const QString& element, const QString& value) {
    return QStringLiteral("<%1>%2</%1>").arg(element, TXmlUtils::Escape(value));
}

TPersister& Persister() {
    return TDatabase::Default()->Persister();
}

// Keeps at most the first 19 characters of the largest updatedate; an empty column result gives an
// empty string.
QString Newest(const QString& table) {
    QStringList v;
    Persister().GetColumn(v, QStringLiteral("SELECT MAX(updatedate) FROM ") + table, QVariant(), 1);
    return v.isEmpty() ? QString() : v.first().left(19);
}

// A preview picture as stored: base64 text, or "null". An address is
// fetched, but only from the platform's own gateway: the catalogue does not
// send the client anywhere else.
QString Picture(const QString& slt) {
    // Blank input and the literal "null" both store "null"; text that is not an http or https
    // address is stored as it is.
    const QString text = slt.trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return QStringLiteral("null");
    const QUrl url(text);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return text; // already the picture itself
    const QUrl gateway(TambGatewayUrl());
    // Scheme, host and port must all match the gateway's; a missing port counts as 80 on both
    // sides.
    if (url.scheme() != gateway.scheme() || url.host() != gateway.host() ||
        url.port(80) != gateway.port(80)) {
        TLoggerUtils::Error(QStringLiteral("课件预览图地址不在税务服务地址下，已忽略:") + text, false);
        return QStringLiteral("null");
    }
    TTransportRequest req;
    req.Url = text;
    req.Get = true;
    // Caps the download at 2 MiB; a larger picture fails the exchange and the item gets "null".
    req.MaxReplyBytes = kMaxPictureBytes;
    const TTransportReply reply = TambTransportExchange(req);
    if (!reply.Ok || reply.Status != 200 || reply.Body.isEmpty()) {
        TDebugUtils::TraceAndLog(QStringLiteral("课件预览图获取失败[%1]:%2")
                                     .arg(text, reply.Ok ? QString::number(reply.Status) : reply.Error));
        return QStringLiteral("null");
    }
    // The bytes are stored as base64, the same form as a picture that arrived inline.
    return QString::fromLatin1(reply.Body.toBase64());
}

struct TCategory {
    QString Id, Title, Yxbz;
    int SortNo = 0;
};

QList<TCategory> Categories(const TXmlDocument& doc, const QString& rowPath) {
    QList<TCategory> out;
    if (doc.IsEmpty())
        return out;
    for (const TXmlNode& n : doc.SelectNodes(rowPath)) {
        TCategory c;
        c.Id = TXmlUtils::CNT(n, QStringLiteral("x:id")).trimmed();
        c.Title = TXmlUtils::CNT(n, QStringLiteral("x:title"));
        c.Yxbz = TXmlUtils::CNT(n, QStringLiteral("x:yxbz"));
        c.SortNo = TXmlUtils::CNT(n, QStringLiteral("x:sortNo")).toInt();
        // Rows whose id is blank after trimming are dropped; a non-numeric sortNo becomes 0.
        if (!c.Id.isEmpty())
            out.append(c);
    }
    return out;
}

// An empty reply is "no data this time": the stored categories stay.
void ReplaceCategories(TPersister& p, const QString& table, const TXmlDocument& doc,
                       const QList<TCategory>& list) {
    // A non-empty reply with no category rows still clears the table, since the DELETE runs before
    // an empty loop.
    if (doc.IsEmpty())
        return;
    // Runs inside the caller's transaction, so the delete and the inserts commit together.
    p.ExecuteNoneQuery(QStringLiteral("DELETE FROM ") + table);
    for (const TCategory& c : list)
        p.ExecuteNoneQuery(QStringLiteral("INSERT OR REPLACE INTO ") + table +
                               QStringLiteral(" (id, title, yxbz, sort_no) VALUES (:1, :2, :3, :4)"),
                           QVariantList{c.Id, c.Title, c.Yxbz, c.SortNo});
}

// {m, e} of the platform's rows.
QJsonArray MonthList(const TXmlDocument& doc, const QString& rowPath) {
    QJsonArray out;
    if (doc.IsEmpty())
        return out;
    for (const TXmlNode& n : doc.SelectNodes(rowPath)) {
        bool okM = false, okE = false;
        const int m = TXmlUtils::CNT(n, QStringLiteral("x:m")).trimmed().toInt(&okM);
        const double e = TXmlUtils::CNT(n, QStringLiteral("x:e")).trimmed().toDouble(&okE);
        // A row is kept only when m parses as a whole number from 1 to 12 and e parses as a
        // number; other rows are dropped silently.
        if (okM && okE && m >= 1 && m <= 12)
            out.append(QJsonObject{{QStringLiteral("m"), m}, {QStringLiteral("e"), e}});
    }
    return out;
}

// Runs the home-data request for the djxh captured when it was queued; FHandle 0 means no window
// is told when it finishes.
class THomeDataTask final : public ITask {
public:
    THomeDataTask(int AHandle, QString ADjxh) : FHandle(AHandle), FDjxh(std::move(ADjxh)) {}
    void Execute(const QVariantList&) override {
        try {
            const TXmlDocument doc =
                Ask(TDataSyncHelper::HomeDataService, Body(QStringLiteral("djxh"), FDjxh));
            const QJsonObject data{
                {QStringLiteral("SB12"), TDataSyncHelper::TwelveMonthSeries(MonthList(
                                             doc, QStringLiteral("//x:taxML/x:sbtjGrid/x:sbtjGridlb")))},
                {QStringLiteral("JK12"), TDataSyncHelper::TwelveMonthSeries(MonthList(
                                             doc, QStringLiteral("//x:taxML/x:jktjGrid/x:jktjGridlb")))}};
            // The taxpayer is checked when the reply arrives, so a reply for a taxpayer the user
            // has already left is discarded.
            ISession& session = TApp::GetContext().GetSession();
            // Kept only while the taxpayer it belongs to is still current.
            if (session.GetCurrentTaxpayer().djxh == FDjxh)
                session.SetValue(QString::fromLatin1(TDataSyncHelper::SscxHomeDataKey),
                                 QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
        } catch (const ETambException& e) {
            TLoggerUtils::Error(QStringLiteral("获取涉税查询首页数据失败:") + e.Message(), false);
        }
        // Posted after both success and failure, so the window is told either way; on failure the
        // session value stays empty.
        if (FHandle != 0)
            TTambSkinForm::PostMessage(FHandle, TDataSyncHelper::WM_SSCX_HOME_DATA);
    }

private:
    int FHandle;
    QString FDjxh;
};
} // namespace

void TDataSyncHelper::SyncCoursewares(int) {
    // Both requests complete before the transaction starts, so an exception from either leaves the
    // database untouched.
    const TXmlDocument categories = Ask(CoursewareCategoryService);
    const QList<TCategory> categoryList =
        Categories(categories, QStringLiteral("//x:taxML/x:DzkjlbGrid/x:DzkjlbGridlb"));
    const TXmlDocument doc =
        Ask(CoursewareService, Body(QStringLiteral("update_date"), Newest(QStringLiteral("t_coursewares"))));

    struct TItem {
        QVariantList Values;
    };
    QList<TItem> items;
    if (!doc.IsEmpty()) {
        for (const TXmlNode& n : doc.SelectNodes(QStringLiteral("//x:taxML/x:DzkjGridVO/x:DzkjGridlb"))) {
            const TXmlChildTexts t(n);
            const QString uuid = t.Value(QStringLiteral("uuid")).trimmed();
            if (uuid.isEmpty())
                continue;
            // Eleven values in the column order of the INSERT below; Picture may fetch over the
            // network here, still outside the transaction.
            items.append({{uuid, t.Value(QStringLiteral("kjmc")), t.Value(QStringLiteral("type")),
                           t.Value(QStringLiteral("type")), t.Value(QStringLiteral("description")),
                           t.Value(QStringLiteral("bfUrl")), t.Value(QStringLiteral("xzUrl")),
                           Picture(t.Value(QStringLiteral("slt"))), t.Value(QStringLiteral("createDate")),
                           t.Value(QStringLiteral("updateDate")), t.Value(QStringLiteral("available"))}});
        }
    }
    TPersister& p = Persister();
    // Commit is reached only after every write succeeded; an exception before it leaves tx
    // uncommitted.
    TTransaction tx(p);
    ReplaceCategories(p, QStringLiteral("t_courseware_categories"), categories, categoryList);
    for (const TItem& i : items)
        p.ExecuteNoneQuery(
            QStringLiteral("INSERT OR REPLACE INTO t_coursewares (uuid, kjmc, category, type, "
                           "description, bfurl, xzurl, slt, createdate, updatedate, available) "
                           "VALUES (:1, :2, :3, :4, :5, :6, :7, :8, :9, :10, :11)"),
            i.Values);
    tx.Commit();
}

void TDataSyncHelper::SyncFaqData(int) {
    const TXmlDocument categories = Ask(FaqCategoryService);
    const QList<TCategory> categoryList =
        Categories(categories, QStringLiteral("//x:taxML/x:CjwtlbGrid/x:CjwtlbGridlb"));
    const TXmlDocument doc =
        Ask(FaqService, Body(QStringLiteral("update_date"), Newest(QStringLiteral("t_faq_items"))));
    TPersister& p = Persister();
    TTransaction tx(p);
    ReplaceCategories(p, QStringLiteral("t_faq_categories"), categories, categoryList);
    if (!doc.IsEmpty()) {
        for (const TXmlNode& n : doc.SelectNodes(QStringLiteral("//x:taxML/x:CjwtGridVO/x:CjwtGridlb"))) {
            const TXmlChildTexts t(n);
            const QString uuid = t.Value(QStringLiteral("uuid")).trimmed();
            if (uuid.isEmpty())
                continue;
            // Each item is written as it is parsed, inside the open transaction; INSERT OR REPLACE
            // replaces a conflicting row instead of failing.
            p.ExecuteNoneQuery(
                QStringLiteral("INSERT OR REPLACE INTO t_faq_items (uuid, faqtitle, mbtype, askdesc, "
                               "answerdesc, createdate, updatedate, available) "
                               "VALUES (:1, :2, :3, :4, :5, :6, :7, :8)"),
                QVariantList{uuid, t.Value(QStringLiteral("faqTitle")), t.Value(QStringLiteral("type")),
                             t.Value(QStringLiteral("askDesc")), t.Value(QStringLiteral("answerDesc")),
                             t.Value(QStringLiteral("createDate")), t.Value(QStringLiteral("updateDate")),
                             t.Value(QStringLiteral("available"))});
        }
    }
    tx.Commit();
}

void TDataSyncHelper::GetSscxHomeData(int AWindowHandle) {
    ISession& session = TApp::GetContext().GetSession();
    // Cleared first so nothing from an earlier request or taxpayer is read while the task runs.
    session.SetValue(QString::fromLatin1(SscxHomeDataKey), QString());
    const QString djxh = session.GetCurrentTaxpayer().djxh;
    try {
        TTaskExecutor::Execute(std::make_shared<THomeDataTask>(AWindowHandle, djxh));
    } catch (const ETambException& e) {
        // The client is quitting: nothing to draw any more.
        TDebugUtils::Trace(QStringLiteral("涉税查询首页数据未获取:") + e.Message());
    }
}

// The series covers the twelve calendar months before AToday's month, oldest first: with AToday in
// March, first is March of the previous year and the months run 3, 4, …, 12, 1, 2. Each month
// takes e from the first list entry with that m, or 0; maxValue is the largest e in the whole list
// and stays 0 when the list is empty or every value is negative.
QJsonObject TDataSyncHelper::TwelveMonthSeries(const QJsonArray& AList, const QDate& AToday) {
    double maxValue = 0;
    for (const QJsonValue& v : AList)
        maxValue = std::max(maxValue, v.toObject().value(QStringLiteral("e")).toDouble());
    QJsonArray items;
    const QDate first = QDate(AToday.year(), AToday.month(), 1).addMonths(-12);
    for (int i = 0; i < 12; ++i) {
        const int month = first.addMonths(i).month();
        double amount = 0;
        for (const QJsonValue& v : AList) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("m")).toInt() == month) {
                amount = o.value(QStringLiteral("e")).toDouble();
                break;
            }
        }
        items.append(QJsonObject{{QStringLiteral("m"), month}, {QStringLiteral("e"), amount}});
    }
    return QJsonObject{{QStringLiteral("maxValue"), maxValue}, {QStringLiteral("items"), items}};
}
