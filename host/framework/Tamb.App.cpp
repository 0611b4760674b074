/*
 * Holds the host's process-wide state: one lazily built context with settings, session and shell,
 * the root, data and config paths, and the Chinese translations. Settings combine read-only
 * defaults under the root's resources with a private user file that overrides them. Session values
 * not set in this run fall back to the settings' Session section. Paths come from Configure, then
 * an environment variable, then a standard location, and are cached on first use under one mutex.
 * Translations are installed once as the application object is constructed.
 */
#include "Tamb.App.h"

#include "Tamb.Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

namespace {

// An empty member means not resolved yet.
struct TPaths {
    QString Root;
    QString Data;
    QString Config;
};

// Guards every read and write of gPaths.
QMutex gPathLock;
TPaths gPaths;

// An empty variable counts as unset.
QString EnvOr(const char* name, const QString& fallback) {
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

class TIniSettings final : public ISettings {
public:
    // Defaults are read once into the hash; later changes to the defaults file are not seen until
    // the object is rebuilt.
    TIniSettings() {
        const QString defaults = TTambApp::GetRootPath() + QStringLiteral("/resources/config/settings.ini");
        if (QFileInfo::exists(defaults)) {
            QSettings d(defaults, QSettings::IniFormat);
            for (const QString& k : d.allKeys())
                FDefaults.insert(k, Text(d.value(k)));
        }
        // Makes the directory and file private before QSettings first writes them.
        TambMakePrivateDir(TApp::GetConfigDir());
        // QSettings rewrites the file through a copy that keeps its mode.
        const QString user = TApp::GetConfigDir() + QStringLiteral("/settings.ini");
        TambMakePrivateFile(user);
        FUser = std::make_unique<QSettings>(user, QSettings::IniFormat);
    }
    // A key present in the user file wins over the default even when its value is empty.
    QString GetValue(const QString& key) const override {
        QMutexLocker l(&FLock);
        if (FUser->contains(key))
            return Text(FUser->value(key));
        return FDefaults.value(key);
    }
    void SetValue(const QString& key, const QString& value) override {
        QMutexLocker l(&FLock);
        FUser->setValue(key, value);
    }
    // Throws ETambException naming the file if writing failed; values set since the last Save
    // remain in memory.
    void Save() override {
        QMutexLocker l(&FLock);
        FUser->sync();
        if (FUser->status() != QSettings::NoError)
            throw ETambException(QStringLiteral("无法写入设置文件[%1]").arg(FUser->fileName()));
    }

private:
    // An unquoted value with commas reads as a list; it is meant as the text.
    static QString Text(const QVariant& AValue) {
        // For example, an unquoted a,b is read as the list ["a","b"] and joined back to "a,b".
        return AValue.typeId() == QMetaType::QStringList ? AValue.toStringList().join(QLatin1Char(','))
                                                         : AValue.toString();
    }

    mutable QMutex FLock;
    QHash<QString, QString> FDefaults;
    std::unique_ptr<QSettings> FUser;
};

class TSessionImpl final : public ISession {
public:
    TSessionTaxpayer GetCurrentTaxpayer() const override {
        QReadLocker l(&FLock);
        return FTaxpayer;
    }
    // The signal is emitted after the lock is released, so slots can call the getters without
    // blocking on the non-recursive lock.
    void SetCurrentTaxpayer(const TSessionTaxpayer& taxpayer) override {
        {
            QWriteLocker l(&FLock);
            FTaxpayer = taxpayer;
        }
        emit TSessionNotifier::Instance()->CurrentTaxpayerChanged();
    }
    TSessionUser GetCurrentUser() const override {
        QReadLocker l(&FLock);
        return FUser;
    }
    void SetCurrentUser(const TSessionUser& user) override {
        {
            QWriteLocker l(&FLock);
            FUser = user;
        }
        emit TSessionNotifier::Instance()->CurrentUserChanged();
    }
    // A value not set in this run comes from the settings' [Session]
    // section, where an installation configures what the platform would
    // otherwise hand out (LN_STB_WSBS_INT_SETTINGS, ...).
    QVariant GetValue(const QString& key) const override {
        {
            // A value set in this run wins; the lock is released before the settings are
            // consulted. For key X the configured key is "Session/X", and an empty value there
            // gives an invalid QVariant.
            QReadLocker l(&FLock);
            const auto it = FValues.constFind(key);
            if (it != FValues.constEnd())
                return *it;
        }
        const QString configured = TApp::GetContext().GetSettings().GetValue(QStringLiteral("Session/") + key);
        return configured.isEmpty() ? QVariant() : QVariant(configured);
    }
    void SetValue(const QString& key, const QVariant& value) override {
        QWriteLocker l(&FLock);
        FValues.insert(key, value);
    }

private:
    // A read-write lock, so concurrent readers do not block each other.
    mutable QReadWriteLock FLock;
    TSessionTaxpayer FTaxpayer;
    TSessionUser FUser;
    QHash<QString, QVariant> FValues;
};

// Used until the client window installs its own shell.
class TSessionOnlyShell final : public IShell {
public:
    void SwitchTaxpayer(const QString& taxpayerId, const QString& password) override;
    void AfterUserSwitched() override {}
};

class TContextImpl final : public IAppContext {
public:
    // Built on first use, so the root and config paths in effect at that moment decide which files
    // are read.
    ISettings& GetSettings() override {
        QMutexLocker l(&FLock);
        if (!FSettings)
            FSettings = std::make_unique<TIniSettings>();
        return *FSettings;
    }
    ISession& GetSession() override { return FSession; }
    // The installed shell is not owned; SetShell(nullptr) brings back the session-only default.
    IShell& GetShell() override {
        QMutexLocker l(&FLock);
        return FShell ? *FShell : FDefaultShell;
    }
    void SetShell(IShell* shell) {
        QMutexLocker l(&FLock);
        FShell = shell;
    }
    // Dropping the settings makes the next GetSettings reread both files. Taxpayer and user are
    // cleared, with their signals, but values stored through SetValue stay.
    void Reset() {
        QMutexLocker l(&FLock);
        FSettings.reset();
        FSession.SetCurrentTaxpayer({});
        FSession.SetCurrentUser({});
    }

private:
    QMutex FLock;
    std::unique_ptr<TIniSettings> FSettings;
    TSessionImpl FSession;
    TSessionOnlyShell FDefaultShell;
    IShell* FShell = nullptr;
};

// Constructed on first call, with no fixed order relative to other statics.
TContextImpl& Context() {
    static TContextImpl ctx;
    return ctx;
}

} // namespace

void TSessionOnlyShell::SwitchTaxpayer(const QString& taxpayerId, const QString& password) {
    TSessionManager::SwitchTaxpayer(taxpayerId, password);
}

// Created once and never deleted, so it outlives every object that emits through it.
TSessionNotifier* TSessionNotifier::Instance() {
    static TSessionNotifier* n = new TSessionNotifier();
    return n;
}

IAppContext& TApp::GetContext() {
    return Context();
}

// Only the exact text "1" counts.
bool TApp::IsHallVersion() {
    return GetContext().GetSettings().GetValue(QStringLiteral("HALL_VERSION")) == QLatin1String("1");
}

QString TApp::GetLocalDataDir() {
    QMutexLocker l(&gPathLock);
    // Order: a path given to Configure, then OVRA_DATA_DIR, then the generic data location plus
    // "/ovra".
    if (gPaths.Data.isEmpty())
        gPaths.Data =
            EnvOr("OVRA_DATA_DIR", QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                       QStringLiteral("/ovra"));
    // Makes the directory private on every call, not just when the path is first resolved.
    TambMakePrivateDir(gPaths.Data);
    return gPaths.Data;
}

QString TApp::GetConfigDir() {
    QMutexLocker l(&gPathLock);
    if (gPaths.Config.isEmpty())
        gPaths.Config =
            EnvOr("OVRA_CONFIG_DIR", QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                         QStringLiteral("/ovra"));
    return gPaths.Config;
}

void TApp::SetShell(IShell* shell) {
    Context().SetShell(shell);
}

// Empty arguments keep the current value. Settings already loaded keep the files they read until
// TApp::Reset.
void TApp::Configure(const QString& rootPath, const QString& dataDir, const QString& configDir) {
    QMutexLocker l(&gPathLock);
    if (!rootPath.isEmpty())
        gPaths.Root = QDir::cleanPath(rootPath);
    if (!dataDir.isEmpty())
        gPaths.Data = QDir::cleanPath(dataDir);
    if (!configDir.isEmpty())
        gPaths.Config = QDir::cleanPath(configDir);
}

void TApp::Reset() {
    Context().Reset();
}

QString TTambApp::GetRootPath() {
    QMutexLocker l(&gPathLock);
    // Cached on first call: a call before the application object exists fixes the current
    // directory as the root.
    if (gPaths.Root.isEmpty()) {
        QString fallback =
            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        gPaths.Root = QDir::cleanPath(EnvOr("OVRA_ROOT", fallback));
    }
    return gPaths.Root;
}

namespace {
// Qt's Chinese texts of the standard buttons carry the key hint of the
// English ones ("是(&Y)"); Chinese buttons go without, as 确定 does.
class TButtonTextTranslator final : public QTranslator {
public:
    TButtonTextTranslator(const QTranslator* qtbase, QObject* parent)
        : QTranslator(parent), FQtBase(qtbase) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        // Texts of other contexts come back empty, so later translators in the chain handle them.
        // Installed after the qtbase translator, this one is asked first.
        if (qstrcmp(context, "QPlatformTheme") != 0)
            return QString();
        // Removes only a trailing hint of one letter or digit: "X(&N)" becomes "X".
        static const QRegularExpression hint(QStringLiteral("\\(&[A-Za-z0-9]\\)$"));
        // Delegates to the qtbase translator; if it has no text, the empty result still falls
        // through.
        return FQtBase->translate(context, source, disambiguation, n).remove(hint);
    }

private:
    const QTranslator* FQtBase;
};
} // namespace

