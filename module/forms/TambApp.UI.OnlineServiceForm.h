#pragma once
#include "Tamb.UI.SkinForm.h"

class QWebEngineView;

// The bureau's online service desk, a web address shown in a browser view
// that has no native bridge.
class TZxkfHomeForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id: \"ModuleZxkfHome\", title: \"在线客服首页\"}")
public:
    Q_INVOKABLE explicit TZxkfHomeForm(QWidget* parent = nullptr);
    QWebEngineView* Browser() const { return FBrowser; }

protected:
    void Initialize() override;
    void Showing() override;

private:
    QWebEngineView* FBrowser;
};
