/*
 * Serves one tax-query page and answers its script with JSON text, choosing the page from launch
 * parameter 1 in Initialize or falling back to the unknown-module page. Lookups answer at once.
 * Query builds a TTaxQueryRequest from the page's conditions and submits a TQueryTask, which
 * answers later through TambFrame::Complete with the loading box's handle.
 */
#include "TambApp.UI.Sscx.TaxQueryFrameForm.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Dicts.h"
#include "Tamb.Log.h"
#include "Tamb.Remote.h"
#include "Tamb.Resources.h"
#include "Tamb.TaxQuery.h"
#include "Tamb.Xml.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Frame.Contract.h"
#include "TambApp.UI.Sscx.TaxQueryHomeForm.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {
// Shown when PageAddress rejects the name, with the name appended as a percent-encoded module
// parameter.
const QString kUnknownPage = QStringLiteral("res:misc@html/taxquery/unknown.html");

// Condition values as text: strings as they are, whole numbers without a decimal part (3.0 gives
// "3"), others to 15 significant digits (0.1 gives "0.1"), booleans as words, and null, arrays or
// objects as empty.
QString Text(const QJsonValue& v) {
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// The work of one query, with its own copies of everything it needs.
class TQueryTask final : public ITask {
public:
    TQueryTask(int AHandle, std::unique_ptr<TTaxQueryRequest> ARequest, QString AFields, int APageSize)
        : FHandle(AHandle), FRequest(std::move(ARequest)), FFields(std::move(AFields)), FPageSize(APageSize) {
    }

    // Calls Complete once, after the try block, whether the query succeeded or threw either caught
    // exception kind; the defaults give empty rows and zero counts.
    void Execute(const QVariantList&) override {
        QJsonObject result{{QStringLiteral("rows"), QJsonArray()},
                           {QStringLiteral("recordCount"), 0},
                           {QStringLiteral("pageCount"), 0}};
        QList<THashMap> items;
        try {
            int recordCount = 0;
            // pageCount comes only from a successful Query, while rows and recordCount come only
            // from non-empty items; a page size below 1 makes PageCount throw, which becomes the
            // error text.
            if (FRequest->Query(items, recordCount))
                result.insert(QStringLiteral("pageCount"),
                              TTaxQueryFrameForm::PageCount(recordCount, FPageSize));
            if (!items.isEmpty()) {
                // Each row holds exactly the requested fields, split on commas without trimming,
                // so "a,b" gives keys "a" and "b" but "a, b" gives " b".
                const QStringList fields = FFields.split(QLatin1Char(','));
                QJsonArray rows;
                for (const THashMap& item : std::as_const(items)) {
                    QJsonObject row;
                    for (const QString& f : fields)
                        row.insert(f, item.GetString(f));
                    rows.append(row);
                }
                result.insert(QStringLiteral("rows"), rows);
                result.insert(QStringLiteral("recordCount"), recordCount);
            }
        } catch (const ETambException& e) {
            // The application's exception passes its message to the user unchanged; any other
            // std::exception is logged and replaced by a fixed text.
            result.insert(QStringLiteral("error"), e.Message());
        } catch (const std::exception& e) {
            // The page waits for its answer whatever went wrong.
            TLoggerUtils::Error(QStringLiteral("涉税查询失败:") + QString::fromUtf8(e.what()), false);
            result.insert(QStringLiteral("error"), QStringLiteral("查询失败，请稍候再试"));
        }
        FRequest.reset();
        TambFrame::Complete(FHandle, TambFrame::ToJson(result));
    }

private:
    int FHandle;
    std::unique_ptr<TTaxQueryRequest> FRequest;
    QString FFields;
    int FPageSize;
};

// Value/text pairs of the current taxpayer's valid items, each code once.
QString ItemPairs(const QString& AZsxmDm, bool ADetails) {
    // With ADetails the codes are item details (zspmDm) under the given levy item; without it they
    // are levy items (zsxmDm) and AZsxmDm is unused. Only the taxpayer's rows with yxbz "Y" are
    // read, sorted by that code.
    const QString codeProperty = ADetails ? QStringLiteral("zspmDm") : QStringLiteral("zsxmDm");
    auto fetcher = TEntityFetcher<TTaxpayerTaxItem>::Create(Repository::GetPersisterProxy())
                       ->Eq(QStringLiteral("djxh"), TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh)
                       ->Eq(QStringLiteral("yxbz"), QStringLiteral("Y"));
    if (ADetails)
        fetcher->Eq(QStringLiteral("zsxmDm"), AZsxmDm);
    fetcher->Asc(codeProperty);
    TObjectListEx<TTaxpayerTaxItem> list;
    fetcher->List(list);
    // Rows can repeat a code; only its first row is kept, labelled from dm_gy_zspm or dm_gy_zsxm.
    QSet<QString> seen;
    QJsonArray a;
    for (const TTaxpayerTaxItem* item : list) {
        const QString code = ADetails ? item->zspmDm : item->zsxmDm;
        if (seen.contains(code))
            continue;
        seen.insert(code);
        a.append(
            QJsonObject{{QStringLiteral("value"), code},
                        {QStringLiteral("text"),
                         TDicts::GetItemText(
                             ADetails ? QStringLiteral("dm_gy_zspm") : QStringLiteral("dm_gy_zsxm"), code)}});
    }
    return TambFrame::ToJson(a);
}
} // namespace

// No page yet: Initialize picks it from the launch parameter.
TTaxQueryFrameForm::TTaxQueryFrameForm(QWidget* parent) : THtmlPageForm(QString(), parent) {
    FView->SetScriptTarget(this, THtmlPageForm::staticMetaObject);
}

