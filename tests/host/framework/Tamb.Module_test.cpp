/*
 * These tests check that TModuleEntry::Parse reads the id and title out of a braced text of
 * unquoted keys and double-quoted values. The first test runs the entries exactly as the forms
 * write them, with and without blanks after the colons and commas. The second adds tabs, newlines,
 * blanks before the colon, a subtitle key ahead of the others, and an empty object.
 */
#include "Tamb.Module.h"

#include <gtest/gtest.h>

// The module-entry texts exactly as the forms carry them, blanks included.
TEST(TModuleEntry, ReadsIdAndTitleWhateverTheBlanks) {
    // The expected id and title for each text; all three are decoded from UTF-8 so the Chinese
    // titles compare as QStrings.
    struct Row {
        const char* text;
        const char* id;
        const char* title;
    } rows[] = {
        {R"({id:"ModuleCommHome",title:"税企互动首页"})", "ModuleCommHome", "税企互动首页"},
        {R"({id:"ModuleNoticeDetail",title:"通知公告详情页面"})", "ModuleNoticeDetail", "通知公告详情页面"},
        {R"({id:"ModuleXtszHome",title:"系统设置首页"})", "ModuleXtszHome", "系统设置首页"},
        {R"({id: "ModuleZxkfHome", title: "在线客服首页"})", "ModuleZxkfHome", "在线客服首页"},
        {R"({id:"ModuleOvraHome",title:"电子税局首页"})", "ModuleOvraHome", "电子税局首页"},
        {R"({id:"ModuleTaxQueryHome",title:"涉税查询首页"})", "ModuleTaxQueryHome", "涉税查询首页"},
        {R"({id:"ModuleTaxQueryFrame",title:"涉税查询功能框架"})", "ModuleTaxQueryFrame", "涉税查询功能框架"},
        {R"({id: "ModuleTaxApplyHomeV1",title:"在线办税首页"})", "ModuleTaxApplyHomeV1", "在线办税首页"},
        {R"({id: "ModuleSBFDeclareWrapper", title: "社保费申报系统"})", "ModuleSBFDeclareWrapper", "社保费申报系统"},
        {R"({id:"ModulePersonalIncomeTaxQuery",title:"生产经营所得个人所得税纳税申报查询"})",
         "ModulePersonalIncomeTaxQuery", "生产经营所得个人所得税纳税申报查询"},
        {R"({id:"ModuleApplyAttachmentRepos",title:"在线办税本地附列资料文件库模块"})", "ModuleApplyAttachmentRepos",
         "在线办税本地附列资料文件库模块"},
        {R"({id:"ModuleApplyReceiptView",title:"在线办税回执查看模块"})", "ModuleApplyReceiptView",
         "在线办税回执查看模块"},
        {R"({id:"ModuleNoticeDetailData",title:"通知公告详情页面"})", "ModuleNoticeDetailData", "通知公告详情页面"},
        {R"({id:"ModuleSTBIntegration",title:"集成国税网上办税服务厅模块"})", "ModuleSTBIntegration",
         "集成国税网上办税服务厅模块"},
        {R"({id:"ModuleSTBLoginSecret",title:"登录国税网厅密码输入模块"})", "ModuleSTBLoginSecret",
         "登录国税网厅密码输入模块"},
        {R"({id:"ModuleSTBIntegrationBS",title:"集成国税网上办税服务厅办税模块"})", "ModuleSTBIntegrationBS",
         "集成国税网上办税服务厅办税模块"},
        {R"({id:"ModuleSTBIntegrationAlt",title:"集成国税网上办税服务厅模块2"})", "ModuleSTBIntegrationAlt",
         "集成国税网上办税服务厅模块2"},
    };
    // Each failure prints the raw text, so the row that broke is visible without a trace.
    for (const auto& r : rows) {
        const TModuleEntry e = TModuleEntry::Parse(QString::fromUtf8(r.text));
        EXPECT_EQ(e.Id, QString::fromUtf8(r.id)) << r.text;
        EXPECT_EQ(e.Title, QString::fromUtf8(r.title)) << r.text;
    }
}

TEST(TModuleEntry, ToleratesTabsAndNewlinesAndKeepsOtherKeysApart) {
    // "subtitle" ends in "title" and comes first, so a match on the key's tail would return "x".
    // The expected "标题" shows the whole key is matched.
    const TModuleEntry e = TModuleEntry::Parse(QStringLiteral("{ subtitle:\"x\",\n\tid :\t\"M1\" ,  title : \"标题\" }"));
    EXPECT_EQ(e.Id, QStringLiteral("M1"));
    EXPECT_EQ(e.Title, QStringLiteral("标题"));
    // An empty object yields an empty id rather than an error.
    EXPECT_TRUE(TModuleEntry::Parse(QStringLiteral("{}")).Id.isEmpty());
}
