/*
 * Serves the page's "misc" actions over the local entity store, the session and the tax-authority
 * services. Queries build a fetcher on the repository's persister proxy, filter and sort rows, and
 * turn them into JSON text, with the session deciding which taxpayer is current. Longer work goes
 * to a task. SubmitWork wraps a void work in TFunctionViewTask, and TJsonViewTask completes with a
 * JSON object, mapping ETambException to an error object. Synchronization reports progress through
 * TViewProgressReceiver to the same view handle that later gets "complete".
 */
#include "TambApp.App.MiscActions.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Dicts.h"
#include "Tamb.Data.Entity.h"
#include "Tamb.Log.h"
#include "Tamb.Module.h"
#include "Tamb.Utils.h"
#include "TambApp.Biz.Intf.MiscService.h"
#include "TambApp.Biz.Intf.TaxpayerService.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Frame.Contract.h"
#include "TambApp.UI.Calculators.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using TambFrame::ToJson;

const QString kMasterGroup = QStringLiteral("000000");
const QString kDefaultTaxDays = QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");


// Each call makes a fresh fetcher, and each query chain starts from the repository's persister
// proxy.
template <class T> typename IEntityFetcher<T>::Ptr Fetcher() {
    return TEntityFetcher<T>::Create(Repository::GetPersisterProxy());
}

ISession& Session() {
    return TApp::GetContext().GetSession();
}

// A member of the tax authority's answer as text, also when it came as a number.
QString MemberText(const QJsonObject& AObject, const QString& AName) {
    // A djxh sent as the number 12345678901 gives "12345678901" rather than QString::number's
    // "1.23457e+10". A member that is neither a number nor a string gives an empty text.
    const QJsonValue v = AObject.value(AName);
    if (v.isDouble())
        return QString::number(v.toInteger());
    return v.toString();
}

QString DictText(const char* ADict, const QString& ACode) {
    return TDicts::GetItemText(QString::fromLatin1(ADict), ACode);
}

// One tax item as the page shows it.
QJsonObject TaxItemObject(const TTaxpayerTaxItem& AItem) {
    // zfsbz "0" marks a main tax and any other value a surtax; GetTaxItems splits its groups by
    // the same test.
    const bool master = AItem.zfsbz == QLatin1String("0");
    TDateTime entered;
    // An unparsable entry date leaves rdrq empty rather than failing the item.
    const QString rdrq =
        TDateTime::TryParse(AItem.lrrq, entered) ? TDateTimeUtils::ToDateString(entered) : QString();
    QJsonObject o;
    o.insert(QStringLiteral("id"), AItem.rdpzuuid);
    o.insert(QStringLiteral("isMaster"), master);
    o.insert(QStringLiteral("zfsbz"), master ? QStringLiteral("主税") : QStringLiteral("附税"));
    o.insert(QStringLiteral("zsxmDm"), AItem.zsxmDm);
    // Codes go through the common dictionaries so the page shows names; zsxmDm and zszmDm are also
    // kept as codes.
    o.insert(QStringLiteral("zsxmMc"), DictText("dm_gy_zsxm", AItem.zsxmDm));
    o.insert(QStringLiteral("zspmMc"), DictText("dm_gy_zspm", AItem.zspmDm));
    o.insert(QStringLiteral("masterId"), AItem.rdzsuuid);
    o.insert(QStringLiteral("zszmDm"), AItem.zszmDm);
    o.insert(QStringLiteral("rdyxqq"), AItem.rdyxqq);
    o.insert(QStringLiteral("rdyxqz"), AItem.rdyxqz);
    o.insert(QStringLiteral("rdrq"), rdrq);
    o.insert(QStringLiteral("sldwse"), AItem.slhdwse);
    o.insert(QStringLiteral("nsqxMc"), DictText("dm_gy_nsqx", AItem.nsqxDm));
    o.insert(QStringLiteral("sbqxMc"), DictText("dm_gy_sbqx", AItem.sbqxDm));
    o.insert(QStringLiteral("jkqxMc"), DictText("dm_gy_jkqx", AItem.jkqxDm));
    o.insert(QStringLiteral("hymc"), DictText("dm_gy_hy", AItem.hyDm));
    o.insert(QStringLiteral("zsdlfsMc"), DictText("dm_gy_zsdlfs", AItem.zsdlfsDm));
    return o;
}