bool TApp::InstallTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object nothing is marked installed, so a later call can still
    // install.
    if (!app)
        return false;
    // Only the first call with an application object installs; later calls return true even if
    // that first install missed a file.
    static QAtomicInt installed;
    if (!installed.testAndSetRelaxed(0, 1))
        return true;
    // Every text of the client is Chinese, whatever the desktop's language:
    // Qt's own buttons, dialogs and calendars as well.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool all = true;
    // A missing catalogue is logged and skipped, making the result false, while the others are
    // still installed. Translators are children of the application object.
    for (const QString& name : {QStringLiteral("qtbase_zh_CN"), QStringLiteral("qtwebengine_zh_CN")}) {
        auto* translator = new QTranslator(app);
        if (!translator->load(name, dir)) {
            delete translator;
            all = false;
            qWarning("Qt translation %s not found in %s (package qt6-translations-l10n)", qPrintable(name),
                     qPrintable(dir));
            continue;
        }
        QCoreApplication::installTranslator(translator);
        // The button-text filter is added only on top of a loaded qtbase catalogue, which it reads
        // from.
        if (name.startsWith(QLatin1String("qtbase")))
            QCoreApplication::installTranslator(new TButtonTextTranslator(translator, app));
    }
    return all;
}

// Runs while the application object is being made, in every program of the
// host, before any window exists.
static void InstallTranslationsAtStartup() {
    TApp::InstallTranslations();
}
// Registers the function to run when QCoreApplication is constructed.
Q_COREAPP_STARTUP_FUNCTION(InstallTranslationsAtStartup)
