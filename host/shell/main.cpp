#include "Tamb.App.h"
#include "Tamb.Module.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <dlfcn.h>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamb"));
    const QString modulePath = TTambApp::GetRootPath() + QStringLiteral("/ovra.app");
    void* handle = dlopen(QFile::encodeName(modulePath).constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        QMessageBox::critical(nullptr, QStringLiteral("错误"),
                              QStringLiteral("无法加载模块文件[%1]:%2").arg(modulePath, QString::fromLocal8Bit(dlerror())));
        return 1;
    }
    QLabel label(QStringLiteral("已加载 %1 个模块").arg(ModuleManager().Modules().size()));
    label.show();
    return app.exec();
}