// AArgs are passed through to Submit; the work itself captures its inputs.
QVariant SubmitWork(int AViewHandle, TFunctionViewTask::Work AWork, const QVariantList& AArgs = {}) {
    return TambFrame::Submit(std::make_shared<TFunctionViewTask>(AViewHandle, std::move(AWork), nullptr),
                             AArgs);
}

// A task whose "complete" carries a JSON object: the work's object, or the
// one made from the message of a failure of the common exception class.
class TJsonViewTask final : public ITask {
public:
    using Work = std::function<QJsonObject()>;
    using OnError = std::function<QJsonObject(const QString&)>;
    TJsonViewTask(int AViewHandle, Work AWork, OnError AOnError)
        : FViewHandle(AViewHandle), FWork(std::move(AWork)), FOnError(std::move(AOnError)) {}
    // Only ETambException is turned into FOnError's object. The object is serialized before
    // Complete, so the page receives text.
    void Execute(const QVariantList&) override {
        QJsonObject result;
        try {
            result = FWork();
        } catch (const ETambException& e) {
            result = FOnError(e.Message());
        }
        TambFrame::Complete(FViewHandle, ToJson(result));
    }

private:
    int FViewHandle;
    Work FWork;
    OnError FOnError;
};

// Settings whose name says they hold a password, PIN or secret.
bool IsSecretSetting(const QString& AKey) {
    // Matching is by "_"-separated words after trimming and upper-casing. "db_password" and
    // "SMTP_PWD" are secret, and so is "CLIENT_SECRETS" because SECRET may be a substring.
    // "PINCODE" is not secret, since PIN and PWD must be whole words.
    const QStringList words = AKey.trimmed().toUpper().split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (const QString& w : words)
        if (w.contains(QLatin1String("PASSWORD")) || w.contains(QLatin1String("SECRET")) ||
            w == QLatin1String("PIN") || w == QLatin1String("PWD"))
            return true;
    return false;
}

} // namespace

// Each receiver call becomes the page call progress(kind, value), and the kind names the step.
void TViewProgressReceiver::UpdateMessage(const QString& AMessage) {
    TSciterUtils::InvokeViewMethod(FViewHandle, kProgress, {QStringLiteral("message"), AMessage});
}

void TViewProgressReceiver::StartProgress(double AMaxValue) {
    TSciterUtils::InvokeViewMethod(FViewHandle, kProgress, {QStringLiteral("start"), AMaxValue});
}

void TViewProgressReceiver::CompleteProgress() {
    // The "complete" kind carries an empty text so the call still has two arguments.
    TSciterUtils::InvokeViewMethod(FViewHandle, kProgress, {QStringLiteral("complete"), QString()});
}

void TViewProgressReceiver::UpdateProgress(double AWorkCount) {
    TSciterUtils::InvokeViewMethod(FViewHandle, kProgress, {QStringLiteral("update"), AWorkCount});
}

// ---- taxpayers ------------------------------------------------------------

QVariant TMiscWebActions::StartImportTaxpayerTask(int AViewHandle, const QString& ATaxpayerNo,
                                                  const QString& AWebUserName,
                                                  const QString& AWebUserPassword) {
    // The service's fields nsrmc, djxh and nsrsbh are renamed for the page, and numbers among them
    // are turned into text by MemberText.
    auto task = std::make_shared<TJsonViewTask>(
        AViewHandle,
        [ATaxpayerNo, AWebUserName, AWebUserPassword] {
            const QJsonObject answer = ServiceLocator::GetService<ITaxpayerService>()->ImportTaxpayer(
                ATaxpayerNo, AWebUserName, AWebUserPassword);
            return QJsonObject{{QStringLiteral("taxpayerName"), MemberText(answer, QStringLiteral("nsrmc"))},
                               {QStringLiteral("taxpayerId"), MemberText(answer, QStringLiteral("djxh"))},
                               {QStringLiteral("taxpayerNo"), MemberText(answer, QStringLiteral("nsrsbh"))}};
        },
        [](const QString& AMessage) {
            return QJsonObject{{QStringLiteral("error"), AMessage}};
        });
    // The inputs go both into the closure and into Submit's argument list.
    return TambFrame::Submit(task, {AViewHandle, ATaxpayerNo, AWebUserName, AWebUserPassword});
}

