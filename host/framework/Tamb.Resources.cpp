/*
 * Maps resource keys of the form "package@relative/path" to files under the application's
 * resources folder and reads them. ResolvePath checks the package name and every path segment
 * before it builds a path. GetBytes then requires a regular file whose canonical path lies inside
 * the package's canonical folder. Each failure is logged and thrown through Refuse. GetString
 * decodes the same bytes as UTF-8.
 */
#include "Tamb.Resources.h"

#include "Tamb.App.h"
#include "Tamb.Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// A name must start with a letter, digit or underscore and may go on with those, dots or hyphens;
// "core-1.2" passes, while ".hidden" and "a/b" fail.
bool IsPackageName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return re.match(name).hasMatch() && name != QLatin1String("..");
}

// Logs, then throws, so a call never returns and GetBytes runs none of its later steps after a
// refusal.
[[noreturn]] void Refuse(const QString& key, const QString& why) {
    const QString message = QStringLiteral("资源[%1]%2").arg(key, why);
    TLoggerUtils::Error(message, false);
    throw ETambException(message);
}
} // namespace

// An empty result marks a rejected name, and both callers treat it as a refusal.
QString TResourceRepository::PackageDir(const QString& APackage) {
    if (!IsPackageName(APackage))
        return QString();
    return TTambApp::GetRootPath() + QStringLiteral("/resources/") + APackage;
}

QString TResourceRepository::ResolvePath(const QString& AKey) {
    const qsizetype at = AKey.indexOf(QLatin1Char('@'));
    // at <= 0 covers both a missing '@' (-1) and an empty package name such as "@x".
    if (at <= 0)
        return QString();
    const QString dir = PackageDir(AKey.left(at));
    if (dir.isEmpty())
        return QString();
    const QString path = AKey.mid(at + 1);
    // Judged segment by segment before any cleaning, so "a/../../x" cannot
    // be folded into something that looks harmless.
    if (path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return QString();
    QStringList parts;
    // Empty segments from "//" or edge slashes are dropped and "." is skipped, so
    // "ui@./img//a.png" becomes ".../resources/ui/img/a.png", while "ui@a/../b" is refused.
    for (const QString& seg : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (seg == QLatin1String(".."))
            return QString();
        if (seg != QLatin1String("."))
            parts.append(seg);
    }
    // A path made only of slashes or dots would otherwise name the package folder itself.
    if (parts.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QByteArray TResourceRepository::GetBytes(const QString& AKey) {
    const QString file = ResolvePath(AKey);
    if (file.isEmpty())
        Refuse(AKey, QStringLiteral("的名称无效"));
    const QFileInfo fi(file);
    if (!fi.isFile())
        Refuse(AKey, QStringLiteral("不存在"));
    // A link inside the package must not lead out of it.
    const QString pkg = QFileInfo(PackageDir(AKey.left(AKey.indexOf(QLatin1Char('@'))))).canonicalFilePath();
    // canonicalFilePath resolves links and is empty when the folder is missing; the added '/'
    // keeps ".../ui2/x" from passing as inside ".../ui".
    if (pkg.isEmpty() || !fi.canonicalFilePath().startsWith(pkg + QLatin1Char('/')))
        Refuse(AKey, QStringLiteral("不在资源包内"));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        Refuse(AKey, QStringLiteral("无法读取:") + f.errorString());
    return f.readAll();
}

// Invalid UTF-8 sequences come back as replacement characters rather than an error.
QString TResourceRepository::GetString(const QString& AKey) { return QString::fromUtf8(GetBytes(AKey)); }
