/*
 * Tests the nickname dialog run through TTambSkinForm::DoModal, with TModalSeam standing in for
 * the modal loop: its callback receives the dialog, types into the field, clicks the buttons and
 * returns form.result(), which DoModal turns into its bool. The tests cover the refusal of a blank
 * name, the trimming of a valid one, storage in both the session user and the xt_user table, the
 * current nickname shown on opening, and Exit giving false.
 */
#include "ServiceTestSupport.h"
#include "TambApp.UI.Jcxx.UserEditNickName.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPushButton>

class NickNameEditorTest : public ServiceTest {};

TEST_F(NickNameEditorTest, RefusesBlanksThenSavesTheTrimmedNickname) {
    TestSupport::TakeDialogs();
    bool sawEmptyError = false;
    TModalSeam::Set([&](QDialog& d) {
        auto& form = static_cast<TUserEditNickNameForm&>(d);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("修改昵称"));
        EXPECT_EQ(form.size(), QSize(491, 268));
        form.txtNickName->setText(QStringLiteral("   "));
        form.btnSubmit->click();
        sawEmptyError = TestSupport::TakeDialogs() == QStringList{QStringLiteral("error:请输入昵称")};
        // A result of 0 means the dialog was not accepted, so the blank entry left it open.
        EXPECT_EQ(form.result(), 0); // still open
        form.txtNickName->setText(QStringLiteral("  小王 "));
        form.btnSubmit->click();
        // The second submit accepts the trimmed name, and returning that result makes DoModal
        // true.
        return form.result();
    });
    const bool ok = TTambSkinForm::DoModal<TUserEditNickNameForm>();
    TModalSeam::Clear();
    EXPECT_TRUE(sawEmptyError);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TApp::GetContext().GetSession().GetCurrentUser().NickName, QStringLiteral("小王"));
    EXPECT_EQ(P().Query(QStringLiteral("SELECT nick_name FROM xt_user WHERE id='admin'"))->Fields(0).AsString(),
              QStringLiteral("小王"));
}

TEST_F(NickNameEditorTest, ShowsTheCurrentNicknameAndExitReturnsFalse) {
    TSessionUser u = TApp::GetContext().GetSession().GetCurrentUser();
    u.NickName = QStringLiteral("老李");
    TApp::GetContext().GetSession().SetCurrentUser(u);
    QString shown;
    TModalSeam::Set([&](QDialog& d) {
        auto& form = static_cast<TUserEditNickNameForm&>(d);
        shown = form.txtNickName->text();
        form.btnExit->click();
        return form.result();
    });
    EXPECT_FALSE(TTambSkinForm::DoModal<TUserEditNickNameForm>());
    TModalSeam::Clear();
    EXPECT_EQ(shown, QStringLiteral("老李"));
}
