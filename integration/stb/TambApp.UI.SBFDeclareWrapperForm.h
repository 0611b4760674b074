#pragma once
// The social-insurance declaration site in the embedded browser, entered by
// posting the single sign-on token to the site's address. Launched with the
// address and the form-encoded body ("token=...").
#include "Tamb.UI.SkinForm.h"
#include "Tamb.UI.WebBrowser.h"

class TSBFDeclareWrapperForm : public TTambSkinForm {
    Q_OBJECT
    Q_CLASSINFO("ModuleEntry", "{id: \"ModuleSBFDeclareWrapper\", title: \"社保费申报系统\"}")
public:
    Q_INVOKABLE explicit TSBFDeclareWrapperForm(QWidget* parent = nullptr);

    // The body as posted: one byte per character. The body comes URL-encoded
    // and so is ASCII; a character beyond one byte goes as the percent-encoded
    // UTF-8 of it.
    static QByteArray PostData(const QString& APostString);

    TWebBrowser* wrapper;
    QString FUrl;
    QString FPostString;

protected:
    void Initialize() override;
    void Showing() override;
};
