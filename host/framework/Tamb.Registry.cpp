/*
 * Keeps key sections of an INI-style file in the configuration directory. OpenKey reads the whole
 * file under a process-wide lock and finds the section named by the normalised key. It copies that
 * section's values into the object, or, when creation is allowed, appends an empty section and
 * saves the file. ReadString answers from that copy until CloseKey or the next OpenKey clears it.
 */
#include "Tamb.Registry.h"

#include "Tamb.App.h"
#include "Tamb.Files.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>

namespace {
// Readers and writers of the file in this process take turns.
QMutex gFileLock;

// The sections of the file with their values, keys in normalised form.
QHash<QString, QHash<QString, QString>> ReadFile(const QByteArray& AText) {
    // Skips comment lines, lines before the first section header, and lines whose '=' is missing
    // or comes first. Names are trimmed and lowercased; values are trimmed and may contain further
    // '=' signs. A repeated name keeps its last value.
    QHash<QString, QHash<QString, QString>> sections;
    QString current;
    bool inSection = false;
    for (const QByteArray& raw : AText.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = TRegistry::NormalizeKey(line.mid(1, line.size() - 2));
            sections[current];
            inSection = true;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (!inSection || eq <= 0)
            continue;
        sections[current].insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return sections;
}
} // namespace

QString TRegistry::FileName() {
    return TApp::GetConfigDir() + QStringLiteral("/registry.ini");
}

// Example: " \a\\b/ " becomes "a/b". Case is kept, so section names that differ only in case stay
// separate.
QString TRegistry::NormalizeKey(const QString& AKey) {
    QString k = AKey.trimmed();
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = k.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

bool TRegistry::OpenKey(const QString& AKey, bool ACanCreate) {
    CloseKey();
    const QString key = NormalizeKey(AKey);
    QMutexLocker l(&gFileLock);
    QFile file(FileName());
    QByteArray text;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            FLastError = file.errorString();
            return false;
        }
        text = file.readAll();
        file.close();
    }
    const auto sections = ReadFile(text);
    const auto it = sections.constFind(key);
    if (it == sections.constEnd()) {
        if (!ACanCreate) {
            FLastError = QStringLiteral("注册表项[%1]不存在").arg(key);
            return false;
        }
        TambMakePrivateDir(TApp::GetConfigDir());
        QSaveFile out(FileName());
        // A newline is added first so the new header does not join the file's last line. QSaveFile
        // replaces the file only on commit, so a failed write leaves the old file in place.
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        text += '[' + key.toUtf8() + "]\n";
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
            FLastError = out.errorString();
            return false;
        }
    } else {
        FValues = *it;
    }
    FKey = key;
    FOpen = true;
    return true;
}

QString TRegistry::ReadString(const QString& AName) const {
    return FOpen ? FValues.value(AName.trimmed().toLower()) : QString();
}

void TRegistry::CloseKey() {
    FKey.clear();
    FValues.clear();
    FOpen = false;
}
