/*
 * Builds a paged query as an XML fragment, sends it through the tax remote service and turns the
 * reply into rows of name-to-text maps. A request is made with its query id and paging, given
 * conditions with AddCondition, then run by Query, which calls Body for what is sent.
 */
#include "Tamb.TaxQuery.h"

#include "Tamb.Container.h"
#include "Tamb.Remote.h"
#include "Tamb.Xml.h"

TTaxQueryRequest::TTaxQueryRequest(const QString& AQueryId, int APageSize, int APageNow)
    : FQueryId(AQueryId), FPageSize(APageSize), FPageNow(APageNow) {}

void TTaxQueryRequest::AddCondition(const QString& AName, const QString& AValue) {
    FConditions.append({AName, AValue});
}

// Conditions go out in the order they were added, duplicates included; names, values and the query
// id are escaped, while page size and page number go in as plain integers.
QString TTaxQueryRequest::Body() const {
    QString conditions;
    for (const auto& c : FConditions)
        conditions += QStringLiteral("<condition><name>%1</name><value>%2</value></condition>")
                          .arg(TXmlUtils::Escape(c.first), TXmlUtils::Escape(c.second));
    return QStringLiteral(
               "<cxid>%1</cxid><pageSize>%2</pageSize><pageNow>%3</pageNow><conditions>%4</conditions>")
        .arg(TXmlUtils::Escape(FQueryId))
        .arg(FPageSize)
        .arg(FPageNow)
        .arg(conditions);
}

// ARows is appended to, not cleared. ARecordCount is the server's total over all pages, not the
// number of rows read, and stays 0 on every path that fails.
bool TTaxQueryRequest::Query(QList<THashMap>& ARows, int& ARecordCount) {
    ARecordCount = 0;
    if (FPageSize < 1)
        throw ETambException(QStringLiteral("每页记录数必须大于0"));
    auto remote = ServiceLocator::GetService<ITaxRemoteService>();
    const TXmlDocument doc =
        TXmlUtils::TaxMlFromBytes(remote->CallServiceBytes(QString::fromLatin1(ServiceId), Body(), false));
    if (doc.IsEmpty())
        return false;
    const TXmlNode root = doc.DocumentElement();
    const QString code = TXmlUtils::CNT(root, QStringLiteral("x:ret_code")).trimmed();
    // A missing return code counts as success; any code other than 0 throws with the server's
    // message, or a general one when it sends none.
    if (!code.isEmpty() && code != QLatin1String("0")) {
        const QString msg = TXmlUtils::CNT(root, QStringLiteral("x:err_msg"));
        throw ETambException(msg.isEmpty() ? QStringLiteral("查询失败") : msg);
    }
    bool ok = false;
    const int total = TXmlUtils::CNT(root, QStringLiteral("x:recordCount")).trimmed().toInt(&ok);
    if (!ok || total < 0)
        throw ETambException(QStringLiteral("查询结果的记录数无效"));
    // Each row becomes a map from child element name to text; when a name repeats within a row,
    // its first value is kept.
    for (const TXmlNode& row : doc.SelectNodes(QStringLiteral("//x:taxML/x:cxjgGrid/x:cxjgGridlb"))) {
        THashMap map;
        for (const TXmlNode& field : row.ChildElements())
            if (!map.ContainsKey(field.LocalName()))
                map.Put(field.LocalName(), field.Text());
        ARows.append(map);
    }
    ARecordCount = total;
    return true;
}
