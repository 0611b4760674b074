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
#include <QScopeGuard>
#include <QSet>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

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

// The row list of a taxML reply, read as a stream without building the
// document; false when the platform has no data. A reply that is not taxML
// raises, possibly after some rows: callers write only once this returned.
bool ReadRows(ITaxRemoteService& ARemote, const QString& AServiceId, const QString& ABody,
              const QString& ARowPath, const std::function<void(const TXmlRow&)>& AOnRow) {
    return TXmlUtils::ReadTaxMlRows(ARemote.CallServiceBytes(AServiceId, ABody, false), ARowPath, AOnRow);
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
void CollectOptional(const TXmlRow& ARow, const QString& ADjxh, const QStringList& AChildren,
                     TObjectListEx<T>& ARows) {
    auto row = T::CreateInstance();
    row->djxh = ADjxh;
    for (const QString& child : AChildren) {
        const int i = ARow.IndexOf(child);
        if (i >= 0)
            row->SetPropertyValue(child, ARow.Text(i));
    }
    ARows.Add(std::move(row));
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

// The values of the rows of one multi-row INSERT, gathered until it is
// full. Texts stay UTF-8, back to back in one buffer.
class TNoticeBatch {
public:
    static constexpr int kColumns = 8;
    int Rows() const { return int(FCells.size()) / kColumns; }
    void AddText(QByteArrayView AText) {
        FCells.push_back({TCell::Text, FText.size(), AText.size(), QVariant()});
        FText.append(AText.data(), AText.size());
    }
    void AddValue(QVariant AValue) { FCells.push_back({TCell::Other, 0, 0, std::move(AValue)}); }
    // A remote date as it is stored (see StoredDate): the usual plain form
    // is cut to its seconds as it is; anything else goes through StoredDate.
    void AddDate(QByteArrayView AText) {
        if (PlainDate(AText)) {
            const qsizetype at = FText.size();
            FText.append(AText.data(), 19);
            FText[at + 10] = ' ';
            FCells.push_back({TCell::Text, at, 19, QVariant()});
        } else {
            AddValue(StoredDate(QString::fromUtf8(AText.data(), AText.size())));
        }
    }
    void BindTo(TRowWriter& AWriter) const {
        for (size_t i = 0; i < FCells.size(); ++i) {
            const TCell& c = FCells[i];
            if (c.Kind == TCell::Text)
                AWriter.BindText(int(i) + 1, QByteArrayView(FText.constData() + c.At, c.Length));
            else
                AWriter.Bind(int(i) + 1, c.Value);
        }
    }

private:
    // The ASCII texts StoredDate takes as they are; anything else (other
    // digits or spaces included) is left to it.
    static bool PlainDate(QByteArrayView t) {
        auto digits = [&](qsizetype from, qsizetype n, int& value) {
            value = 0;
            for (qsizetype i = from; i < from + n; ++i) {
                if (t[i] < '0' || t[i] > '9')
                    return false;
                value = value * 10 + (t[i] - '0');
            }
            return true;
        };
        int y, mo, d, h, mi, sec;
        if (t.size() < 19 || t[4] != '-' || t[7] != '-' || (t[10] != ' ' && t[10] != 'T') || t[13] != ':' ||
            t[16] != ':' || !digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) ||
            !digits(14, 2, mi) || !digits(17, 2, sec) || !QDate::isValid(y, mo, d) || h >= 24 || mi >= 60 ||
            sec >= 60)
            return false;
        qsizetype i = 19;
        if (i < t.size() && t[i] == '.') {
            const qsizetype start = ++i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9')
                ++i;
            if (i == start)
                return false;
        }
        for (; i < t.size(); ++i)
            if (t[i] != ' ' && (t[i] < '\t' || t[i] > '\r'))
                return false;
        return true;
    }

    struct TCell {
        enum { Text, Other } Kind;
        qsizetype At, Length;
        QVariant Value;
    };
    std::vector<TCell> FCells;
    QByteArray FText;
};

// Full batches handed from the thread that reads a reply to the one that
// writes them. The reader waits while a few are queued; a writer that fails
// closes the queue, and the reader stops at its next batch.
class TBatchQueue {
public:
    struct TClosed {};

    // Raises TClosed once the writer gave up.
    void Push(TNoticeBatch&& ABatch) {
        std::unique_lock<std::mutex> lock(FMutex);
        FSpace.wait(lock, [&] { return FQueued.size() < kMaxQueued || FClosed; });
        if (FClosed)
            throw TClosed();
        FQueued.push_back(std::move(ABatch));
        FReady.notify_one();
    }
    // False once the reader finished and everything was taken.
    bool Pop(TNoticeBatch& ABatch) {
        std::unique_lock<std::mutex> lock(FMutex);
        FReady.wait(lock, [&] { return !FQueued.empty() || FFinished; });
        if (FQueued.empty())
            return false;
        ABatch = std::move(FQueued.front());
        FQueued.pop_front();
        FSpace.notify_one();
        return true;
    }
    void Finish() {
        std::lock_guard<std::mutex> lock(FMutex);
        FFinished = true;
        FReady.notify_all();
    }
    void Close() {
        std::lock_guard<std::mutex> lock(FMutex);
        FClosed = true;
        FSpace.notify_all();
    }

private:
    static constexpr size_t kMaxQueued = 8;
    std::mutex FMutex;
    std::condition_variable FReady, FSpace;
    std::deque<TNoticeBatch> FQueued;
    bool FFinished = false;
    bool FClosed = false;
};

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
    std::vector<TXmlRow> nodes;
    // An empty answer is "no data this time", not "no tax items": the
    // registered items stay, as with the other replaced tables.
    if (!ReadRows(TaxRemoteService(), QStringLiteral("SWZJ.HXZG.RD.CXSFZRDXX"), QString(),
                  QStringLiteral("//x:taxML/x:sfzrdxxGrid/x:sfzrdxxGridlb"),
                  [&](const TXmlRow& row) { nodes.push_back(row); })) {
        progress.CompleteProgress();
        return;
    }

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
    progress.StartProgress(double(nodes.size()) + 1);
    TObjectListEx<TTaxpayerTaxItem> items;
    int done = 0;
    for (const TXmlRow& texts : nodes) {
        const QString rdyxqz = texts.Value(u"rdyxqz");
        progress.UpdateProgress(++done);
        if (!rdyxqz.contains(QLatin1String("9999")) &&
            seconds(TStringUtils::StringToDateTime(rdyxqz)) < endOfToday)
            continue;
        auto item = TTaxpayerTaxItem::CreateInstance();
        for (const QString& child : kChildren)
            item->SetPropertyValue(child, texts.Value(child));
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
    static const QStringList kChildren = {QStringLiteral("zsxmDm"), QStringLiteral("zspmDm"),
                                          QStringLiteral("skssqq"), QStringLiteral("skssqz"),
                                          QStringLiteral("sbqx"),   QStringLiteral("nssbrq")};
    TObjectListEx<TYsbqc> rows;
    if (!ReadRows(*ServiceLocator::GetService<ITaxRemoteService>(), QStringLiteral("SWZJ.HXZG.SB.CXNSRYSB"),
                  QString(), QStringLiteral("//x:taxML/x:ysbqcGrid/x:ysbqcGridLb"),
                  [&](const TXmlRow& row) { CollectOptional(row, djxh, kChildren, rows); }))
        return;
    ReplaceRows(GetPersister(), QStringLiteral("DELETE FROM t_ysbqc WHERE djxh=:1 "), djxh, rows);
}

void TSynchronizeService::SyncUnpaidTaxes() {
    const QString djxh = CurrentDjxh();
    static const QStringList kChildren = {
        QStringLiteral("yzpzxh"), QStringLiteral("yzpzmxxh"), QStringLiteral("yzpzzlDm"),
        QStringLiteral("yjse"),   QStringLiteral("zsxmDm"),   QStringLiteral("zspmDm"),
        QStringLiteral("skssqq"), QStringLiteral("skssqz"),   QStringLiteral("ybtse"),
        QStringLiteral("nssbrq"), QStringLiteral("sbfsDm"),   QStringLiteral("jkqx"),
        QStringLiteral("zsuuid"), QStringLiteral("znjLrExt"), QStringLiteral("znorJfkorLxExt")};
    TObjectListEx<TNsrwqjxx> rows;
    if (!ReadRows(*ServiceLocator::GetService<ITaxRemoteService>(),
                  QStringLiteral("SWZJ.HXZG.ZS.CXNSRWQJQSFXX"), QString(),
                  QStringLiteral("//x:taxML/x:nsrwqjxxGrid/x:nsrwqjxxGridlb"),
                  [&](const TXmlRow& row) { CollectOptional(row, djxh, kChildren, rows); }))
        return;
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
    QSet<QString> keys = StoredKeys<TShortMessage>(QStringLiteral("Id"), djxh);
    TObjectListEx<TShortMessage> rows;
    const bool answered =
        ReadRows(TaxRemoteService(), QStringLiteral("SWZJ.DZSWJ.XXXT.QUERYXX"), body,
                 QStringLiteral("//x:taxML/x:XxGrid/x:XxGridlb"), [&](const TXmlRow& texts) {
                     const QString key = texts.Value(u"xxph");
                     if (keys.contains(key))
                         return;
                     keys.insert(key);
                     auto m = TShortMessage::CreateInstance();
                     m->Id = key;
                     m->djxh = djxh;
                     m->ydbz = false;
                     m->xxlb = texts.Value(u"xxlbDm");
                     m->xxxlDm = texts.Value(u"xxxlDm");
                     m->xxnr = texts.Value(u"xxnr");
                     m->xxbt = texts.Value(u"xxbt");
                     m->fsry = texts.Value(u"fsry");
                     m->fsjgmc = texts.Value(u"fsjgmc");
                     const QString fssj = texts.Value(u"fssj");
                     if (!fssj.isEmpty())
                         m->SendOn = RemoteDate(fssj);
                     rows.Add(std::move(m));
                 });
    if (!answered)
        return;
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
    // A taxpayer's first run brings every notice the platform has (ten
    // thousand and more): the rows go in through prepared positional
    // statements instead of an entity each, their texts bound as the reply
    // carries them (UTF-8), while the reply is read. The transaction spans
    // the reading: a reply that turns out broken writes nothing.
    QSet<QString> keys = StoredKeys<TNotice>(QStringLiteral("tzggid"), djxh);
    const QByteArray reply =
        TaxRemoteService().CallServiceBytes(QStringLiteral("SWZJ.DZSWJ.TZGG.QUERYTZGGXX"), body, false);
    if (reply.trimmed().isEmpty())
        return;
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
    // The reply is read on a thread of its own while this one writes the
    // rows it gave, so writing never waits for the reading (about a fifth
    // of a first run). Only this thread touches the database.
    const QByteArray djxhText = djxh.toUtf8();
    TBatchQueue queue;
    int received = 0;
    std::exception_ptr readFailure;
    std::thread reader([&] {
        try {
            TNoticeBatch batch;
            TXmlUtils::ReadTaxMlRows(reply, QStringLiteral("//x:taxML/x:TzggGrid/x:TzggGridlb"),
                                     [&](const TXmlRow& row) {
                                         ++received;
                                         const int id = row.IndexOf(u"tzid");
                                         const QString key = id < 0 ? QString() : row.Text(id);
                                         if (keys.contains(key))
                                             return;
                                         keys.insert(key);
                                         bool ok = false;
                                         int blqx1 = row.Value(u"blqx1").toInt(&ok);
                                         if (!ok)
                                             blqx1 = 0;
                                         batch.AddText(id < 0 ? QByteArrayView() : row.Utf8(id));
                                         batch.AddText(djxhText);
                                         batch.AddText(row.Utf8(row.IndexOf(u"tzzy")));
                                         batch.AddDate(row.Utf8(row.IndexOf(u"cjsj")));
                                         batch.AddText(row.Utf8(row.IndexOf(u"tzfl")));
                                         batch.AddValue(blqx1);
                                         batch.AddDate(row.Utf8(row.IndexOf(u"blsj")));
                                         batch.AddText("0");
                                         if (batch.Rows() == kBatch)
                                             queue.Push(std::exchange(batch, TNoticeBatch()));
                                     });
            if (batch.Rows() > 0)
                queue.Push(std::move(batch));
        } catch (const TBatchQueue::TClosed&) {
            // The writer failed and says why.
        } catch (...) {
            readFailure = std::current_exception();
        }
        queue.Finish();
    });
    auto stopReader = qScopeGuard([&] {
        queue.Close();
        reader.join();
    });

    TPersister& persister = GetPersister();
    TTransaction tx(persister);
    TRowWriter full(persister, statement(kBatch));
    for (TNoticeBatch batch; queue.Pop(batch);) {
        if (batch.Rows() == kBatch) {
            batch.BindTo(full);
            full.Run();
        } else {
            TRowWriter tail(persister, statement(batch.Rows()));
            batch.BindTo(tail);
            tail.Run();
        }
    }
    stopReader.dismiss();
    reader.join();
    // A reply that turned out broken writes nothing: the transaction
    // ends without a commit.
    if (readFailure)
        std::rethrow_exception(readFailure);
    if (received == 0)
        return;
    tx.Commit();
    SaveNextAllowedTime(kLastSyncNoticeTime, djxh);
}

void TSynchronizeService::SyncRiskMessage() {
    if (TApp::GetContext().GetSettings().GetValue(QStringLiteral("FXTS_SWITCH")) != QLatin1String("Y"))
        return;
    const QString djxh = CurrentDjxh();
    const QString body = XmlFormat(
        QStringLiteral("<djxh>%s</djxh><nsrsbh></nsrsbh><fxtsdx>02</fxtsdx><fxqbid></fxqbid>"), {djxh});
    QSet<QString> keys = StoredKeys<TRiskMessage>(QStringLiteral("fxqbid"), djxh);
    TObjectListEx<TRiskMessage> rows;
    int received = 0;
    const bool answered = ReadRows(*ServiceLocator::GetService<ITaxRemoteService>(),
                                   QStringLiteral("DZSWJ.ZHGLXT.XXFW.WDXX.QUERYFXQBXX"), body,
                                   QStringLiteral("//x:taxML/x:XXFW00303FxqbGrid/x:XXFW00303FxxxVO"),
                                   [&](const TXmlRow& texts) {
                                       ++received;
                                       const QString key = texts.Value(u"fxqbid");
                                       if (key.isEmpty() || keys.contains(key))
                                           return;
                                       keys.insert(key);
                                       auto r = TRiskMessage::CreateInstance();
                                       r->fxqbid = key;
                                       r->fxbt = texts.Value(u"xxbt");
                                       r->fbsj = texts.Value(u"fssj");
                                       r->fxnr = texts.Value(u"fxnr");
                                       r->djxh = djxh;
                                       r->fsr = texts.Value(u"fsr");
                                       r->ydbz = QStringLiteral("0");
                                       rows.Add(std::move(r));
                                   });
    if (!answered || received == 0)
        return;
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
    QSet<QString> keys = StoredKeys<TTaxCourseware>(QStringLiteral("uuid"), QString());
    TObjectListEx<TTaxCourseware> rows;
    const bool answered =
        ReadRows(TaxRemoteService(), QStringLiteral("DZSWJ.XXFW.SWXT.DZKJGL"), body,
                 QStringLiteral("//x:taxML/x:DzkjGridVO/x:DzkjGridlb"), [&](const TXmlRow& texts) {
                     const QString key = texts.Value(u"uuid");
                     if (key.isEmpty() || keys.contains(key))
                         return;
                     keys.insert(key);
                     auto c = TTaxCourseware::CreateInstance();
                     c->uuid = key;
                     c->kjmc = texts.Value(u"kjmc");
                     c->category = texts.Value(u"type");
                     c->type = c->category;
                     c->description = texts.Value(u"description");
                     c->bfUrl = texts.Value(u"bfUrl");
                     c->xzUrl = texts.Value(u"xzUrl");
                     c->slt = texts.Value(u"slt");
                     c->createdate = texts.Value(u"createDate");
                     c->updatedate = texts.Value(u"updateDate");
                     c->available = texts.Value(u"available");
                     rows.Add(std::move(c));
                 });
    if (!answered)
        return;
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
    std::vector<TXmlRow> nodes;
    if (!ReadRows(TaxRemoteService(), QStringLiteral("SWZJ.DZSWJ.XXFW.ZSK.CJWTGLCXWBJK"), body,
                  QStringLiteral("//x:taxML/x:CjwtGridVO/x:CjwtGridlb"),
                  [&](const TXmlRow& row) { nodes.push_back(row); }))
        return;

    TPersister& persister = GetPersister();
    TTransaction tx(persister);
    for (const TXmlRow& texts : nodes) {
        const QString key = texts.Value(u"uuid").trimmed();
        if (key.isEmpty())
            continue;
        std::unique_ptr<TFaqItem> item =
            TEntityFetcher<TFaqItem>::Create(Proxy())->Eq(QStringLiteral("uuid"), key)->GetOne();
        const bool stored = item != nullptr;
        if (!stored) {
            item = TFaqItem::CreateInstance();
            item->uuid = key;
        }
        item->faqTitle = texts.Value(u"faqTitle");
        item->mbtype = texts.Value(u"type");
        item->askdesc = texts.Value(u"askDesc");
        item->answerDesc = texts.Value(u"answerDesc");
        item->createdate = texts.Value(u"createDate");
        item->updatedate = texts.Value(u"updateDate");
        item->available = texts.Value(u"available");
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
