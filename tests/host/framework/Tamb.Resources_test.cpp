/*
 * Checks that a resource key of the form "package@path" resolves to a file under the root's
 * resources/<package> directory, and that a key which would leave its package is refused. SetUp
 * points the app at a fresh temporary root. It writes a UTF-8 script inside the misc package, a
 * secret file just outside it, and a symbolic link inside misc that points at the secret. TearDown
 * puts the previous root back. Every test therefore sees the same small tree and leaves the global
 * configuration as it found it.
 */
#include "Tamb.Resources.h"

#include "Tamb.App.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
void Write(const QString& path, const QByteArray& data) {
    // Parent directories are made first, since QFile::open does not create them; ASSERT_TRUE here
    // only returns from Write, not from the calling test.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved so TearDown can restore the root that other tests rely on.
        FOldRoot = TTambApp::GetRootPath();
        ASSERT_TRUE(FRoot.isValid());
        TApp::Configure(FRoot.path(), QString(), QString());
        Write(FRoot.path() + "/resources/misc/script/stb/integration.js", "var 登录 = 1;\n");
        Write(FRoot.path() + "/resources/secret.txt", "secret");
        // A link that stays inside the package by name but whose target is outside it.
        ASSERT_TRUE(QFile::link(FRoot.path() + "/resources/secret.txt", FRoot.path() + "/resources/misc/escape.txt"));
    }
    void TearDown() override { TApp::Configure(FOldRoot, QString(), QString()); }

    QTemporaryDir FRoot;
    QString FOldRoot;
};

TEST_F(ResourcesTest, GetStringReadsTheFileOfAKey) {
    EXPECT_EQ(TResourceRepository::GetString("misc@script/stb/integration.js"), QStringLiteral("var 登录 = 1;\n"));
    // A leading slash after "@" gives the same file as none, and a "." segment is folded away in
    // the resolved path.
    EXPECT_EQ(TResourceRepository::GetString("misc@/script/stb/integration.js"), QStringLiteral("var 登录 = 1;\n"));
    EXPECT_EQ(TResourceRepository::ResolvePath("misc@script/./stb/integration.js"),
              FRoot.path() + "/resources/misc/script/stb/integration.js");
}

TEST_F(ResourcesTest, KeysThatLeaveTheirPackageAreRefused) {
    // Parent segments, backslash separators, an empty or ".." package, an empty path, a key with
    // no "@" and a package name holding a slash must all resolve to an empty path and make
    // GetString throw.
    for (const char* key : {"misc@../secret.txt", "misc@../../etc/passwd", "misc@/script/../../secret.txt",
                            "misc@script\\..\\..\\secret.txt", "..@secret.txt", "@secret.txt", "misc@", "misc@/",
                            "misc", "mi/sc@x.js"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(TResourceRepository::ResolvePath(QString::fromUtf8(key)).isEmpty());
        EXPECT_THROW(TResourceRepository::GetString(QString::fromUtf8(key)), ETambException);
    }
    // A link inside the package that points out of it, and a missing file.
    EXPECT_THROW(TResourceRepository::GetString("misc@escape.txt"), ETambException);
    // A missing file inside the package throws as well, rather than yielding an empty string.
    EXPECT_THROW(TResourceRepository::GetString("misc@script/none.js"), ETambException);
}
} // namespace
