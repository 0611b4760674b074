#include "TambApp.UI.Comm.NoticeDetailForm.h"

#include "Tamb.App.h"
#include "TambApp.Biz.Intf.MiscService.h"

#include <QFrame>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {
QFrame* Box(QWidget* parent, const char* name, const QString& style) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setStyleSheet(style);
    return f;
}
} // namespace

TNoticeDetailForm::TNoticeDetailForm(QWidget* parent) : TTambSkinForm(parent) {
    setObjectName(QStringLiteral("NoticeDetailForm"));
    resize(960, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    embdwbContent = new QWebEngineView(this);
    embdwbContent->setObjectName(QStringLiteral("embdwbContent"));
    layout->addWidget(embdwbContent);

    // The loading panel lies over the browser until the page is complete.
    pnlWaiting = Box(this, "pnlWaiting", QStringLiteral("#pnlWaiting{background:#f4f6f9;}"));
    kpOuterBoxPanel = Box(pnlWaiting, "kpOuterBoxPanel",
                          QStringLiteral("#kpOuterBoxPanel{background:#dde3ea;border-radius:6px;}"));
    kpMiddleBoxPanel = Box(kpOuterBoxPanel, "kpMiddleBoxPanel", QStringLiteral("#kpMiddleBoxPanel{background:#ffffff;}"));
    kpInnerBoxPanel = Box(kpMiddleBoxPanel, "kpInnerBoxPanel", QStringLiteral("#kpInnerBoxPanel{background:#ffffff;}"));
    MessageTextLabel = new QLabel(QStringLiteral("数据加载中，请稍候 ... ..."), kpInnerBoxPanel);
    MessageTextLabel->setObjectName(QStringLiteral("MessageTextLabel"));
    MessageTextLabel->setAlignment(Qt::AlignCenter);
    MessageTextLabel->setStyleSheet(QStringLiteral("color:#1d5fa8;font-size:15px;"));
    for (auto [outer, inner] : {std::pair<QWidget*, QWidget*>{pnlWaiting, kpOuterBoxPanel},
                                {kpOuterBoxPanel, kpMiddleBoxPanel},
                                {kpMiddleBoxPanel, kpInnerBoxPanel},
                                {kpInnerBoxPanel, MessageTextLabel}}) {
        auto* l = new QVBoxLayout(outer);
        l->setContentsMargins(outer == pnlWaiting ? 0 : 2, outer == pnlWaiting ? 0 : 2, outer == pnlWaiting ? 0 : 2,
                              outer == pnlWaiting ? 0 : 2);
        l->addWidget(inner, 0, outer == pnlWaiting ? Qt::AlignCenter : Qt::Alignment());
    }
    kpOuterBoxPanel->setFixedSize(320, 80);
    pnlWaiting->hide();

    // Blinks: one second on, one second off.
    FBlink.setInterval(1000);
    connect(&FBlink, &QTimer::timeout, this, [this] { MessageTextLabel->setVisible(!MessageTextLabel->isVisible()); });
    connect(embdwbContent, &QWebEngineView::loadFinished, this, [this](bool) { DocumentComplete(); });
}

void TNoticeDetailForm::Showing() {
    setWindowTitle(QStringLiteral("通知公告"));
    pnlWaiting->setGeometry(rect());
    pnlWaiting->raise();
    pnlWaiting->show();
    MessageTextLabel->show();
    FBlink.start();

    const QString id = GetParameter(1);
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    ServiceLocator::GetService<IMiscService>()->readNotice(id, djxh);

    FNoticeUrl = TApp::GetContext().GetSettings().GetValue(QStringLiteral("TZGGXQ_URL")) + QStringLiteral("?id=") +
                 QString::fromLatin1(QUrl::toPercentEncoding(id));
    const QString url = FNoticeUrl;
    // Navigate a moment later so the form paints its loading panel first.
    QTimer::singleShot(10, this, [this, url] { embdwbContent->load(QUrl(url)); });
}

void TNoticeDetailForm::DocumentComplete() {
    FBlink.stop();
    pnlWaiting->hide();
}

void TNoticeDetailForm::resizeEvent(QResizeEvent* event) {
    TTambSkinForm::resizeEvent(event);
    pnlWaiting->setGeometry(rect());
}
