#include "TambApp.UI.OnlineServiceForm.h"

#include "Tamb.App.h"
#include "Tamb.Log.h"

#include <QVBoxLayout>
#include <QWebEngineView>

TZxkfHomeForm::TZxkfHomeForm(QWidget* parent) : TTambSkinForm(parent), FBrowser(new QWebEngineView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FBrowser);
    resize(1024, 680);
}

void TZxkfHomeForm::Initialize() { setWindowTitle(QStringLiteral("在线客服")); }

void TZxkfHomeForm::Showing() {
    const QString address = TApp::GetContext().GetSettings().GetValue(QStringLiteral("ZXKF_URL"));
    const QUrl url(address);
    // Only web addresses: a setting pointing at a local file or a script
    // address is not loaded.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        TLoggerUtils::Error(QStringLiteral("在线客服地址无效:") + address, false);
        return;
    }
    FBrowser->load(url);
}