// A name must be 1 to 64 lower-case letters, digits or underscores, which keeps slashes, dots and
// capitals out of the path; the URL must then be valid and the file present, so "../x" and "Abc"
// give empty.
QString TTaxQueryFrameForm::PageAddress(const QString& APageName) {
    static const QRegularExpression name(QStringLiteral("^[a-z0-9_]{1,64}$"));
    if (!name.match(APageName).hasMatch())
        return QString();
    const QString address = QStringLiteral("res:misc@html/taxquery/") + APageName + QStringLiteral(".html");
    const QString file = TResourceRepository::ResolvePath(QStringLiteral("misc@html/taxquery/") + APageName +
                                                          QStringLiteral(".html"));
    return TSciterEx::PageUrl(address).isValid() && QFileInfo::exists(file) ? address : QString();
}

void TTaxQueryFrameForm::Initialize() {
    // A rejected name is logged, and only its first 64 characters go to the unknown page,
    // percent-encoded so characters such as & or # stay inside the module value; an accepted one
    // goes through SetHtmlTempFileName rather than SetUrl.
    const QString name = GetParameter(1);
    const QString address = PageAddress(name);
    if (address.isEmpty()) {
        TLoggerUtils::Error(QStringLiteral("涉税查询模块[%1]不存在").arg(name), false);
        FView->SetUrl(kUnknownPage + QStringLiteral("?module=") +
                      QString::fromLatin1(QUrl::toPercentEncoding(name.left(64))));
    } else {
        FView->SetHtmlTempFileName(address);
    }
    FView->Start();
}

QVariant TTaxQueryFrameForm::GetTaxQueryModules() {
    return TaxQuery::Modules(QStringLiteral("fpsyxx"));
}

void TTaxQueryFrameForm::LoadQueryModule(const QString& AModuleId) {
    TaxQuery::Load(AModuleId);
}

QVariant TTaxQueryFrameForm::GetCurrentTaxpayerTaxItems() {
    return ItemPairs(QString(), false);
}

QVariant TTaxQueryFrameForm::GetCurrentTaxpayerZspm(const QString& AZsxmDm) {
    return ItemPairs(AZsxmDm, true);
}

QVariant TTaxQueryFrameForm::GetDictItems(const QString& ADictName) {
    QJsonArray a;
    for (const TDictItem& i : TDicts::GetItems(ADictName))
        a.append(QJsonObject{{QStringLiteral("value"), i.Code}, {QStringLiteral("text"), i.Name}});
    return TambFrame::ToJson(a);
}

QVariant TTaxQueryFrameForm::GetDictTZFXXItems() {
    auto remote = ServiceLocator::GetService<ITaxRemoteService>();
    // The remote call returns its reply directly, so the page waits for it.
    const TXmlDocument doc = TXmlUtils::TaxMlFromBytes(
        remote->CallServiceBytes(QStringLiteral("SWZJ.HXZG.DJ.CXTZFXXV3"), QString(), false));
    QJsonArray a;
    if (!doc.IsEmpty())
        for (const TXmlNode& n : doc.SelectNodes(QStringLiteral("//x:taxML/x:DJTzfxxGrid/x:DJTzfxxGridlb")))
            a.append(QJsonObject{
                {QStringLiteral("value"), TXmlUtils::CNT(n, QStringLiteral("x:tzfhhhrzjhm"))},
                {QStringLiteral("text"), TXmlUtils::CNT(n, QStringLiteral("x:tzfhhhrmc"))},
                {QStringLiteral("zjzlDm"), TXmlUtils::CNT(n, QStringLiteral("x:tzfhhhrzjzlDm"))}});
    if (a.isEmpty()) {
        // The taxpayer itself, by its unified social credit code (document
        // kind 101 of the identity-document dictionary).
        const TSessionTaxpayer t = TApp::GetContext().GetSession().GetCurrentTaxpayer();
        a.append(QJsonObject{{QStringLiteral("value"), t.nsrsbh},
                             {QStringLiteral("text"), t.nsrmc},
                             {QStringLiteral("zjzlDm"), QStringLiteral("101")}});
    }
    return TambFrame::ToJson(a);
}

// Whole pages plus one for a remainder: 25 records at 10 per page give 2 + 1 = 3, 20 give 2, and 0
// give 0.
int TTaxQueryFrameForm::PageCount(int ARecordCount, int APageSize) {
    if (APageSize < 1)
        throw ETambException(QStringLiteral("每页记录数必须大于0"));
    return ARecordCount / APageSize + (ARecordCount % APageSize ? 1 : 0);
}

// Blank conditions are allowed: the failed parse of empty text leaves an empty object and so no
// conditions. Other text must be a JSON object, or the exception goes back to the calling page
// before anything is submitted.
QVariant TTaxQueryFrameForm::Query(int ALoadingBoxHandle, const QString& AQueryId, const QString& AConditions,
                                   const QString& AFields, int APageNow, int APageSize) {
    QVariant result = QStringLiteral("{\"rows\":[],\"recordCount\":0}");
    auto request = std::make_unique<TTaxQueryRequest>(AQueryId, APageSize, APageNow);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(AConditions.toUtf8(), &error);
    if (!AConditions.trimmed().isEmpty() && (error.error != QJsonParseError::NoError || !doc.isObject()))
        throw ETambException(QStringLiteral("查询条件格式不正确"));
    const QJsonObject conditions = doc.object();
    // Keys and values are trimmed, so {"n": 5, "flag": true} adds "5" and "true".
    for (auto it = conditions.begin(); it != conditions.end(); ++it)
        request->AddCondition(it.key().trimmed(), Text(it.value()).trimmed());
    // The task takes over the request, and the page's real answer comes later through Complete.
    result = TambFrame::Submit(
        std::make_shared<TQueryTask>(ALoadingBoxHandle, std::move(request), AFields, APageSize));
    return result;
}