QVariant TMiscWebActions::ModifyWebUserNameAndPassword(int AViewHandle, const QString& ATaxpayerId,
                                                       const QString& AWebUserName,
                                                       const QString& APassword) {
    return SubmitWork(AViewHandle, [ATaxpayerId, AWebUserName, APassword] {
        ServiceLocator::GetService<ITaxpayerService>()->ModifyWebUserNameAndPassword(ATaxpayerId,
                                                                                     AWebUserName, APassword);
    });
}

QVariant TMiscWebActions::GetTaxpayers() {
    QString result = TambFrame::kEmptyArray;
    // The session's current djxh marks one row as current. Disabled records are left out, and rows
    // come sorted by Nsrmc.
    const QString current = Session().GetCurrentTaxpayer().djxh;
    TObjectListEx<TTaxpayer> rows;
    Fetcher<TTaxpayer>()->Eq(QStringLiteral("Enabled"), true)->Asc(QStringLiteral("Nsrmc"))->List(rows);
    QJsonArray items;
    for (int i = 0; i < rows.Count(); ++i) {
        const TTaxpayer* t = rows[i];
        items.append(QJsonObject{{QStringLiteral("no"), t->nsrsbh},
                                 {QStringLiteral("id"), t->djxh},
                                 {QStringLiteral("name"), t->nsrmc},
                                 {QStringLiteral("address"), t->address},
                                 {QStringLiteral("current"), t->djxh == current}});
    }
    result = ToJson(items);
    return result;
}

QVariant TMiscWebActions::GetUsers() {
    QString result = TambFrame::kEmptyArray;
    const QString current = Session().GetCurrentUser().Id;
    TObjectListEx<TUser> rows;
    // Unlike the taxpayer list, users are not filtered by any enabled flag.
    Fetcher<TUser>()->Asc(QStringLiteral("Name"))->List(rows);
    QJsonArray items;
    for (int i = 0; i < rows.Count(); ++i) {
        const TUser* u = rows[i];
        items.append(QJsonObject{{QStringLiteral("id"), u->Id},
                                 {QStringLiteral("loginId"), u->LoginId},
                                 {QStringLiteral("name"), u->Name},
                                 {QStringLiteral("current"), u->Id == current}});
    }
    result = ToJson(items);
    return result;
}

QVariant TMiscWebActions::GetTaxpayerDetail(const QString& AId) {
    QString result = TambFrame::kEmptyObject;
    std::unique_ptr<TTaxpayer> t = Fetcher<TTaxpayer>()->GetById(AId);
    if (!t)
        return result;
    QJsonObject detail;
    // The third argument lists, comma-separated, the fields left out of the object.
    TAssembler::FillJSONObjectByEntity(detail, *t, QStringLiteral("SecurityPassword,SecurityKey"));
    result = ToJson(detail);
    return result;
}

void TMiscWebActions::SwitchTaxpayer(int AViewHandle, const QString& ATaxpayerId,
                                     const QString& ARemotePassword) {
    TambFrame::CloseMe(AViewHandle);
    TApp::GetContext().GetShell().SwitchTaxpayer(ATaxpayerId, ARemotePassword);
}

QVariant TMiscWebActions::SwitchTaxpayerRequirePassword() {
    return Session().GetValue(QStringLiteral("switchTaxpayerRequirePassword")).toString() ==
           QLatin1String("Y");
}

