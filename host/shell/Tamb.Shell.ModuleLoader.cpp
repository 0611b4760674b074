#include "Tamb.Shell.ModuleLoader.h"

#include "Tamb.App.h"
#include "Tamb.Module.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

QString TambShell::ModuleLibraryPath() { return TTambApp::GetRootPath() + QStringLiteral("/ovra.app"); }

void* TambShell::LoadModuleLibrary(const QString& APath, QString& AError) {
    const QFileInfo info(APath);
    if (!info.exists()) {
        AError = QStringLiteral("找不到模块文件[%1]，请重新安装客户端").arg(APath);
        return nullptr;
    }
    if (!info.isFile() || !info.isReadable()) {
        AError = QStringLiteral("模块文件[%1]无法读取，请检查文件权限").arg(APath);
        return nullptr;
    }
    TModuleRegistration::TakeFailure(); // what an earlier load left
    void* handle = dlopen(QFile::encodeName(APath).constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* reason = dlerror();
        AError = QStringLiteral("无法加载模块文件[%1]：%2")
                     .arg(APath, reason ? QString::fromLocal8Bit(reason) : QStringLiteral("未知错误"));
        return nullptr;
    }
    // The library registers itself while it loads; when that failed it has
    // taken its registrations back and the load fails. The library stays
    // mapped: Qt may keep type information that points into it.
    const QString failure = TModuleRegistration::TakeFailure();
    if (!failure.isEmpty()) {
        AError = QStringLiteral("模块文件[%1]注册失败：%2，请重新安装客户端").arg(APath, failure);
        return nullptr;
    }
    return handle;
}
