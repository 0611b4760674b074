// The host's own message box, as a user sees it when no test script
// answers for it.
#include "Tamb.UI.CommonDialog.h"
#include "Tamb.UI.SkinForm.h"
#include "TestSupport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// Shows the box through the modal seam and hands it to `look`.
class CommonDialogBox : public ::testing::Test {
protected:
    // With no handler the real QMessageBox is built, which is what these tests look at; TearDown
    // puts TestSupport's scripted dialogs back for later tests.
    void SetUp() override { TCommonDialog::ClearHandler(); }
    void TearDown() override {
        TModalSeam::Clear();
        TestSupport::InstallScriptedDialogs();
    }
    // Installs a modal seam in place of the dialog's modal run. It checks the dialog is a
    // QMessageBox, shows it so its size is laid out, hands it to look, and returns answer as if
    // the user had pressed that button. The lambda copies both arguments, so it outlives the call.
    void Answer(int answer, const std::function<void(QMessageBox&)>& look) {
        TModalSeam::Set([=](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            EXPECT_NE(box, nullptr);
            if (box) {
                box->show();
                look(*box);
            }
            return answer;
        });
    }
};

// Finds the label QMessageBox uses for its main text. The text comes back only when the label is
// plain text; rich text returns "(markup)" so it can never equal the raw input. With no such label
// the result is empty.
QString Shown(const QMessageBox& box) {
    for (const QLabel* label : box.findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("qt_msgbox_label"))
            return label->textFormat() == Qt::PlainText ? label->text() : QStringLiteral("(markup)");
    return QString();
}
} // namespace

TEST_F(CommonDialogBox, ShowsHostileTextAsTextWithChineseButtonsAndRoomForItsTitle) {
    // An image, a link and bold tags; the case passes only if all of it is shown character for
    // character as text.
    const QString hostile = QStringLiteral(
        "纳税人<img src=\"file:///etc/passwd\"><a href=\"http://127.0.0.1/\">点此</a><b>加粗</b>");
    const QString shortText = QStringLiteral("已保存");
    using TButtons = QList<QPair<QMessageBox::StandardButton, QString>>;
    const TButtons ok{{QMessageBox::Ok, QStringLiteral("确定")}};
    const TButtons yesNo{{QMessageBox::Yes, QStringLiteral("是")}, {QMessageBox::No, QStringLiteral("否")}};
    // show wraps each call as one returning bool, the void ones returning true; result is what the
    // call must return when the box answers with answer.
    struct Case {
        const char* name;
        QString text;
        std::function<bool(const QString&)> show;
        QMessageBox::StandardButton answer;
        bool result;
        const char* title;
        TButtons buttons;
    } cases[] = {
        {"message", hostile,
         [](const QString& t) {
             TCommonDialog::ShowMessage(t);
             return true;
         },
         QMessageBox::Ok, true, "提示", ok},
        {"short message", shortText,
         [](const QString& t) {
             TCommonDialog::ShowMessage(t);
             return true;
         },
         QMessageBox::Ok, true, "提示", ok},
        {"error", hostile,
         [](const QString& t) {
             TCommonDialog::ShowErrorMessage(t);
             return true;
         },
         QMessageBox::Ok, true, "错误", ok},
        {"confirm yes", hostile, [](const QString& t) { return TCommonDialog::Confirm(t); }, QMessageBox::Yes,
         true, "确认", yesNo},
        {"confirm no", shortText, [](const QString& t) { return TCommonDialog::Confirm(t); }, QMessageBox::No,
         false, "确认", yesNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Proves the seam really ran, that is, the box was shown modally and not answered by a
        // handler.
        bool looked = false;
        Answer(c.answer, [&](QMessageBox& box) {
            looked = true;
            EXPECT_EQ(box.windowTitle(), QString::fromUtf8(c.title));
            EXPECT_EQ(Shown(box), c.text);
            // Narrower than this, a window manager's title bar cuts the title off.
            EXPECT_GE(box.width(), 300);
            // The exact count rules out any button beyond the expected ones.
            EXPECT_EQ(box.buttons().size(), c.buttons.size());
            for (const auto& [which, text] : c.buttons) {
                ASSERT_NE(box.button(which), nullptr);
                EXPECT_EQ(box.button(which)->text(), text);
            }
        });
        // Confirm must turn Yes into true and No into false.
        EXPECT_EQ(c.show(c.text), c.result);
        EXPECT_TRUE(looked);
    }
}

TEST_F(CommonDialogBox, QtsOwnButtonsReadChinese) {
    // Standard buttons built by Qt itself, outside TCommonDialog, must also read in Chinese, which
    // needs a Chinese translation of Qt's own strings loaded in the process.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                             QDialogButtonBox::No);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("是"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::No)->text(), QStringLiteral("否"));
}
