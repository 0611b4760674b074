/*
 * Posts a form-encoded body to a web address in an embedded browser that fills the form.
 * Initialize reads launch parameter 1 into FUrl and parameter 2 into FPostString. Showing
 * maximizes the form when it is a top-level window, then posts the body that PostData builds from
 * FPostString.
 */
#include "TambApp.UI.SBFDeclareWrapperForm.h"

#include <QUrl>
#include <QVBoxLayout>

TSBFDeclareWrapperForm::TSBFDeclareWrapperForm(QWidget* parent) : TTambSkinForm(parent) {
    setObjectName(QStringLiteral("SBFDeclareWrapperForm"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    resize(543, 281);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    wrapper = new TWebBrowser(this);
    wrapper->setObjectName(QStringLiteral("wrapper"));
    layout->addWidget(wrapper);
}

void TSBFDeclareWrapperForm::Initialize() {
    setWindowTitle(QStringLiteral("Corrowen(社保费)"));
    FUrl = GetParameter(1);
    FPostString = GetParameter(2);
}

// The reserve is only a starting size, since a percent-encoded character adds several bytes.
QByteArray TSBFDeclareWrapperForm::PostData(const QString& APostString) {
    QByteArray bytes;
    bytes.reserve(APostString.size());
    for (const QChar c : APostString) {
        // Characters up to 0xFF go as that one byte: "é" (U+00E9) becomes byte 0xE9. A wider
        // character is percent-encoded as UTF-8: "中" becomes "%E4%B8%AD".
        if (c.unicode() <= 0xFF)
            bytes.append(static_cast<char>(c.unicode()));
        else
            bytes.append(QUrl::toPercentEncoding(QString(c)));
    }
    return bytes;
}

void TSBFDeclareWrapperForm::Showing() {
    // When the form is embedded in the client's frame it keeps the frame's size; only a top-level
    // form maximizes.
    if (isWindow())
        showMaximized();
    wrapper->Navigate2(FUrl, 0, QVariant(), QVariant(PostData(FPostString)),
                       QStringLiteral("Content-Type: application/x-www-form-urlencoded"));
}
