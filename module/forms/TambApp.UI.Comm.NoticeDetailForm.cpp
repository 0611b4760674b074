/*
 * Loads the bureau's notice page into a web view under a blinking loading panel, after marking the
 * notice read. Showing builds the address from the TZGGXQ_URL setting and the notice id. The
 * view's loadFinished reaches DocumentComplete, which hides the panel, or after a failed load
 * replaces the page once with ShowSummary. ShowSummary reads the notice from the local store and
 * writes it as escaped HTML into the same view; FSummaryNote records that it has done so.
 */
#include "TambApp.UI.Comm.NoticeDetailForm.h"

#include "Tamb.App.h"
#include "Tamb.Utils.h"
#include "TambApp.Biz.Intf.MiscService.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"

#include <QFrame>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {
// A named frame with its own style sheet; the name lets the sheet's #id selector match it.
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
    kpMiddleBoxPanel =
        Box(kpOuterBoxPanel, "kpMiddleBoxPanel", QStringLiteral("#kpMiddleBoxPanel{background:#ffffff;}"));
    kpInnerBoxPanel =
        Box(kpMiddleBoxPanel, "kpInnerBoxPanel", QStringLiteral("#kpInnerBoxPanel{background:#ffffff;}"));
    MessageTextLabel = new QLabel(QStringLiteral("数据加载中，请稍候 ... ..."), kpInnerBoxPanel);
    MessageTextLabel->setObjectName(QStringLiteral("MessageTextLabel"));
    MessageTextLabel->setAlignment(Qt::AlignCenter);
    MessageTextLabel->setStyleSheet(QStringLiteral("color:#1d5fa8;font-size:15px;"));
    // Four nested boxes: the outermost panel centres the 320 by 80 box with no margin, and each
    // inner box sits 2 pixels inside its parent, giving a framed card around the label.
    for (auto [outer, inner] : {std::pair<QWidget*, QWidget*>{pnlWaiting, kpOuterBoxPanel},
                                {kpOuterBoxPanel, kpMiddleBoxPanel},
                                {kpMiddleBoxPanel, kpInnerBoxPanel},
                                {kpInnerBoxPanel, MessageTextLabel}}) {
        auto* l = new QVBoxLayout(outer);
        l->setContentsMargins(outer == pnlWaiting ? 0 : 2, outer == pnlWaiting ? 0 : 2,
                              outer == pnlWaiting ? 0 : 2, outer == pnlWaiting ? 0 : 2);
        l->addWidget(inner, 0, outer == pnlWaiting ? Qt::AlignCenter : Qt::Alignment());
    }
    kpOuterBoxPanel->setFixedSize(320, 80);
    pnlWaiting->hide();

    // Blinks: one second on, one second off.
    FBlink.setInterval(1000);
    // Toggling visibility makes the message flash. Showing makes the label visible again before
    // starting the timer, so a reopened form starts lit.
    connect(&FBlink, &QTimer::timeout, this,
            [this] { MessageTextLabel->setVisible(!MessageTextLabel->isVisible()); });
    connect(embdwbContent, &QWebEngineView::loadFinished, this, [this](bool ok) { DocumentComplete(ok); });
}

void TNoticeDetailForm::Showing() {
    setWindowTitle(QStringLiteral("通知公告"));
    // The panel is sized to the whole form and raised over the browser; resizeEvent keeps it
    // covering the form.
    pnlWaiting->setGeometry(rect());
    pnlWaiting->raise();
    pnlWaiting->show();
    MessageTextLabel->show();
    FBlink.start();

    const QString id = GetParameter(1);
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    ServiceLocator::GetService<IMiscService>()->readNotice(id, djxh);

    FNoticeId = id;
    FSummaryNote.clear();
    const QString address = TApp::GetContext().GetSettings().GetValue(QStringLiteral("TZGGXQ_URL"));
    // The id is percent-encoded, so id a&b gives address + ?id=a%26b and cannot add parameters of
    // its own.
    FNoticeUrl = address + QStringLiteral("?id=") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    // Only a blank address is refused; otherwise the address is used untrimmed.
    if (address.trimmed().isEmpty()) {
        ShowSummary(QStringLiteral("未设置通知公告详情页面的地址，以下是本机保存的通知摘要。"));
        return;
    }
    const QString url = FNoticeUrl;
    // Navigate a moment later so the form paints its loading panel first.
    QTimer::singleShot(10, this, [this, url] { embdwbContent->load(QUrl(url)); });
}

void TNoticeDetailForm::DocumentComplete(bool AOk) {
    // A page that cannot be opened would leave an empty window: the stored
    // summary takes its place.
    if (!AOk && FSummaryNote.isEmpty()) {
        ShowSummary(QStringLiteral("无法打开通知公告详情页面，以下是本机保存的通知摘要。"));
        return;
    }
    // Both a loaded page and a loaded summary end here. Because FSummaryNote is set before the
    // summary's setHtml, a failure after the summary only hides the panel instead of looping.
    FBlink.stop();
    pnlWaiting->hide();
}

// The stored notice as a page of its own; every stored text is escaped, so
// it shows as text whatever it holds.
void TNoticeDetailForm::ShowSummary(const QString& ANote) {
    // This is set first so that DocumentComplete can tell the summary from the bureau's page when
    // the view reports it loaded.
    FSummaryNote = ANote;
    const QString djxh = TApp::GetContext().GetSession().GetCurrentTaxpayer().djxh;
    // Looks up the notice by the current taxpayer and the notice id; no match gives a page saying
    // it is not stored here.
    const std::unique_ptr<TNotice> notice = TEntityFetcher<TNotice>::Create(Repository::GetPersisterProxy())
                                                ->Eq(QStringLiteral("djxh"), djxh)
                                                ->Eq(QStringLiteral("tzggid"), FNoticeId)
                                                ->GetOne();
    QString body;
    if (!notice) {
        body = QStringLiteral("<h1>通知公告</h1><p>本机没有保存这条通知公告。</p>");
    } else {
        body = QStringLiteral("<h1>") + notice->tzzy.toHtmlEscaped() + QStringLiteral("</h1>");
        // Dates left at zero are left out rather than printed.
        if (!notice->fbrq.IsZero())
            body += QStringLiteral("<p>发布日期：") +
                    TDateTimeUtils::ToDateString(notice->fbrq).toHtmlEscaped() + QStringLiteral("</p>");
        if (!notice->Blsj.IsZero())
            body += QStringLiteral("<p>办理期限：") +
                    TDateTimeUtils::ToDateTimeString(notice->Blsj).toHtmlEscaped() + QStringLiteral("</p>");
    }
    const QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
                       "body{font-family:sans-serif;margin:28px 40px;color:#222;line-height:1.8}"
                       ".note{background:#fff7e6;border:1px solid #f0c36d;color:#8a5a00;padding:8px 12px}"
                       "h1{font-size:20px;color:#1d5fa8}</style></head><body><p class=\"note\">") +
        ANote.toHtmlEscaped() + QStringLiteral("</p>") + body + QStringLiteral("</body></html>");
    embdwbContent->setHtml(html);
}

void TNoticeDetailForm::resizeEvent(QResizeEvent* event) {
    TTambSkinForm::resizeEvent(event);
    pnlWaiting->setGeometry(rect());
}
