/*
 * Shows one risk warning passed in as a map and marks it read through the misc service when it is
 * first shown. On close, the two check boxes are turned into a code stored in the session.
 */
#include "TambApp.UI.Comm.NoticeDetailDataForm.h"

#include "Tamb.App.h"
#include "TambApp.Biz.Intf.MiscService.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

// Builds a title band, a read-only body and the answer footer, stacked so that the body takes the
// spare height.
TNoticeDetailDataForm::TNoticeDetailDataForm(QWidget* parent) : TTambSkinForm(parent) {
    setWindowTitle(QStringLiteral("通知公告"));
    resize(640, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    titlePanel = new QFrame(this);
    titlePanel->setObjectName(QStringLiteral("titlePanel"));
    titlePanel->setStyleSheet(QStringLiteral("#titlePanel{background:#1d5fa8;}"));
    textTitle = new QLabel(titlePanel);
    textTitle->setObjectName(QStringLiteral("textTitle"));
    // The title is the platform's text: shown as it is, never as markup.
    textTitle->setTextFormat(Qt::PlainText);
    textTitle->setWordWrap(true);
    textTitle->setStyleSheet(QStringLiteral("color:#ffffff;font-size:16px;font-weight:600;"));
    auto* tl = new QVBoxLayout(titlePanel);
    tl->setContentsMargins(18, 12, 18, 12);
    tl->addWidget(textTitle);

    bodyPanel = new QFrame(this);
    bodyPanel->setObjectName(QStringLiteral("bodyPanel"));
    TextBody = new QTextEdit(bodyPanel);
    TextBody->setObjectName(QStringLiteral("TextBody"));
    TextBody->setReadOnly(true);
    auto* bl = new QVBoxLayout(bodyPanel);
    bl->setContentsMargins(18, 12, 18, 6);
    bl->addWidget(TextBody);

    // The footer holds the two answers; each label is the buddy of its check box.
    MfxxKtpnl2 = new QFrame(this);
    MfxxKtpnl2->setObjectName(QStringLiteral("MfxxKtpnl2"));
    checkBox = new QCheckBox(MfxxKtpnl2);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    ktlbl1 = new QLabel(QStringLiteral("我已阅读，不再提示"), MfxxKtpnl2);
    ktlbl1->setObjectName(QStringLiteral("ktlbl1"));
    Bzchckbx = new QCheckBox(MfxxKtpnl2);
    Bzchckbx->setObjectName(QStringLiteral("Bzchckbx"));
    ktlbl2 = new QLabel(QStringLiteral("此条信息对我没帮助"), MfxxKtpnl2);
    ktlbl2->setObjectName(QStringLiteral("ktlbl2"));
    ktlbl1->setBuddy(checkBox);
    ktlbl2->setBuddy(Bzchckbx);
    auto* kl = new QHBoxLayout(MfxxKtpnl2);
    kl->setContentsMargins(18, 6, 18, 12);
    kl->addStretch(1);
    kl->addWidget(checkBox);
    kl->addWidget(ktlbl1);
    kl->addSpacing(24);
    kl->addWidget(Bzchckbx);
    kl->addWidget(ktlbl2);

    layout->addWidget(titlePanel);
    layout->addWidget(bodyPanel, 1);
    layout->addWidget(MfxxKtpnl2);
}

void TNoticeDetailDataForm::Showing() {
    // Showing may run more than once, so FShown limits the filling and the read mark to the first
    // time.
    if (FShown)
        return;
    FShown = true;
    setWindowTitle(QStringLiteral("风险提醒"));
    THashMap map;
    // The warning map is the list parameter at index 1. It is used only when the parameters are a
    // list with more than one item and that item converts to THashMap; otherwise map stays
    // default.
    const QVariant p = ParameterCount() > 1 && Parameters().metaType().id() == QMetaType::QVariantList
                           ? Parameters().toList().at(1)
                           : QVariant();
    if (p.canConvert<THashMap>())
        map = p.value<THashMap>();
    const QString fxqbid = map.GetString(QStringLiteral("fxqbid"));
    textTitle->setText(map.GetString(QStringLiteral("fxbt")));
    // Two ideographic spaces indent the first line of the body.
    TextBody->setPlainText(QStringLiteral("\u3000\u3000") + map.GetString(QStringLiteral("fxnr")));
    // The read mark is sent with the fxqbid from the map and the current taxpayer's djxh.
    ServiceLocator::GetService<IMiscService>()->readRiskMessage(
        fxqbid, TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh);
}

void TNoticeDetailDataForm::Finalize() {
    // Bzchckbx wins over checkBox. Both ticked gives "01", only checkBox gives "03", and neither
    // keeps the default "02".
    QString kind = QStringLiteral("02");
    if (Bzchckbx->isChecked())
        kind = QStringLiteral("01");
    else if (checkBox->isChecked())
        kind = QStringLiteral("03");
    TApp::GetContext().GetSession().SetValue(QStringLiteral("tzggkzlx"), kind);
}
