#pragma once
// A notice of the tax authority, shown as the page of the bureau's notice
// service. Opening it marks the notice read. Without the page (no address
// set, or it cannot be opened) the form shows what is stored of the notice
// with a note saying why.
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
    // The note shown above the stored summary; empty while the bureau's page
    // is shown.
    const QString& SummaryNote() const { return FSummaryNote; }

protected:
    void Showing() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DocumentComplete(bool AOk);
    void ShowSummary(const QString& ANote);

    QString FNoticeId;
    QString FNoticeUrl;
    QString FSummaryNote;
    QTimer FBlink;
};