// Disabling hides the taxpayer from GetTaxpayers while its stored record stays.
QVariant TMiscWebActions::RemoveTaxpayer(const QString& ATaxpayerId) {
    bool result = true;
    try {
        std::unique_ptr<TTaxpayer> t = Fetcher<TTaxpayer>()->GetById(ATaxpayerId);
        if (!t)
            throw ETambException(QStringLiteral("纳税人[%1]不存在").arg(ATaxpayerId));
        t->Enabled = false;
        Repository::SaveEntity(*t, true);
    } catch (const std::exception& e) {
        result = false;
        const auto* tamb = dynamic_cast<const ETambException*>(&e);
        TDebugUtils::TraceAndLog(QStringLiteral("删除企业失败,") +
                                 (tamb ? tamb->Message() : QString::fromLocal8Bit(e.what())));
    }
    return result;
}

// ---- tax items and days ---------------------------------------------------

QVariant TMiscWebActions::GetTaxDays(int AMonth) {
    QString result = kDefaultTaxDays;
    // Looks up the row for AMonth of the current calendar year. When there is no row, the default
    // days 1 to 15 stay; AMonth is used as given, so 13 also gets the default.
    std::unique_ptr<TTaxCollectionDay> day = Fetcher<TTaxCollectionDay>()
                                                 ->Eq(QStringLiteral("Year"), QDate::currentDate().year())
                                                 ->Eq(QStringLiteral("Month"), AMonth)
                                                 ->GetOne();
    if (day)
        result = day->Days;
    return result;
}

QVariant TMiscWebActions::GetTaxItems(const QString& /*ASearchKey*/) {
    QString result = TambFrame::kEmptyArray;
    TObjectListEx<TTaxpayerTaxItem> rows;
    Fetcher<TTaxpayerTaxItem>()
        ->Eq(QStringLiteral("yxbz"), QStringLiteral("Y"))
        ->Eq(QStringLiteral("djxh"), Session().GetCurrentTaxpayer().djxh)
        ->Asc(QStringLiteral("Zsxmdm"))
        ->Asc(QStringLiteral("Zspmdm"))
        ->List(rows);

    // Groups in the order they are made; the lookup points into the list.
    QList<QJsonObject> groups;
    // The lookup stores indexes rather than references, since appending to groups can move its
    // elements.
    QHash<QString, qsizetype> lookup;
    for (int i = 0; i < rows.Count(); ++i) {
        const TTaxpayerTaxItem* item = rows[i];
        // Only main items start groups, and a repeated rdpzuuid is skipped, so each main tax
        // appears once.
        if (item->zfsbz != QLatin1String("0") || lookup.contains(item->rdpzuuid))
            continue;
        QJsonObject o = TaxItemObject(*item);
        o.insert(QStringLiteral("items"), QJsonArray());
        lookup.insert(item->rdpzuuid, groups.size());
        groups.append(o);
    }
    // A surtax goes under its main tax. One whose main tax is not among the
    // valid items opens a group "000000" of its own: the group is kept under
    // "000000", not under the main tax it names, so the next such surtax does
    // not find it.
    for (int i = 0; i < rows.Count(); ++i) {
        const TTaxpayerTaxItem* item = rows[i];
        if (item->zfsbz == QLatin1String("0"))
            continue;
        // A surtax's rdzsuuid is matched against the mains' rdpzuuid keys.
        qsizetype at = lookup.value(item->rdzsuuid, -1);
        if (at < 0) {
            QJsonObject group{{QStringLiteral("items"), QJsonArray()}};
            group.insert(QStringLiteral("rdzsuuid"), kMasterGroup);
            at = groups.size();
            lookup.insert(kMasterGroup, at);
            groups.append(group);
        }
        // QJsonObject values are copies, so the items array is read, extended and written back
        // into the group.
        QJsonArray items = groups[at].value(QStringLiteral("items")).toArray();
        items.append(TaxItemObject(*item));
        groups[at].insert(QStringLiteral("items"), items);
    }

    QJsonArray out;
    for (const QJsonObject& g : groups)
        out.append(g);
    result = ToJson(out);
    return result;
}

