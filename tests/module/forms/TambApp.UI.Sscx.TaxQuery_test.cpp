// The tax-query home and frame forms: paging of a query, rows shaped by the
// field list, the chart's empty series, module ids turned into page names,
// and the frame's page for an unknown module.
#include "RecordingView.h"
#include "ServiceTestSupport.h"
#include "TaxRemoteDouble.h"

#include "Tamb.App.h"
#include "Tamb.DataSync.h"
#include "Tamb.TaxQuery.h"
#include "TambApp.UI.Sscx.TaxQueryFrameForm.h"
#include "TambApp.UI.Sscx.TaxQueryHomeForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Invalid or non-object JSON gives an empty object, so a failed parse shows up as missing keys.
QJsonObject Parse(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A successful reply: ret_code 0, the total record count, and rows, each a cxjgGridlb element
// inside cxjgGrid.
QString Reply(int recordCount, const QString& rows) {
    return QStringLiteral(
               "<taxML xmlns=\"urn:ovra:taxml\"><ret_code>0</ret_code><recordCount>%1</recordCount>"
               "<cxjgGrid>%2</cxjgGrid></taxML>")
        .arg(recordCount)
        .arg(rows);
}
} // namespace

class TaxQueryForms : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        FRemote = std::make_shared<TTaxRemoteDouble>();
        // Queries now go to the double, which answers from the queued Replies and records Calls
        // and request bodies.
        ServiceLocator::Override<ITaxRemoteService>(FRemote);
    }
    // Runs a query through the frame form; the one "complete" it gave.
    QJsonObject RunQuery(const QString& fields, int pageNow, int pageSize, const QString& conditions = "{}") {
        TRecordingView view;
        TTaxQueryFrameForm form;
        form.Query(view.Handle(), "sbxxcx", conditions, fields, pageNow, pageSize);
        const QStringList calls = view.Settle();
        EXPECT_EQ(calls.size(), 1);
        if (calls.isEmpty() || !calls.first().startsWith("complete("))
            return {};
        return Parse(calls.first().mid(9).chopped(1));
    }
    std::shared_ptr<TTaxRemoteDouble> FRemote;
};

