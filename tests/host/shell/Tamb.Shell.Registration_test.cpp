// Loads ovra.app the way the client does and checks what it registered with
// the host. The library grows class by class, so what is registered must be
// an in-order part of the full table below, each entry matching its row.
#include "Tamb.Container.h"
#include "Tamb.Module.h"
#include "TestSupport.h"

#include <QFile>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {
struct TExpected {
    const char* kind;
    const char* key;
    const char* title; // module title, action class or interface name
};

// Every registration of the module, in the order the module makes them.
const TExpected kExpected[] = {
    {"module", "ModuleCommHome", "税企互动首页"},
    {"action", "comm", "TCommWebActions"},
    {"action", "misc", "TMiscWebActions"},
    {"action", "user", "TUserWebActions"},
    {"action", "courseware", "TCoursewareWebActions"},
    {"action", "faq", "TFaqWebActions"},
    {"module", "ModuleNoticeDetail", "通知公告详情页面"},
    {"module", "ModuleXtszHome", "系统设置首页"},
    {"module", "ModuleZxkfHome", "在线客服首页"},
    {"module", "ModuleOvraHome", "电子税局首页"},
    {"module", "ModuleTaxQueryHome", "涉税查询首页"},
    {"module", "ModuleTaxQueryFrame", "涉税查询功能框架"},
    {"module", "ModuleTaxApplyHomeV1", "在线办税首页"},
    {"action", "lambda", "TLambdaWebActions"},
    {"service", "TLambdaRemoteService", "ILambdaRemoteService"},
    {"service", "TMiscService", "IMiscService"},
    {"service", "TSqhdService", "ISqhdService"},
    {"service", "TSynchronizeService", "ISynchronizeService"},
    {"service", "TTaxpayerService", "ITaxpayerService"},
    {"service", "TUserService", "IUserService"},
    {"module", "ModuleSBFDeclareWrapper", "社保费申报系统"},
    {"module", "ModulePersonalIncomeTaxQuery", "生产经营所得个人所得税纳税申报查询"},
    {"module", "ModuleApplyAttachmentRepos", "在线办税本地附列资料文件库模块"},
    {"module", "ModuleApplyReceiptView", "在线办税回执查看模块"},
    {"module", "ModuleNoticeDetailData", "通知公告详情页面"},
    {"module", "ModuleSTBIntegration", "集成国税网上办税服务厅模块"},
    {"module", "ModuleSTBLoginSecret", "登录国税网厅密码输入模块"},
    {"module", "ModuleSTBIntegrationBS", "集成国税网上办税服务厅办税模块"},
    {"module", "ModuleSTBIntegrationAlt", "集成国税网上办税服务厅模块2"},
    {"module", "ModuleTaxpayerHome", "纳税人管理"},
    {"module", "ModuleTaxToolsHome", "办税工具"},
    {"module", "ModuleUserManage", "本机用户管理"},
    {"module", "ModuleCoursewareHome", "在线培训视频"},
    {"module", "ModuleFaqHome", "常见问题"},
};

QString Describe(const TRegistrationRecord& r) {
    return r.Kind + QLatin1Char(' ') + r.Key + QLatin1Char(' ') + r.Title;
}

QString ModulePath() {
    return TestSupport::RootDir() + QStringLiteral("/ovra.app");
}

// Loaded once for the whole executable, as the client does.
void* LoadModule() {
    static void* handle = [] {
        void* h = dlopen(QFile::encodeName(ModulePath()).constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!h)
            ADD_FAILURE() << "dlopen failed: " << dlerror();
        return h;
    }();
    return handle;
}
} // namespace

TEST(ModuleRegistration, IsAnInOrderPartOfTheFullTable) {
    ASSERT_TRUE(LoadModule());
    const QList<TRegistrationRecord> records = TRegistrationJournal::Records();

    // Walk the table once: each record must be found at or after the row of
    // the previous one, so an unknown entry, a repeat or a swap all fail.
    size_t next = 0;
    for (const TRegistrationRecord& r : records) {
        size_t row = next;
        while (row < std::size(kExpected) &&
               !(r.Kind == QLatin1String(kExpected[row].kind) && r.Key == QLatin1String(kExpected[row].key)))
            ++row;
        ASSERT_LT(row, std::size(kExpected)) << "unexpected or out of order: " << Describe(r).toStdString();
        EXPECT_EQ(r.Title, QString::fromUtf8(kExpected[row].title)) << Describe(r).toStdString();
        next = row + 1;
    }

    int services = 0;
    for (const TRegistrationRecord& r : records)
        services += r.Kind == QLatin1String("service");
    EXPECT_EQ(__componentCount, services);
}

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

    void* again = dlopen(QFile::encodeName(ModulePath()).constData(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_TRUE(again) << dlerror();
    EXPECT_EQ(again, LoadModule());
    EXPECT_EQ(TRegistrationJournal::Records().size(), before);
    EXPECT_EQ(__componentCount, count);
    dlclose(again);
}
