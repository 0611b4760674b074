// demo-seed WORLD OUT: writes the client's demo taxpayers, taken from the
// world taxsim serves, as a database script (run at build time).
#include "TaxSim.DemoSeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

// Returns 2 on wrong usage, 1 when the world cannot be read or parsed, turned into SQL or written,
// and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo-seed WORLD.json OUT.sql\n");
        return 2;
    }
    const QString worldFile = QString::fromLocal8Bit(argv[1]);
    const QString outFile = QString::fromLocal8Bit(argv[2]);
    QFile in(worldFile);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "demo-seed: cannot read %s\n", argv[1]);
        return 1;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        std::fprintf(stderr, "demo-seed: %s is not a JSON object: %s\n", argv[1],
                     pe.errorString().toLocal8Bit().constData());
        return 1;
    }
    QString error;
    // DemoClientSql shows failure by returning empty text, with the reason left in error.
    const QString sql = DemoClientSql(doc.object(), error);
    if (sql.isEmpty()) {
        std::fprintf(stderr, "demo-seed: %s: %s\n", argv[1], error.toLocal8Bit().constData());
        return 1;
    }
    // The output folder is made first. QSaveFile writes to a temporary file and replaces OUT only
    // on commit, so a failed write leaves any earlier OUT as it was.
    QDir().mkpath(QFileInfo(outFile).absolutePath());
    QSaveFile out(outFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(sql.toUtf8()) < 0 || !out.commit()) {
        std::fprintf(stderr, "demo-seed: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