TEST_F(TaxQueryForms, PagesAreCountedUpAndAPageSizeOfZeroIsAnError) {
    struct {
        int records, pageSize, pages;
    } cases[] = {{25, 10, 3}, {20, 10, 2}, {0, 10, 0}, {1, 20, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(TTaxQueryFrameForm::PageCount(c.records, c.pageSize), c.pages)
            << c.records << "/" << c.pageSize;

    // Through a query: the page hears the error, nothing is asked of the platform.
    const QJsonObject r = RunQuery("yzpzxh", 1, 0);
    EXPECT_EQ(r.value("error").toString(), QStringLiteral("每页记录数必须大于0"));
    EXPECT_EQ(r.value("pageCount").toInt(), 0);
    EXPECT_TRUE(r.value("rows").toArray().isEmpty());
    EXPECT_TRUE(FRemote->Calls.isEmpty());
}

TEST_F(TaxQueryForms, RowsFollowTheFieldListAndAMissingFieldIsEmpty) {
    FRemote->Replies[TTaxQueryRequest::ServiceId]
        << Reply(25, "<cxjgGridlb><yzpzxh>A1</yzpzxh><ybtse>1.00</ybtse></cxjgGridlb><cxjgGridlb><yzpzxh>A2</"
                     "yzpzxh></cxjgGridlb>");
    // Keys and values carry spaces around them; the body must hold the trimmed "zsxmDm" and
    // "10101".
    const QJsonObject r = RunQuery("yzpzxh,ybtse", 2, 10, R"({" zsxmDm ":" 10101 ","sbrqq":"2026-01-01"})");
    EXPECT_EQ(r.value("recordCount").toInt(), 25);
    EXPECT_EQ(r.value("pageCount").toInt(), 3);
    EXPECT_FALSE(r.contains("error"));
    const QJsonArray rows = r.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject(), (QJsonObject{{"yzpzxh", "A1"}, {"ybtse", "1.00"}}));
    // A row without ybtse still gets the key, with "" as its value, because rows follow the field
    // list.
    EXPECT_EQ(rows[1].toObject(), (QJsonObject{{"yzpzxh", "A2"}, {"ybtse", ""}}));
    // Paging and the trimmed conditions went to the platform, values escaped.
    const QString body = FRemote->BodiesTo(TTaxQueryRequest::ServiceId).value(0);
    EXPECT_TRUE(body.contains("<pageSize>10</pageSize><pageNow>2</pageNow>")) << body.toStdString();
    EXPECT_TRUE(body.contains("<name>zsxmDm</name><value>10101</value>")) << body.toStdString();
}

TEST_F(TaxQueryForms, AnEmptyPageKeepsThePageCountAndARefusalIsTheError) {
    // Page 5 of 20 records comes back empty: recordCount is 0, but pageCount is still worked out
    // from the reply's 20, giving 2.
    FRemote->Replies[TTaxQueryRequest::ServiceId] << Reply(20, "");
    QJsonObject r = RunQuery("yzpzxh", 5, 10);
    EXPECT_EQ(r.value("recordCount").toInt(), 0);
    EXPECT_EQ(r.value("pageCount").toInt(), 2);

    // A refusal (ret_code 1) passes its err_msg through as the error.
    FRemote->Replies[TTaxQueryRequest::ServiceId]
        << "<taxML xmlns=\"urn:ovra:taxml\"><ret_code>1</ret_code><err_msg>未知的查询[x]</err_msg></taxML>";
    r = RunQuery("yzpzxh", 1, 10);
    EXPECT_EQ(r.value("error").toString(), QStringLiteral("未知的查询[x]"));

    // A transport failure's message reaches the page unchanged.
    FRemote->FailMessage = QStringLiteral("调用税务服务[SWZJ.DZSWJ.SSCX.CXFW]失败：等待应答超时");
    r = RunQuery("yzpzxh", 1, 10);
    EXPECT_EQ(r.value("error").toString(), FRemote->FailMessage);
}

TEST_F(TaxQueryForms, ModuleIdsBecomePageNamesAndUnknownPagesAreRefused) {
    // Traced examples: "SbxxcxFORM" gives "sbxxcx" and "TFormJkxxcxForm" gives "tjkxxcx", both
    // lowercased with every "form" removed.
    EXPECT_EQ(TaxQuery::PageName("SbxxcxFORM"), "sbxxcx");
    EXPECT_EQ(TaxQuery::PageName("TFormJkxxcxForm"), "tjkxxcx");
    EXPECT_EQ(TTaxQueryFrameForm::PageAddress("sbxxcx"), "res:misc@html/taxquery/sbxxcx.html");
    // Refused: an unknown name, a path stepping up a folder, an empty name and the uppercase
    // spelling of a known page.
    for (const char* bad : {"nosuchpage", "../html/home", "", "SBXXCX"})
        EXPECT_TRUE(TTaxQueryFrameForm::PageAddress(bad).isEmpty()) << bad;
}

TEST_F(TaxQueryForms, TheChartWithoutDataIsTwelveZeroMonthsEndingLastMonth) {
    // With no prepared data the form builds the default chart.
    TApp::GetContext().GetSession().SetValue(TDataSyncHelper::SscxHomeDataKey, QString());
    TTaxQueryHomeForm form;
    const QJsonObject data = Parse(form.GetGraphData().toString());
    // Twelve months end with last month and start with this month's number a year back; for
    // example, in month 3 they run from month 3 to month 2.
    const int lastMonth = QDate::currentDate().addMonths(-1).month();
    for (const char* series : {"SB12", "JK12"}) {
        const QJsonArray items = data.value(series).toObject().value("items").toArray();
        ASSERT_EQ(items.size(), 12) << series;
        EXPECT_EQ(items.last().toObject().value("m").toInt(), lastMonth);
        EXPECT_EQ(items.first().toObject().value("m").toInt(), QDate::currentDate().month());
        for (const QJsonValue& v : items)
            EXPECT_EQ(v.toObject().value("e").toDouble(), 0.0);
    }
    // What the host prepared is handed on unchanged.
    TApp::GetContext().GetSession().SetValue(TDataSyncHelper::SscxHomeDataKey,
                                             QStringLiteral("{\"SB12\":1}"));
    // A non-empty prepared value is returned as it is, without being parsed.
    EXPECT_EQ(form.GetGraphData().toString(), "{\"SB12\":1}");
}

TEST_F(TaxQueryForms, TheFrameLeavesOutInvoiceUseModules) {
    P().ExecuteNoneQuery("INSERT INTO t_tax_query_modules (module_id, title, group_id, enabled, sort_no) "
                         "VALUES ('fpsy', '发票使用', 'fpsyxx', '1', 99)");
    TTaxQueryHomeForm home;
    TTaxQueryFrameForm frame;
    EXPECT_TRUE(home.GetTaxQueryModules().toString().contains("fpsyxx"));
    // Only the frame drops the invoice-use group; the home list keeps it.
    EXPECT_FALSE(frame.GetTaxQueryModules().toString().contains("fpsyxx"));
    EXPECT_FALSE(home.GetTaxQueryModules().toString().contains("qsxxcx")); // switched off
}
