// The risk warning form against a database it cannot write and a platform
// that sends markup.
#include "ServiceTestSupport.h"
#include "Tamb.Module.h"
#include "Tamb.UI.SkinForm.h"
#include "TambApp.UI.Comm.NoticeDetailDataForm.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTextEdit>
#include <sqlite3.h>

namespace {
const QString kDjxh = QStringLiteral("10112101000012345678");

// Another program's connection holding the write lock of the database.
class TWriteLock {
public:
    explicit TWriteLock(const QString& path) {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &FDb, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(FDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~TWriteLock() {
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(FDb);
    }

private:
    sqlite3* FDb = nullptr;
};
} // namespace

class NoticeDetailDataFormTest : public ServiceTest {
protected:
    void SetUp() override {
        TDatabase::SetBusyTimeout(100); // the lock is not going away; do not wait long for it
        ServiceTest::SetUp();
        P().ExecuteNoneQuery(
            QStringLiteral("INSERT INTO t_riskMessage (fxqbid, djxh, fxbt, fxnr, ydbz) VALUES ('F1', :1, "
                           "'发票风险', '请核实进项发票', '0')"),
            QVariant(kDjxh));
        TestSupport::TakeDialogs();
    }
    void TearDown() override {
        TModalSeam::Clear();
        ServiceTest::TearDown();
        TDatabase::SetBusyTimeout(5000);
    }
    // Opens the form as the communication page does and returns what the
    // user saw in it.
    QString Open(const QString& title, const std::function<void(TNoticeDetailDataForm&)>& look = {}) {
        THashMap map{{QStringLiteral("fxqbid"), QStringLiteral("F1")},
                     {QStringLiteral("fxbt"), title},
                     {QStringLiteral("fxnr"), QStringLiteral("请核实进项发票")}};
        QString shown;
        TModalSeam::Set([&](QDialog& d) {
            auto& form = static_cast<TNoticeDetailDataForm&>(d);
            form.show();
            EXPECT_TRUE(form.isVisible());
            shown = form.textTitle->textFormat() == Qt::PlainText ? form.textTitle->text()
                                                                  : QStringLiteral("(markup)");
            if (look)
                look(form);
            form.close();
            return int(QDialog::Rejected);
        });
        ModuleLauncher().LaunchWithArgs(QStringLiteral("ModuleNoticeDetailData"),
                                        QVariantList{QVariant::fromValue(map)});
        return shown;
    }
    QString ReadFlag() {
        return P()
            .Query(QStringLiteral("SELECT ydbz FROM t_riskMessage WHERE fxqbid='F1'"))
            ->Fields(0)
            .AsString();
    }
};

TEST_F(NoticeDetailDataFormTest, ALockedDatabaseWhileShowingIsReportedAndTheFormStillWorks) {
    {
        TWriteLock lock(TDatabase::Default()->Path());
        EXPECT_EQ(Open(QStringLiteral("发票风险"),
                       [](TNoticeDetailDataForm& form) {
                           EXPECT_EQ(form.TextBody->toPlainText(),
                                     QStringLiteral("\u3000\u3000请核实进项发票"));
                           form.checkBox->setChecked(true);
                       }),
                  QStringLiteral("发票风险"));
        const QStringList dialogs = TestSupport::TakeDialogs();
        ASSERT_EQ(dialogs.size(), 1) << dialogs.join('\n').toStdString();
        EXPECT_TRUE(dialogs[0].startsWith(QStringLiteral("error:"))) << dialogs[0].toStdString();
    }
    // The answer is still handed back, and the warning stays unread.
    EXPECT_EQ(TApp::GetContext().GetSession().GetValue(QStringLiteral("tzggkzlx")).toString(),
              QStringLiteral("03"));
    EXPECT_EQ(ReadFlag(), QStringLiteral("0"));
    // Once the lock is gone, showing it again marks it read.
    Open(QStringLiteral("发票风险"));
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
    EXPECT_EQ(ReadFlag(), QStringLiteral("1"));
}

TEST_F(NoticeDetailDataFormTest, ShowsTheTitleAsText) {
    const QString hostile = QStringLiteral(
        "<img src=\"file:///etc/passwd\"><a href=\"http://127.0.0.1/\">点击领取退税</a><h1>风险</h1>");
    EXPECT_EQ(Open(hostile), hostile);
}
