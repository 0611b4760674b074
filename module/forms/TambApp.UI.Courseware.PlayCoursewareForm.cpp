/*
 * Plays a training video by loading its page into the form's own web view, after checking that the
 * address is http or https.
 */
#include "TambApp.UI.Courseware.PlayCoursewareForm.h"

#include "Tamb.Log.h"

#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

TPlayCoursewareForm::TPlayCoursewareForm(QWidget* parent)
    : TTambSkinForm(parent), FWb(new QWebEngineView(this)) {
    FWb->setObjectName(QStringLiteral("wb"));
    FWb->setContextMenuPolicy(Qt::NoContextMenu);
    // The video starts by itself, as the page asks.
    FWb->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    FWb->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FWb);
    // Makes this a separate window with minimise, maximise and close buttons.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(790, 470);
}

void TPlayCoursewareForm::Initialize() {
    // Parameter 2 gives the title and parameter 1 the address; the address is checked only when
    // the form is shown.
    setWindowTitle(kTitlePrefix + GetParameter(2));
    FUrl = GetParameter(1);
}

void TPlayCoursewareForm::Showing() {
    // The address comes from the platform's catalogue: only web pages play.
    const QUrl url(FUrl);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        // Any other scheme, including an empty address, is logged and answered with an inline
        // message instead of a load.
        TLoggerUtils::Error(QStringLiteral("培训视频地址无效:") + FUrl, false);
        FWb->setHtml(
            QStringLiteral("<html><body style=\"font-family:'Noto Sans CJK SC';color:#666;padding:24px\">"
                           "视频地址无效，无法播放。</body></html>"));
        return;
    }
    FWb->load(url);
}
