#pragma once
// A notice of the tax authority, shown as the page of the bureau's notice
// service. Opening it marks the notice read.
#include "Tamb.UI.SkinForm.h"

#include <QTimer>

class QFrame;
class QLabel;
class QWebEngineView;

class TNoticeDetailForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id:\"ModuleNoticeDetail\",title:\"通知公告详情页面\"}")
public:
    Q_INVOKABLE explicit TNoticeDetailForm(QWidget* parent = nullptr);

    QWebEngineView* embdwbContent;
    QFrame* pnlWaiting;
    QFrame* kpOuterBoxPanel;
    QFrame* kpMiddleBoxPanel;
    QFrame* kpInnerBoxPanel;
    QLabel* MessageTextLabel;

    // The address the form navigates to (setting TZGGXQ_URL + "?id=" + id).
    const QString& NoticeUrl() const { return FNoticeUrl; }

protected:
    void Showing() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DocumentComplete();

    QString FNoticeUrl;
    QTimer FBlink;
};
