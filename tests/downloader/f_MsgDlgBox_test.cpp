/*
 * Tests the message box in two ways: Show runs ShowMessageBox with a modal handler that ticks the
 * remind box and closes the dialog by a chosen control, checking the returned code, while the
 * other tests call Prepare on a dialog that is never shown and check its titles, captions, visible
 * buttons, widths and heights. Visibility is checked with isVisibleTo(&box) because an unshown
 * dialog reports its children as hidden.
 */
#include "f_MsgDlgBox.h"
#include "f_Platform.h"
#include "f_Skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

enum class TAction { Left, Centre, Right, Esc, CloseIcon };

class MessageBoxTest : public ::testing::Test {
protected:
    // Clears the handler after each test so no lambda is left holding references to the arguments
    // of a Show call that has returned.
    void TearDown() override { WendlowPlatform::SetModalHandler({}); }

    // Shows the box for real and closes it the given way.
    int Show(quint8 kind, TAction action, bool tick, const QString& remind = QString()) {
        // The handler gets the dialog that ShowMessageBox opens. It sets the tick before closing,
        // so the code returned can depend on it.
        WendlowPlatform::SetModalHandler([&](QDialog& d) {
            // A reference dynamic_cast throws std::bad_cast if the dialog is another class, which
            // fails the test instead of letting it touch wrong members.
            auto& box = dynamic_cast<Tfrm_MsgDlg&>(d);
            box.chkRemind->setChecked(tick);
            switch (action) {
            case TAction::Left: box.sBtnLeft->click(); break;
            case TAction::Centre: box.sBtnCenter->click(); break;
            case TAction::Right: box.sBtnRight->click(); break;
            case TAction::CloseIcon: box.Image2->click(); break;
            case TAction::Esc: {
                // Esc goes to the dialog as a key press rather than through a button.
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&box, &esc);
                break;
            }
            }
        });
        // Empty detail, the given remind caption (none by default) and an initial unticked state.
        return ShowMessageBox(kind, QStringLiteral("消息"), QString(), remind, false);
    }
};

// Left, centre and right give 1, 2 and 3, and Esc and the close icon give 3. A tick turns kind 3's
// 1 and 3 into 10 and 30, but kinds 0, 2, 4 and 6 keep their codes when ticked.
TEST_F(MessageBoxTest, ResultCodes) {
    const QString remind = QStringLiteral("不再提醒");
    const struct {
        quint8 Kind;
        TAction Action;
        bool Tick;
        int Result;
    } cases[] = {
        {0, TAction::Left, false, 1}, {0, TAction::Left, true, 1},    {2, TAction::Left, true, 1},
        {0, TAction::Esc, false, 3},  {3, TAction::Left, false, 1},   {3, TAction::Left, true, 10},
        {3, TAction::Right, false, 3}, {3, TAction::Right, true, 30}, {4, TAction::Centre, true, 2},
        {4, TAction::Right, false, 3}, {5, TAction::Left, false, 1},  {6, TAction::CloseIcon, true, 3},
        {3, TAction::Esc, false, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Show(c.Kind, c.Action, c.Tick, remind), c.Result)
            << "kind " << int(c.Kind) << " action " << int(c.Action) << " tick " << c.Tick;
    // Without a check box a tick cannot count.
    EXPECT_EQ(Show(3, TAction::Left, true), 1);
}

// Kinds 0 to 2 have one button, 3 has two, 4 has three, and 5 and 6 have two. Kind 9 has no
// buttons, an empty title and no icon.
TEST_F(MessageBoxTest, TitlesButtonsAndTheirPlaces) {
    const struct {
        quint8 Kind;
        const char* Title;
        QStringList Captions; // left to right
    } cases[] = {
        {0, "提示信息", {"确定(&O)"}},
        {1, "错误信息", {"确定(&O)"}},
        {2, "警告信息", {"确定(&O)"}},
        {3, "确认信息", {"确定(&O)", "取消"}},
        {4, "确认信息", {"是(&Y)", "否(&N)", "取消"}},
        {5, "确认信息", {"是(&Y)", "否(&N)"}},
        {6, "确认信息", {"是(&Y)", "否(&N)"}},
        {9, "", {}},
    };
    for (const auto& c : cases) {
        Tfrm_MsgDlg box;
        box.Prepare(c.Kind, QStringLiteral("短"), QString(), QString(), false);
        // Collects the buttons in slot order, left to right, keeping only those Prepare made
        // visible.
        QList<TImageButton*> shown;
        for (TImageButton* b : {box.sBtnLeft, box.sBtnCenter, box.sBtnRight})
            if (b->isVisibleTo(&box))
                shown << b;
        QStringList captions;
        for (auto* b : shown)
            captions << b->text();
        EXPECT_EQ(captions, c.Captions) << int(c.Kind);
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8(c.Title)) << int(c.Kind);
        EXPECT_EQ(box.labTitle->text(), QString::fromUtf8(c.Title)) << int(c.Kind);
        // The icon shows for kinds 0 to 6 only.
        EXPECT_EQ(box.imgIcon->isVisibleTo(&box), c.Kind <= 6) << int(c.Kind);
        // Kind 9 has no buttons, so there is no layout to check.
        if (shown.isEmpty())
            continue;
        // The last button keeps 16 pixels to the right edge, the others 8 between.
        EXPECT_EQ(shown.last()->x() + shown.last()->width(), box.width() - 16) << int(c.Kind);
        for (int i = 0; i + 1 < shown.size(); ++i)
            EXPECT_EQ(shown[i]->x() + shown[i]->width() + 8, shown[i + 1]->x()) << int(c.Kind);
        EXPECT_EQ(shown.first()->isVisibleTo(&box), true);
        // The left slot is always the first one used, so a single button sits in it, pushed to the
        // right edge.
        EXPECT_EQ(box.sBtnLeft->isVisibleTo(&box), true) << "one-button kinds use the left button";
    }
}

