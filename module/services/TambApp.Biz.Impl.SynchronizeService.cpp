#include "TambApp.Biz.Impl.SynchronizeService.h"

#include "Tamb.App.h"
#include "Tamb.Data.SessionData.h"
#include "Tamb.Utils.h"
#include "Tamb.Xml.h"
#include "TambApp.Biz.XmlText.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"

#include <QJsonDocument>
#include <QDate>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace {

QString CurrentDjxh() {
    return TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
}

std::shared_ptr<IPersisterProxy> Proxy() {
    return Repository::GetPersisterProxy();
}

// The reply of a taxML service, read from its bytes as received; an empty
// document when the platform has no data. A reply that is not taxML raises
// before anything is written.
TXmlDocument Ask(ITaxRemoteService& ARemote, const QString& AServiceId, const QString& ABody = QString()) {
    return TXmlUtils::TaxMlFromBytes(ARemote.CallServiceBytes(AServiceId, ABody, false));
}

// Remote dates are read by their first 19 characters ("yyyy-MM-dd HH:mm:ss").
TDateTime RemoteDate(const QString& AText) {
    return TStringUtils::StringToDateTime(AText.trimmed().left(19));
}

// A remote date as it is stored. The platform's usual "yyyy-MM-dd HH:mm:ss"
// (with or without fractions of a second) is taken as it is, without a
// round trip through a date value; any other form goes through the host's
// conversion, which gives the same stored text for it.
QVariant StoredDate(const QString& AText) {
    const QStringView t(AText);
    auto digits = [&](qsizetype from, qsizetype n, int& value) {
        value = 0;
        for (qsizetype i = from; i < from + n; ++i) {
            const char16_t c = t[i].unicode();
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, sec;
    bool plain = t.size() >= 19 && t[4] == u'-' && t[7] == u'-' && (t[10] == u' ' || t[10] == u'T') &&
                 t[13] == u':' && t[16] == u':' && digits(0, 4, y) && digits(5, 2, mo) && digits(8, 2, d) &&
                 digits(11, 2, h) && digits(14, 2, mi) && digits(17, 2, sec) && QDate::isValid(y, mo, d) &&
                 h < 24 && mi < 60 && sec < 60;
    if (plain && t.size() > 19) {
        qsizetype i = 19;
        if (t[i] == u'.') {
            ++i;
            const qsizetype start = i;
            while (i < t.size() && t[i].isDigit())
                ++i;
            plain = i > start;
        }
        while (plain && i < t.size())
            plain = t[i++].isSpace();
    }
    if (!plain)
        return QVariant::fromValue(TStringUtils::StringToDateTime(AText));
    QString out = AText.left(19);
    out[10] = QLatin1Char(' ');
    return out;
}

// Replace policy: the taxpayer's rows go and the received ones come in, in
// one transaction. DELETE through the given statement, inserts through the
// entity executor.
template <class T>
void ReplaceRows(TPersister& APersister, const QString& ADeleteSql, const QString& ADjxh,
                 const TObjectListEx<T>& ARows) {
    TTransaction tx(APersister);
    APersister.ExecuteNoneQuery(ADeleteSql, QVariant(ADjxh));
    TEntityExecutor<T>::Create(Proxy())->SaveEntities(ARows);
    tx.Commit();
}

// Rows whose optional children fill the properties of the same name; a
// missing child leaves the property empty.
template <class T>
void CollectOptional(const TXmlNodeList& ANodes, const QString& ADjxh, const QStringList& AChildren,
                     TObjectListEx<T>& ARows) {
    for (const TXmlNode& node : ANodes) {
        auto row = T::CreateInstance();
        row->djxh = ADjxh;
        const TXmlChildTexts texts(node);
        for (const QString& child : AChildren) {
            const QString name = QStringLiteral("x:") + child;
            if (texts.Contains(name))
                row->SetPropertyValue(child, texts.Value(name));
        }
        ARows.Add(std::move(row));
    }
}

// The keys already stored, read once before the writes: a received row is
// new when its key is neither stored nor earlier in the same answer.
template <class T> QSet<QString> StoredKeys(const QString& AKeyProperty, const QString& ADjxh) {
    auto fetcher = TEntityFetcher<T>::Create(Proxy());
    if (!ADjxh.isEmpty())
        fetcher->Eq(QStringLiteral("djxh"), ADjxh);
    QStringList keys;
    fetcher->GetProperty(AKeyProperty, keys);
    return QSet<QString>(keys.begin(), keys.end());
}

// Insert-new policy: the collected rows go in one transaction.
template <class T> void InsertRows(TPersister& APersister, const TObjectListEx<T>& ARows) {
    TTransaction tx(APersister);
    TEntityExecutor<T>::Create(Proxy())->SaveEntities(ARows);
    tx.Commit();
}

} // namespace

ITaxRemoteService& TSynchronizeService::TaxRemoteService() {
    if (!FTaxRemoteService)
        FTaxRemoteService = ServiceLocator::GetService<ITaxRemoteService>();
    return *FTaxRemoteService;
}

ITaxpayerRemoteService& TSynchronizeService::TaxpayerRemoteService() {
    if (!FTaxpayerRemoteService)
        FTaxpayerRemoteService = ServiceLocator::GetService<ITaxpayerRemoteService>();
    return *FTaxpayerRemoteService;
}

bool TSynchronizeService::Throttled(const QString& AKey, const QString& ADjxh) {
    TDateTime next;
    // A missing or unreadable value lets the run proceed.
    if (!TDateTime::TryParse(TPersisterSessionDataUtils::GetValue(AKey, ADjxh), next))
        return false;
    return TDateTime::Now() < next;
}

void TSynchronizeService::SaveNextAllowedTime(const QString& AKey, const QString& ADjxh) {
    TPersisterSessionDataUtils::SaveData(
        AKey, TDateTimeUtils::ToDateTimeString(TDateTime::Now().AddSeconds(60)), ADjxh);
}

// ---------------------------------------------------------------- tax items

void TSynchronizeService::SyncSfzRdxx(std::shared_ptr<IProgressReceiver> ProgressReceiver) {
    FProgressReceiver =
        ProgressReceiver ? std::move(ProgressReceiver) : std::make_shared<TEmptyProgressReceiver>();
    IProgressReceiver& progress = *FProgressReceiver;
    progress.UpdateMessage(QStringLiteral("同步税费种认定信息"));

    const QString djxh = CurrentDjxh();
    const TXmlDocument doc = Ask(TaxRemoteService(), QStringLiteral("SWZJ.HXZG.RD.CXSFZRDXX"));
    // An empty answer is "no data this time", not "no tax items": the
    // registered items stay, as with the other replaced tables.
    if (doc.IsEmpty()) {
        progress.CompleteProgress();
        return;
    }
    const TXmlNodeList nodes = doc.SelectNodes(QStringLiteral("//x:taxML/x:sfzrdxxGrid/x:sfzrdxxGridlb"));

    static const QStringList kChildren = {
        QStringLiteral("djxh"),     QStringLiteral("rdpzuuid"),   QStringLiteral("zfsbz"),
        QStringLiteral("rdzsuuid"), QStringLiteral("zsxmDm"),     QStringLiteral("zspmDm"),
        QStringLiteral("zszmDm"),   QStringLiteral("rdyxqq"),     QStringLiteral("rdyxqz"),
        QStringLiteral("hyDm"),     QStringLiteral("sbqxDm"),     QStringLiteral("nsqxDm"),
        QStringLiteral("slhdwse"),  QStringLiteral("yskmDm"),     QStringLiteral("zsl"),
        QStringLiteral("ysfpblDm"), QStringLiteral("skgkDm"),     QStringLiteral("jkqxDm"),
        QStringLiteral("zsdlfsDm"), QStringLiteral("zgswskfjDm"), QStringLiteral("lrrDm"),
        QStringLiteral("lrrq"),     QStringLiteral("xgrDm"),      QStringLiteral("xgrq"),
        QStringLiteral("sjgsdq"),   QStringLiteral("yxbz")};

    // An item is still valid when its end of validity is not before the
    // last second of today. Dates carry whole seconds; comparing them as
    // whole seconds keeps "today 23:59:59" clear of rounding.
    auto seconds = [](TDateTime v) { return std::llround(v.Value() * 86400.0); };
    const qint64 endOfToday = seconds(TDateTime::Today()) + 86399;
    progress.StartProgress(nodes.Count() + 1);
    TObjectListEx<TTaxpayerTaxItem> items;
    int done = 0;
    for (const TXmlNode& node : nodes) {
        const TXmlChildTexts texts(node);
        const QString rdyxqz = texts.Value(QStringLiteral("x:rdyxqz"));
        progress.UpdateProgress(++done);
        if (!rdyxqz.contains(QLatin1String("9999")) &&
            seconds(TStringUtils::StringToDateTime(rdyxqz)) < endOfToday)
            continue;
        auto item = TTaxpayerTaxItem::CreateInstance();
        for (const QString& child : kChildren)
            item->SetPropertyValue(child, texts.Value(QStringLiteral("x:") + child));
        items.Add(std::move(item));
    }

    TPersister& persister = GetPersister();
    TTransaction tx(persister);
    TEntityExecutor<TTaxpayerTaxItem>::Create(Proxy())->Eq(QStringLiteral("djxh"), djxh)->BatchRemove();
    TEntityExecutor<TTaxpayerTaxItem>::Create(Proxy())->SaveEntities(items);
    tx.Commit();
    progress.UpdateProgress(++done);
    progress.CompleteProgress();
}

void TSynchronizeService::SyncPzhdxx(std::shared_ptr<IProgressReceiver>) {}

void TSynchronizeService::SyncEmployees(const QString&, int, int) {}

// ---------------------------------------------------------------- declarations due, unpaid tax

void TSynchronizeService::SyncShouldDeclareTaxes() {
    const QString djxh = CurrentDjxh();
    const TXmlDocument doc =
        Ask(*ServiceLocator::GetService<ITaxRemoteService>(), QStringLiteral("SWZJ.HXZG.SB.CXNSRYSB"));
    if (doc.IsEmpty())
        return;
    TObjectListEx<TYsbqc> rows;
    CollectOptional(doc.SelectNodes(QStringLiteral("//x:taxML/x:ysbqcGrid/x:ysbqcGridLb")), djxh,
                    {QStringLiteral("zsxmDm"), QStringLiteral("zspmDm"), QStringLiteral("skssqq"),
                     QStringLiteral("skssqz"), QStringLiteral("sbqx"), QStringLiteral("nssbrq")},
                    rows);
    ReplaceRows(GetPersister(), QStringLiteral("DELETE FROM t_ysbqc WHERE djxh=:1 "), djxh, rows);
}

void TSynchronizeService::SyncUnpaidTaxes() {
    const QString djxh = CurrentDjxh();
    const TXmlDocument doc =
        Ask(*ServiceLocator::GetService<ITaxRemoteService>(), QStringLiteral("SWZJ.HXZG.ZS.CXNSRWQJQSFXX"));
    if (doc.IsEmpty())
        return;
    TObjectListEx<TNsrwqjxx> rows;
    CollectOptional(doc.SelectNodes(QStringLiteral("//x:taxML/x:nsrwqjxxGrid/x:nsrwqjxxGridlb")), djxh,
                    {QStringLiteral("yzpzxh"), QStringLiteral("yzpzmxxh"), QStringLiteral("yzpzzlDm"),
                     QStringLiteral("yjse"), QStringLiteral("zsxmDm"), QStringLiteral("zspmDm"),
                     QStringLiteral("skssqq"), QStringLiteral("skssqz"), QStringLiteral("ybtse"),
                     QStringLiteral("nssbrq"), QStringLiteral("sbfsDm"), QStringLiteral("jkqx"),
                     QStringLiteral("zsuuid"), QStringLiteral("znjLrExt"), QStringLiteral("znorJfkorLxExt")},
                    rows);
    ReplaceRows(GetPersister(), QStringLiteral("DELETE FROM t_nsrwqjxx WHERE djxh=:1 "), djxh, rows);
}

// ---------------------------------------------------------------- short messages, notices, risk warnings

void TSynchronizeService::SyncShortMessage() {
    const QString djxh = CurrentDjxh();
    if (Throttled(kLastSyncShortMsgTime, djxh))
        return;
    const QString from = TEntityFetcher<TShortMessage>::Create(Proxy())
                             ->Eq(QStringLiteral("djxh"), djxh)
                             ->Desc(QStringLiteral("SendOn"))
                             ->Limit(1)
                             ->GetProperty(QStringLiteral("SendOn"));
    const QString body = XmlFormat(QStringLiteral("<djxh>%s</djxh><khdxtid>DZSJKHD</khdxtid><qddm>SJD</qddm>"
                                                  "<fbrqq>%s</fbrqq><fbrqz></fbrqz>"),
                                   {djxh, from});
    const TXmlDocument doc = Ask(TaxRemoteService(), QStringLiteral("SWZJ.DZSWJ.XXXT.QUERYXX"), body);
    if (doc.IsEmpty())
        return;
    const TXmlNodeList nodes = doc.SelectNodes(QStringLiteral("//x:taxML/x:XxGrid/x:XxGridlb"));

    QSet<QString> keys = StoredKeys<TShortMessage>(QStringLiteral("Id"), djxh);
    TObjectListEx<TShortMessage> rows;
    for (const TXmlNode& node : nodes) {
        const TXmlChildTexts texts(node);
        const QString key = texts.Value(QStringLiteral("x:xxph"));
        if (keys.contains(key))
            continue;
        keys.insert(key);
        auto m = TShortMessage::CreateInstance();
        m->Id = key;
        m->djxh = djxh;
        m->ydbz = false;
        m->xxlb = texts.Value(QStringLiteral("x:xxlbDm"));
        m->xxxlDm = texts.Value(QStringLiteral("x:xxxlDm"));
        m->xxnr = texts.Value(QStringLiteral("x:xxnr"));
        m->xxbt = texts.Value(QStringLiteral("x:xxbt"));
        m->fsry = texts.Value(QStringLiteral("x:fsry"));
        m->fsjgmc = texts.Value(QStringLiteral("x:fsjgmc"));
        const QString fssj = texts.Value(QStringLiteral("x:fssj"));
        if (!fssj.isEmpty())
            m->SendOn = RemoteDate(fssj);
        rows.Add(std::move(m));
    }
    InsertRows(GetPersister(), rows);
    SaveNextAllowedTime(kLastSyncShortMsgTime, djxh);
}

void TSynchronizeService::SyncNotice() {
    const QString djxh = CurrentDjxh();
    if (Throttled(kLastSyncNoticeTime, djxh))
        return;
    QString from;
    if (auto newest = TEntityFetcher<TNotice>::Create(Proxy())
                          ->Eq(QStringLiteral("djxh"), djxh)
                          ->Desc(QStringLiteral("fbrq"))
                          ->GetOne())
        from = TUtils::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), newest->fbrq);
    const QString body = XmlFormat(QStringLiteral("<djxh>%s</djxh><khdxtid>DZSJKHD</khdxtid><qddm>SJD</qddm>"
                                                  "<fbrqq>%s</fbrqq><fbrqz />"),
                                   {djxh, from});
    const TXmlDocument doc = Ask(TaxRemoteService(), QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX"), body);
    if (doc.IsEmpty())
        return;
    const TXmlNodeList nodes = doc.SelectNodes(QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb"));
    if (nodes.IsEmpty())
        return;

    // A taxpayer's first run brings every notice the platform has (ten
    // thousand and more): the rows go in through prepared positional
    // statements instead of an entity each.
    QSet<QString> keys = StoredKeys<TNotice>(QStringLiteral("tzggid"), djxh);
    std::vector<QVariantList> rows;
    rows.reserve(size_t(nodes.Count()));
    // The six children of a row, read in one walk; the first of a name wins.
    static const QString kNames[] = {QStringLiteral("tzid"), QStringLiteral("tzzy"),  QStringLiteral("cjsj"),
                                     QStringLiteral("tzfl"), QStringLiteral("blqx1"), QStringLiteral("blsj")};
    for (const TXmlNode& node : nodes) {
        QString v[6];
        bool seen[6] = {};
        for (const TXmlNode& child : node.ChildElements()) {
            const QString name = child.LocalName();
            for (int i = 0; i < 6; ++i) {
                if (!seen[i] && name == kNames[i]) {
                    v[i] = child.Text();
                    seen[i] = true;
                    break;
                }
            }
        }
        const QString& key = v[0];
        if (keys.contains(key))
            continue;
        keys.insert(key);
        bool ok = false;
        int blqx1 = v[4].toInt(&ok);
        if (!ok)
            blqx1 = 0;
        rows.push_back(
            {key, djxh, v[1], StoredDate(v[2]), v[3], blqx1, StoredDate(v[5]), QStringLiteral("0")});
    }
    TPersister& persister = GetPersister();
    TTransaction tx(persister);
    // Fifty rows to a statement: one step of the engine instead of fifty.
    constexpr int kBatch = 50;
    auto statement = [](int ARows) {
        QString sql = QStringLiteral(
            "INSERT INTO t_notices (tzggid, djxh, tzzy, fbrq, tzfl, blqx1, blsj, ydbz) VALUES ");
        for (int r = 0; r < ARows; ++r) {
            sql += r ? QStringLiteral(",(") : QStringLiteral("(");
            for (int c = 1; c <= 8; ++c)
                sql += QStringLiteral(":%1%2").arg(r * 8 + c).arg(c < 8 ? QStringLiteral(",")
                                                                        : QStringLiteral(")"));
        }
        return sql;
    };
    const QString full = statement(kBatch);
    QVariantList args;
    args.reserve(kBatch * 8);
    for (size_t i = 0; i < rows.size(); ++i) {
        args += rows[i];
        if (args.size() == kBatch * 8 || i + 1 == rows.size()) {
            persister.ExecuteNoneQuery(args.size() == kBatch * 8 ? full : statement(int(args.size() / 8)),
                                       args);
            args.clear();
        }
    }
    tx.Commit();
    SaveNextAllowedTime(kLastSyncNoticeTime, djxh);
}

void TSynchronizeService::SyncRiskMessage() {
    if (TApp::GetContext().GetSettings().GetValue(QStringLiteral("FXTS_SWITCH")) != QLatin1String("Y"))
        return;
    const QString djxh = CurrentDjxh();
    const QString body = XmlFormat(
        QStringLiteral("<djxh>%s</djxh><nsrsbh></nsrsbh><fxtsdx>02</fxtsdx><fxqbid></fxqbid>"), {djxh});
    const TXmlDocument doc = Ask(*ServiceLocator::GetService<ITaxRemoteService>(),
                                 QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX"), body);
    if (doc.IsEmpty())
        return;
    const TXmlNodeList nodes =
        doc.SelectNodes(QStringLiteral("//x:taxML/x:XXFW00303FxqbGrid/x:XXFW00303FxxxVO"));
    if (nodes.IsEmpty())
        return;

    QSet<QString> keys = StoredKeys<TRiskMessage>(QStringLiteral("fxqbid"), djxh);
    TObjectListEx<TRiskMessage> rows;
    for (const TXmlNode& node : nodes) {
        const TXmlChildTexts texts(node);
        const QString key = texts.Value(QStringLiteral("x:fxqbid"));
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys.insert(key);
        auto r = TRiskMessage::CreateInstance();
        r->fxqbid = key;
        r->fxbt = texts.Value(QStringLiteral("x:xxbt"));
        r->fbsj = texts.Value(QStringLiteral("x:fssj"));
        r->fxnr = texts.Value(QStringLiteral("x:fxnr"));
        r->djxh = djxh;
        r->fsr = texts.Value(QStringLiteral("x:fsr"));
        r->ydbz = QStringLiteral("0");
        rows.Add(std::move(r));
    }
    InsertRows(GetPersister(), rows);
}

// ---------------------------------------------------------------- courseware, FAQ

void TSynchronizeService::SyncCoursewares() {
    QString last = TEntityFetcher<TTaxCourseware>::Create(Proxy())
                       ->Desc(QStringLiteral("updatedate"))
                       ->Limit(1)
                       ->GetProperty(QStringLiteral("updatedate"));
    if (!last.isEmpty())
        last = last.left(19);
    const QString body = XmlFormat(QStringLiteral("<update_date>%s</update_date>"), {last});
    const TXmlDocument doc = Ask(TaxRemoteService(), QStringLiteral("DZSWJ.XXFW.SWXT.DZKJGL"), body);
    if (doc.IsEmpty())
        return;
    const TXmlNodeList nodes = doc.SelectNodes(QStringLiteral("//x:taxML/x:DzkjGridVO/x:DzkjGridlb"));

    QSet<QString> keys = StoredKeys<TTaxCourseware>(QStringLiteral("uuid"), QString());
    TObjectListEx<TTaxCourseware> rows;
    for (const TXmlNode& node : nodes) {
        const TXmlChildTexts texts(node);
        const QString key = texts.Value(QStringLiteral("x:uuid"));
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys.insert(key);
        auto c = TTaxCourseware::CreateInstance();
        c->uuid = key;
        c->kjmc = texts.Value(QStringLiteral("x:kjmc"));
        c->category = texts.Value(QStringLiteral("x:type"));
        c->type = c->category;
        c->description = texts.Value(QStringLiteral("x:description"));
        c->bfUrl = texts.Value(QStringLiteral("x:bfUrl"));
        c->xzUrl = texts.Value(QStringLiteral("x:xzUrl"));
        c->slt = texts.Value(QStringLiteral("x:slt"));
        c->createdate = texts.Value(QStringLiteral("x:createDate"));
        c->updatedate = texts.Value(QStringLiteral("x:updateDate"));
        c->available = texts.Value(QStringLiteral("x:available"));
        rows.Add(std::move(c));
    }
    InsertRows(GetPersister(), rows);
}

void TSynchronizeService::SyncFaq() {
    QString last;
    if (auto newest = TEntityFetcher<TFaqItem>::Create(Proxy())
                          ->Eq(QStringLiteral("available"), QStringLiteral("true"))
                          ->Desc(QStringLiteral("updatedate"))
                          ->GetOne())
        last = newest->updatedate;
    const QString body = XmlFormat(QStringLiteral("<update_date>%s</update_date>"), {last});
    const TXmlDocument doc =
        Ask(TaxRemoteService(), QStringLiteral("SWZJ.DZSWJ.XXFW.ZSK.CJWTGLCXWBJK"), body);
    if (doc.IsEmpty())
        return;
    const TXmlNodeList nodes = doc.SelectNodes(QStringLiteral("//x:taxML/x:CjwtGridVO/x:CjwtGridlb"));

    TPersister& persister = GetPersister();
    TTransaction tx(persister);
    for (const TXmlNode& node : nodes) {
        const TXmlChildTexts texts(node);
        const QString key = texts.Value(QStringLiteral("x:uuid")).trimmed();
        if (key.isEmpty())
            continue;
        std::unique_ptr<TFaqItem> item =
            TEntityFetcher<TFaqItem>::Create(Proxy())->Eq(QStringLiteral("uuid"), key)->GetOne();
        const bool stored = item != nullptr;
        if (!stored) {
            item = TFaqItem::CreateInstance();
            item->uuid = key;
        }
        item->faqTitle = texts.Value(QStringLiteral("x:faqTitle"));
        item->mbtype = texts.Value(QStringLiteral("x:type"));
        item->askdesc = texts.Value(QStringLiteral("x:askDesc"));
        item->answerDesc = texts.Value(QStringLiteral("x:answerDesc"));
        item->createdate = texts.Value(QStringLiteral("x:createDate"));
        item->updatedate = texts.Value(QStringLiteral("x:updateDate"));
        item->available = texts.Value(QStringLiteral("x:available"));
        SaveEntity(*item, stored);
    }
    tx.Commit();
}

// ---------------------------------------------------------------- the taxpayer record

void TSynchronizeService::SyncTaxpayerBasicData(const QString& ATaxpayerId) {
    std::unique_ptr<TTaxpayer> stored =
        TEntityFetcher<TTaxpayer>::Create(Proxy())->Eq(QStringLiteral("djxh"), ATaxpayerId)->GetOne();
    if (!stored)
        return;
    const QString answer = TaxpayerRemoteService().FetchTaxpayerById(ATaxpayerId);
    QJsonParseError pe;
    const QJsonDocument json = QJsonDocument::fromJson(answer.toUtf8(), &pe);
    if (pe.error != QJsonParseError::NoError || !json.isObject())
        return;
    const QJsonObject o = json.object();
    if (o.contains(QStringLiteral("error")))
        ThrowBizException(o.value(QStringLiteral("error")).toString());
    // The record key stays what it is, whatever the answer carries, so the
    // update reaches the stored row.
    const QString id = stored->Id;
    TAssembler::FillEntityByJSONObject(*stored, o);
    stored->Id = id;
    stored->zgswskfjDm = o.value(QStringLiteral("zgswskfjDm")).toString();
    SaveEntity(*stored, true);
}

void TSynchronizeService::SyncTaxpayerBasicDataGS() {
    const QString djxh = CurrentDjxh();
    std::unique_ptr<TTaxpayer> tp =
        TEntityFetcher<TTaxpayer>::Create(Proxy())->Eq(QStringLiteral("djxh"), djxh)->GetOne();
    const TTaxpayer none;
    const TTaxpayer& t = tp ? *tp : none;
    const QString body =
        XmlFormat(QStringLiteral("<ssdabh>%s</ssdabh><kzztdjlxDm>%s</kzztdjlxDm><swjgDm>%s</swjgDm>"),
                  {t.ssdabh, t.kzztdjlxDm, t.swjgDm});
    const TXmlDocument doc =
        Ask(TaxRemoteService(), QStringLiteral("DZSWJ.ZHGLXT.ZXBS.QUERYDFJGNSRXX"), body);
    if (doc.IsEmpty())
        return;
    const TXmlNode node = doc.SelectNodes(QStringLiteral("//x:taxML/x:DJdfjgnsrxxVO")).First();
    if (node.IsNull())
        return;
    ISession& session = TApp::GetContext().GetSession();
    session.SetValue(QStringLiteral("NSRXX_DJXH_GS"), TXmlUtils::CNT(node, QStringLiteral("x:djxh")));
    session.SetValue(QStringLiteral("NSRXX_ZGSWJGDM_GS"), TXmlUtils::CNT(node, QStringLiteral("x:zgswjgDm")));
}
