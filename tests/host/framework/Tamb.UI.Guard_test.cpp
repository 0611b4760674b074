// Entries from the event loop into module code: a failure is logged, shown
// with the host's error dialog and goes no further.
#include "Tamb.Log.h"
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.UI.SkinForm.h"
#include "TestSupport.h"

#include <QMutex>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {
// The text shown for a failure not meant for the user; recorded dialogs take the form "kind:text".
const QString kGeneral = QStringLiteral("error:程序运行出错，操作未能完成。详细信息已记录在错误日志中。");

// Common raises a host exception carrying a user message, Other a standard exception, and Abort
// goes through ShowErrorMessageAbort.
enum class EFail { None, Common, Other, Abort };

// Every path leaves by an exception; if ShowErrorMessageAbort ever returned, control would reach
// the final throw, keeping the [[noreturn]] promise.
[[noreturn]] void Raise(EFail kind) {
    switch (kind) {
    case EFail::Common:
        throw EDatabaseException(QStringLiteral("本地数据库正忙"));
    case EFail::Other:
        throw std::runtime_error("vector::at out of range");
    case EFail::Abort:
        TCommonDialog::ShowErrorMessageAbort(QStringLiteral("请先选择纳税人"));
    case EFail::None:
        break;
    }
    throw std::logic_error("no failure chosen");
}

// A form whose own code fails where it is told to.
class TFailingForm : public TTambSkinForm {
    Q_OBJECT
public:
    // Which lifecycle hook fails, and how; None lets it run normally.
    EFail OnInitialize = EFail::None, OnShowing = EFail::None, OnFinalize = EFail::None;
    int Shown = 0;

protected:
    void Initialize() override {
        if (OnInitialize != EFail::None)
            Raise(OnInitialize);
    }
    void Showing() override {
        // Counted before failing, so the count holds even when Showing throws.
        ++Shown;
        if (OnShowing != EFail::None)
            Raise(OnShowing);
    }
    void Finalize() override {
        if (OnFinalize != EFail::None)
            Raise(OnFinalize);
    }
};

class UIGuard : public ::testing::Test {
protected:
    void SetUp() override {
        // Drains dialogs left over from earlier tests.
        TestSupport::TakeDialogs();
        // Only ERROR lines are kept. The observer can be called from another thread, as in the
        // std::thread test below, so FLock guards FErrors.
        TLoggerUtils::SetObserver([this](const QString& level, const QString& text) {
            QMutexLocker l(&FLock);
            if (level == QLatin1String("ERROR"))
                FErrors.append(text);
        });
    }
    void TearDown() override { TLoggerUtils::SetObserver(nullptr); }
    QStringList TakeErrors() {
        QMutexLocker l(&FLock);
        // Returns the lines and empties the list in one step under the lock.
        return std::exchange(FErrors, {});
    }

    QMutex FLock;
    QStringList FErrors;
};
} // namespace

TEST_F(UIGuard, AFormWhoseOwnCodeFailsIsReportedAndStaysUsable) {
    struct Case {
        const char* name;
        EFail initialize, showing, finalize;
        QStringList dialogs;
        const char* logged; // part of the error line; nullptr: nothing logged
    } cases[] = {
        {"showing, database",
         EFail::None,
         EFail::Common,
         EFail::None,
         {"error:本地数据库正忙"},
         "窗体[TFailingForm]显示出错:本地数据库正忙"},
        {"showing, not ours", EFail::None, EFail::Other, EFail::None, {kGeneral}, "vector::at out of range"},
        {"showing, aborted", EFail::None, EFail::Abort, EFail::None, {"error:请先选择纳税人"}, nullptr},
        {"initialize on show",
         EFail::Common,
         EFail::None,
         EFail::None,
         {"error:本地数据库正忙"},
         "窗体[TFailingForm]初始化出错"},
        {"finalize on close",
         EFail::None,
         EFail::None,
         EFail::Common,
         {"error:本地数据库正忙"},
         "窗体[TFailingForm]关闭出错"},
    };
    // Each case uses a fresh form. Whatever its hooks throw, show must leave it visible with
    // Showing run exactly once, and close must still hide it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFailingForm form;
        form.OnInitialize = c.initialize;
        form.OnShowing = c.showing;
        form.OnFinalize = c.finalize;
        form.show();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.Shown, 1);
        form.close(); // closes whatever Finalize does
        EXPECT_FALSE(form.isVisible());
        // Common shows its own message and Other shows kGeneral while logging the original what().
        // Abort shows its message and logs nothing. An Initialize failure surfaces on show, a
        // Finalize failure on close.
        EXPECT_EQ(TestSupport::TakeDialogs(), c.dialogs);
        const QString errors = TakeErrors().join(QLatin1Char('\n'));
        if (c.logged)
            EXPECT_TRUE(errors.contains(QString::fromUtf8(c.logged))) << errors.toStdString();
        else
            EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    }
}

TEST_F(UIGuard, SlotsTimersAndOtherThreadsReportOnTheUserInterfaceThread) {
    QPushButton button;
    int clicks = 0;
    // The guarded slot reports the throw and stays connected: the second click still runs it.
    QObject::connect(&button, &QPushButton::clicked, &button,
                     TUIGuard::Slot(QStringLiteral("按钮"), [&](bool) {
                         ++clicks;
                         Raise(EFail::Common);
                     }));
    button.click();
    button.click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(TestSupport::TakeDialogs().size(), 2);

    bool fired = false;
    // A zero-delay single shot fires only from the event loop, which WaitUntil spins.
    QTimer::singleShot(0, &button, TUIGuard::Slot(QStringLiteral("定时器"), [&] {
                           fired = true;
                           Raise(EFail::Other);
                       }));
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return fired; }));
    EXPECT_EQ(TestSupport::TakeDialogs(), QStringList{kGeneral});

    // A failure on another thread is logged there and shown here, once.
    std::thread([] {
        TUIGuard::Report(QStringLiteral("后台"), std::make_exception_ptr(ETambException("连接已断开")));
    }).join();
    EXPECT_TRUE(TakeErrors().join(QLatin1Char('\n')).contains(QStringLiteral("后台出错:连接已断开")));
    EXPECT_TRUE(TestSupport::TakeDialogs().isEmpty());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !TestSupport::TakeDialogs().isEmpty(); }));
}

TEST_F(UIGuard, AFailureWhileItsDialogIsOpenDoesNotOpenAnother) {
    // A repeating timer that fails would otherwise stack dialogs without end.
    int shown = 0;
    // The handler stands in for an open error dialog and fails again through Run while it is open.
    TCommonDialog::SetHandler([&](const QString&, const QString&) {
        ++shown;
        TUIGuard::Run(QStringLiteral("嵌套"), [] { Raise(EFail::Common); });
        return true;
    });
    TUIGuard::Run(QStringLiteral("外层"), [] { Raise(EFail::Common); });
    TUIGuard::Run(QStringLiteral("之后"), [] { Raise(EFail::Common); });
    // Replaces the handler that holds shown by reference before shown goes out of scope.
    TestSupport::InstallScriptedDialogs();
    EXPECT_EQ(shown, 2); // one per outer failure; both nested ones are only logged
    // Two outer and two nested failures, each logged once.
    EXPECT_EQ(TakeErrors().size(), 4);
}

#include "Tamb.UI.Guard_test.moc"