// Width has a floor of 300 and a cap of 500. Between them it follows an unwrapped label, and a
// longer message wraps at the cap.
TEST_F(MessageBoxTest, WidthFollowsTheMessage) {
    Tfrm_MsgDlg shortBox;
    shortBox.Prepare(0, QStringLiteral("好"), QString(), QString(), false);
    EXPECT_EQ(shortBox.width(), 300);
    // Prepare appends two spaces to the message.
    EXPECT_EQ(shortBox.labMessage->text(), QStringLiteral("好  "));
    const int shortHeight = shortBox.height();

    Tfrm_MsgDlg medium;
    medium.Prepare(0, QString(18, QChar(0x4E2D)), QString(), QString(), false);
    const int w = medium.labMessage->width();
    // These bounds put the box width, w + x + 20, above 300 and at most 500.
    ASSERT_GT(w, 280 - medium.labMessage->x());
    ASSERT_LE(w, 480 - medium.labMessage->x());
    EXPECT_EQ(medium.width(), w + medium.labMessage->x() + 20);
    EXPECT_FALSE(medium.labMessage->wordWrap());

    Tfrm_MsgDlg wide;
    wide.Prepare(3, QString(150, QChar(0x6587)), QString(), QString(), false);
    EXPECT_EQ(wide.width(), 500);
    EXPECT_TRUE(wide.labMessage->wordWrap());
    // The wrapped label ends at 480, keeping 20 pixels to the 500-pixel edge, as an unwrapped one
    // does.
    EXPECT_EQ(wide.labMessage->width(), 480 - wide.labMessage->x());
    // Every wrapped line fits, and the message panel grew to hold them.
    EXPECT_GE(wide.labMessage->height(), wide.labMessage->heightForWidth(wide.labMessage->width()));
    // 150 wide characters need at least four lines at this width.
    EXPECT_GE(wide.labMessage->height(), 4 * QFontMetrics(wide.labMessage->font()).height());
    // The panel keeps 10 pixels under the label's last row.
    EXPECT_EQ(wide.pnlMessage->height(), wide.labMessage->geometry().bottom() + 1 + 10);
    EXPECT_EQ(wide.height() - shortHeight, wide.pnlMessage->height() - shortBox.pnlMessage->height());
}

// Detail that is only whitespace counts as none. Real detail adds a toggle button that grows the
// box by 150 pixels while the detail panel shows.
TEST_F(MessageBoxTest, DetailPanelAddsItsHeightWhileShown) {
    Tfrm_MsgDlg plain;
    plain.Prepare(3, QStringLiteral("出错了"), QStringLiteral("   "), QString(), false);
    EXPECT_FALSE(plain.HasDetail);
    EXPECT_FALSE(plain.sBtnDetail->isVisibleTo(&plain));

    Tfrm_MsgDlg box;
    box.Prepare(3, QStringLiteral("出错了"), QStringLiteral("第一行\n第二行"), QString(), false);
    ASSERT_TRUE(box.sBtnDetail->isVisibleTo(&box));
    EXPECT_EQ(box.sBtnDetail->text(), QStringLiteral("显示详细信息"));
    // The toggle sits 8 pixels left of the left button.
    EXPECT_EQ(box.sBtnDetail->x() + box.sBtnDetail->width() + 8, box.sBtnLeft->x());
    EXPECT_EQ(box.memDetail->toPlainText(), QStringLiteral("第一行\n第二行"));
    const int closed = box.height();
    // Closed detail adds no height.
    EXPECT_EQ(closed, plain.height());
    box.sBtnDetail->click();
    EXPECT_EQ(box.height(), closed + 150);
    EXPECT_TRUE(box.pnlDetail->isVisibleTo(&box));
    EXPECT_EQ(box.sBtnDetail->text(), QStringLiteral("隐藏详细信息"));
    box.sBtnDetail->click();
    EXPECT_EQ(box.height(), closed);
    EXPECT_EQ(box.sBtnDetail->text(), QStringLiteral("显示详细信息"));
}

// An initial state of true starts the remind box ticked.
TEST_F(MessageBoxTest, RemindBoxShowsItsCaptionAndInitialState) {
    Tfrm_MsgDlg box;
    box.Prepare(3, QStringLiteral("确定？"), QString(), QStringLiteral("下次不再提示"), true);
    EXPECT_TRUE(box.HasRemind);
    EXPECT_TRUE(box.chkRemind->isVisibleTo(&box));
    EXPECT_EQ(box.chkRemind->text(), QStringLiteral("下次不再提示"));
    EXPECT_TRUE(box.chkRemind->isChecked());
    // The row sits inside the message panel, below the message.
    EXPECT_GE(box.pnlRemind->y(), box.labMessage->geometry().bottom());
    // The remind row's geometry is in the message panel's coordinates, so its bottom is compared
    // with the panel's height.
    EXPECT_LE(box.pnlRemind->geometry().bottom(), box.pnlMessage->height());
}

} // namespace
