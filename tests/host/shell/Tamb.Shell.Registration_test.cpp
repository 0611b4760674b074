// Loads ovra.app the way the client does and checks what it registered with
// the host: the whole journal, entry by entry, and the component count.
#include "Tamb.Container.h"
#include "Tamb.Module.h"
#include "TestSupport.h"

#include <QFile>
#include <QMetaClassInfo>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {
// One expected journal row. For a module row, title holds the form's whole entry text, which the
// test parses down to its title before comparing. For actions and services the title is compared
// as it stands.
struct TExpected {
    const char* kind;
    const char* key;
    const char* title; // module entry text, action class or interface name
};

// Every registration of the module, in the order the module makes them.
// Module rows carry the form's entry text as the form class writes it.
const TExpected kExpected[] = {
    {"module", "ModuleCommHome", R"({id:"ModuleCommHome",title:"税企互动首页"})"},
    {"action", "comm", "TCommWebActions"},
    {"action", "misc", "TMiscWebActions"},
    {"action", "user", "TUserWebActions"},
    {"action", "courseware", "TCoursewareWebActions"},
    {"action", "faq", "TFaqWebActions"},
    {"module", "ModuleNoticeDetail", R"({id:"ModuleNoticeDetail",title:"通知公告详情页面"})"},
    {"module", "ModuleXtszHome", R"({id:"ModuleXtszHome",title:"系统设置首页"})"},
    {"module", "ModuleZxkfHome", R"({id: "ModuleZxkfHome", title: "在线客服首页"})"},
    {"module", "ModuleOvraHome", R"({id:"ModuleOvraHome",title:"电子税局首页"})"},
    {"module", "ModuleTaxQueryHome", R"({id:"ModuleTaxQueryHome",title:"涉税查询首页"})"},
    {"module", "ModuleTaxQueryFrame", R"({id:"ModuleTaxQueryFrame",title:"涉税查询功能框架"})"},
    {"module", "ModuleTaxApplyHomeV1", R"({id: "ModuleTaxApplyHomeV1",title:"在线办税首页"})"},
    {"action", "lambda", "TLambdaWebActions"},
    {"service", "TLambdaRemoteService", "ILambdaRemoteService"},
    {"service", "TMiscService", "IMiscService"},
    {"service", "TSqhdService", "ISqhdService"},
    {"service", "TSynchronizeService", "ISynchronizeService"},
    {"service", "TTaxpayerService", "ITaxpayerService"},
    {"service", "TUserService", "IUserService"},
    {"module", "ModuleSBFDeclareWrapper", R"({id: "ModuleSBFDeclareWrapper", title: "社保费申报系统"})"},
    {"module", "ModulePersonalIncomeTaxQuery",
     R"({id:"ModulePersonalIncomeTaxQuery",title:"生产经营所得个人所得税纳税申报查询"})"},
    {"module", "ModuleApplyAttachmentRepos",
     R"({id:"ModuleApplyAttachmentRepos",title:"在线办税本地附列资料文件库模块"})"},
    {"module", "ModuleApplyReceiptView", R"({id:"ModuleApplyReceiptView",title:"在线办税回执查看模块"})"},
    {"module", "ModuleNoticeDetailData", R"({id:"ModuleNoticeDetailData",title:"通知公告详情页面"})"},
    {"module", "ModuleSTBIntegration", R"({id:"ModuleSTBIntegration",title:"集成国税网上办税服务厅模块"})"},
    {"module", "ModuleSTBLoginSecret", R"({id:"ModuleSTBLoginSecret",title:"登录国税网厅密码输入模块"})"},
    {"module", "ModuleSTBIntegrationBS",
     R"({id:"ModuleSTBIntegrationBS",title:"集成国税网上办税服务厅办税模块"})"},
    {"module", "ModuleSTBIntegrationAlt",
     R"({id:"ModuleSTBIntegrationAlt",title:"集成国税网上办税服务厅模块2"})"},
};

// Joins the three fields with single spaces, so a journal becomes a string list and a failed
// comparison prints the rows that differ.
QString Row(const QString& kind, const QString& key, const QString& title) {
    return kind + QLatin1Char(' ') + key + QLatin1Char(' ') + title;
}