QVariant TMiscWebActions::SyncTaxItems(int ALoadingBoxViewHandle) {
    return SubmitWork(ALoadingBoxViewHandle, [ALoadingBoxViewHandle] {
        // The receiver uses the same handle as the task, so progress and the final "complete"
        // reach the same loading box.
        ServiceLocator::GetService<ISynchronizeService>()->SyncSfzRdxx(
            std::make_shared<TViewProgressReceiver>(ALoadingBoxViewHandle));
    });
}

QVariant TMiscWebActions::GetDictItemText(const QString& ADictName, const QString& ACode) {
    return TDicts::GetItemText(ADictName, ACode);
}

QVariant TMiscWebActions::SyncTaxpayerBasicData(int ALoadingBoxViewHandle, const QString& ATaxpayerId) {
    return SubmitWork(ALoadingBoxViewHandle, [ATaxpayerId] {
        ServiceLocator::GetService<ISynchronizeService>()->SyncTaxpayerBasicData(ATaxpayerId);
    });
}

// ---- calculators and the frame --------------------------------------------

void TMiscWebActions::ShowTaxCalculator(int AIndex) {
    ::ShowTaxCalculator(AIndex);
}

void TMiscWebActions::OpenModuleHistory() {
    ModuleLauncher().ShowHistory(-1);
}

// ---- bureau password and taxpayer number ----------------------------------

QVariant TMiscWebActions::ModifyWebUserPassword(int ALoadingBoxViewHandle, const QString& ATaxpayerId,
                                                const QString& AOldPassword, const QString& ANewPassword) {
    return SubmitWork(ALoadingBoxViewHandle, [ATaxpayerId, AOldPassword, ANewPassword] {
        // The service fills message when it refuses; its boolean alone decides success.
        QString message;
        if (!ServiceLocator::GetService<ITaxpayerService>()->ModifyRemoteWebUserPassword(
                ATaxpayerId, AOldPassword, ANewPassword, message))
            // A refusal without a reason must not read as success on the page.
            throw ETambException(message.isEmpty() ? QStringLiteral("修改电子税务局密码失败") : message);
    });
}

QVariant TMiscWebActions::ModifyTaxpayerNo(int ALoadingBoxViewHandle, const QString& ATaxpayerId,
                                           const QString& ATaxpayerNo, const QString& ALoginId,
                                           const QString& APassword) {
    auto task = std::make_shared<TJsonViewTask>(
        ALoadingBoxViewHandle,
        [ATaxpayerId, ATaxpayerNo, ALoginId, APassword] {
            QString message;
            const int code = ServiceLocator::GetService<ITaxpayerService>()->ModifyTaxpayerNoAndWebUserName(
                ATaxpayerId, ATaxpayerNo, ALoginId, APassword, message);
            return QJsonObject{{QStringLiteral("errorCode"), code}, {QStringLiteral("error"), message}};
        },
        [](const QString& AMessage) {
            // Raised failures get 1000, outside the service's own codes, so the page can tell the
            // two apart.
            return QJsonObject{{QStringLiteral("errorCode"), 1000}, {QStringLiteral("error"), AMessage}};
        });
    return TambFrame::Submit(task);
}

// ---- host values ----------------------------------------------------------

QVariant TMiscWebActions::IsHallVersion() {
    return TApp::IsHallVersion();
}

QVariant TMiscWebActions::GetPersonalIncomeTaxData(const QString& AConditions) {
    // The query is for the session's current taxpayer, and AConditions is passed through as JSON
    // text.
    return ServiceLocator::GetService<IMiscService>()->GetPersonalIncomeTax(
        Session().GetCurrentTaxpayer().djxh, AConditions);
}

QVariant TMiscWebActions::GetAppSettingOption(const QString& AKey) {
    // The secret check comes first, so a secret setting's value is never read here.
    if (IsSecretSetting(AKey))
        return QString();
    return TApp::GetContext().GetSettings().GetValue(AKey);
}
