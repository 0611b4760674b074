#pragma once
#include "Tamb.UI.SkinForm.h"

class QWebEngineView;

// The player of a training video: the video's play page in a browser view
// of its own (without the native bridge). Opened with the arguments
// [play address, title].
class TPlayCoursewareForm : public TTambSkinForm {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPlayCoursewareForm(QWidget* parent = nullptr);

    static inline const QString kTitlePrefix = QStringLiteral("在线培训视频 - ");

    QWebEngineView* wb() const { return FWb; }
    QString Url() const { return FUrl; }

protected:
    void Initialize() override;
    void Showing() override;

private:
    QWebEngineView* FWb;
    QString FUrl;
};