// Returns the raw ModuleEntry class info, or an empty string when the class has none, so such a
// form simply fails the comparison.
QString EntryText(const QMetaObject& mo) {
    const int i = mo.indexOfClassInfo("ModuleEntry");
    return i < 0 ? QString() : QString::fromUtf8(mo.classInfo(i).value());
}

QString ModulePath() {
    return TestSupport::RootDir() + QStringLiteral("/ovra.app");
}

// Loaded once for the whole executable, as the client does.
void* LoadModule() {
    // A function-local static: dlopen runs only on the first call, and later calls return the same
    // handle, null included, so a failed load is reported once and each test then stops at its
    // ASSERT. RTLD_NOW resolves every symbol at load time, and RTLD_GLOBAL makes the library's
    // symbols visible to libraries loaded after it.
    static void* handle = [] {
        void* h = dlopen(QFile::encodeName(ModulePath()).constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!h)
            ADD_FAILURE() << "dlopen failed: " << dlerror();
        return h;
    }();
    return handle;
}
} // namespace

TEST(ModuleRegistration, TheJournalIsTheFullTableInOrder) {
    ASSERT_TRUE(LoadModule());
    // A module row compares its title with the one in the form's entry text.
    QStringList expected;
    for (const TExpected& e : kExpected) {
        // For a module row only the parsed title is expected, for example 税企互动首页 for
        // ModuleCommHome, because the journal keeps the title and not the entry text.
        const QString kind = QString::fromUtf8(e.kind), text = QString::fromUtf8(e.title);
        expected.append(Row(kind, QString::fromUtf8(e.key),
                            kind == QLatin1String("module") ? TModuleEntry::Parse(text).Title : text));
    }
    QStringList actual;
    for (const TRegistrationRecord& r : TRegistrationJournal::Records())
        actual.append(Row(r.Kind, r.Key, r.Title));
    // One comparison of whole lists checks the number of rows, their order and each field
    // together.
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(__componentCount, 6);

    // Each form carries its entry text exactly, spacing included.
    for (const TExpected& e : kExpected) {
        if (QLatin1String(e.kind) != QLatin1String("module"))
            continue;
        const TModuleInfo* m = ModuleManager().Find(QString::fromUtf8(e.key));
        ASSERT_TRUE(m) << e.key;
        // Compared unparsed: ModuleZxkfHome and others write spaces after their colons, and only
        // this check would catch a change in that spacing.
        EXPECT_EQ(EntryText(*m->FormClass), QString::fromUtf8(e.title)) << e.key;
    }
}

// Both lists are built as id=title, the manager's from each module's parsed entry and the
// journal's from its module rows, so equal lists mean the same forms in the same order.
TEST(ModuleRegistration, TheManagerListsTheFormsInRegistrationOrder) {
    ASSERT_TRUE(LoadModule());
    QStringList journalModules;
    for (const TRegistrationRecord& r : TRegistrationJournal::Records())
        if (r.Kind == QLatin1String("module"))
            journalModules.append(r.Key + QLatin1Char('=') + r.Title);
    QStringList managerModules;
    for (const TModuleInfo& m : ModuleManager().Modules())
        managerModules.append(m.Entry.Id + QLatin1Char('=') + m.Entry.Title);
    EXPECT_EQ(managerModules, journalModules);
}

TEST(ModuleRegistration, LoadingAgainRegistersNothingMore) {
    ASSERT_TRUE(LoadModule());
    const int before = TRegistrationJournal::Records().size();
    const int count = __componentCount;

    // Opening a path that is already loaded returns the same handle and raises its reference count
    // without running the library's static initialisers again, so the journal and count must not
    // change. dlclose then drops only that extra reference, leaving the library loaded for the
    // other tests.
    void* again = dlopen(QFile::encodeName(ModulePath()).constData(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_TRUE(again) << dlerror();
    EXPECT_EQ(again, LoadModule());
    EXPECT_EQ(TRegistrationJournal::Records().size(), before);
    EXPECT_EQ(__componentCount, count);
    dlclose(again);
}
