/*
 * Turns the world's JSON into SQL that seeds the client's local database. DemoClientSql walks the
 * world's taxpayers and keeps only those carrying a "client" object. For each one it builds a
 * quoted row for t_taxpayers and, when present, a session row for nsrdzdah. At most one taxpayer
 * may be marked current, and that one becomes LAST_TAXPAYER_ID. Every statement is INSERT OR
 * IGNORE, and any rule broken along the way drops the whole result.
 */
#include "TaxSim.DemoSeed.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>

namespace {

// Makes a SQL string literal by doubling each single quote, so O'Neil becomes 'O''Neil'.
QString Quote(const QString& s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

} // namespace

QString DemoClientSql(const QJsonObject& AWorld, QString& AError) {
    QStringList rows;
    QStringList sessionRows; // per-taxpayer session values
    QString current, currentSince;
    QSet<QString> seen;
    for (const QJsonValue& v : AWorld.value(QStringLiteral("taxpayers")).toArray()) {
        const QJsonObject t = v.toObject();
        if (!t.value(QStringLiteral("client")).isObject())
            continue;
        const QJsonObject c = t.value(QStringLiteral("client")).toObject();
        auto text = [&](const char* name) { return t.value(QLatin1String(name)).toString(); };
        const QString djxh = text("djxh");
        // On any error the function returns early, and rows already built for earlier taxpayers
        // are thrown away with it.
        if (djxh.isEmpty() || text("nsrsbh").isEmpty() || text("nsrmc").isEmpty()) {
            AError = QStringLiteral("a client taxpayer needs djxh, nsrsbh and nsrmc");
            return {};
        }
        // djxh fills both the id and djxh columns, so a repeated djxh would turn into an ignored
        // insert rather than a second row.
        if (seen.contains(djxh)) {
            AError = QStringLiteral("taxpayer %1 is listed twice").arg(djxh);
            return {};
        }
        seen.insert(djxh);
        if (!text("nsrdzdah").isEmpty())
            sessionRows << QStringLiteral("  (%1, 'nsrdzdah', %2, NULL)").arg(Quote(djxh), Quote(text("nsrdzdah")));
        const QString createdOn = c.value(QStringLiteral("createdOn")).toString();
        // The created-on date of the current taxpayer also becomes the updated_on of the
        // LAST_TAXPAYER_ID row.
        if (c.value(QStringLiteral("current")).toBool()) {
            if (!current.isEmpty()) {
                AError = QStringLiteral("more than one client taxpayer is marked current");
                return {};
            }
            current = djxh;
            currentSince = createdOn;
        }
        // The order here must match the column list of the INSERT below. The literal 1 fills
        // enabled, and address fills address, scjydz and zcdz.
        const QStringList values = {Quote(djxh),
                                    Quote(djxh),
                                    Quote(text("nsrsbh")),
                                    Quote(text("nsrmc")),
                                    Quote(c.value(QStringLiteral("nsrmcPinyin")).toString()),
                                    Quote(text("address")),
                                    Quote(text("zgswskfjDm")),
                                    Quote(c.value(QStringLiteral("nsrmcEx")).toString()),
                                    QStringLiteral("1"),
                                    Quote(text("loginId")),
                                    Quote(text("ssdabh")),
                                    Quote(text("kzztdjlxDm")),
                                    Quote(text("swjgDm")),
                                    Quote(text("fddbrxm")),
                                    Quote(text("address")),
                                    Quote(text("address")),
                                    Quote(text("hyDm")),
                                    Quote(text("djzclxDm")),
                                    Quote(text("nsrztDm")),
                                    Quote(text("lxdh")),
                                    createdOn.isEmpty() ? QStringLiteral("NULL") : Quote(createdOn)};
        rows << QStringLiteral("  (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // Failing here also covers a world in which every taxpayer lacks a "client" object.
    if (rows.isEmpty()) {
        AError = QStringLiteral("no taxpayer of the world is marked for the client");
        return {};
    }
    QString sql = QStringLiteral(
        "-- The demo world's taxpayers on the client's side, made from the world taxsim serves.\n"
        "INSERT OR IGNORE INTO t_taxpayers (id, djxh, nsrsbh, nsrmc, nsrmc_pinyin, address, zgswskfj_dm, "
        "nsrmc_ex,\n"
        "  enabled, security_login_id, ssdabh, kzztdjlx_dm, swjg_dm, fddbrxm, scjydz, zcdz, hy_dm, "
        "djzclx_dm,\n"
        "  nsrzt_dm, lxdh, created_on) VALUES\n");
    sql += rows.join(QStringLiteral(",\n")) + QStringLiteral(";\n");
    if (!sessionRows.isEmpty())
        sql += QStringLiteral("INSERT OR IGNORE INTO xt_persister_session_data (scope, data_key, data_value, "
                              "updated_on) VALUES\n") +
               sessionRows.join(QStringLiteral(",\n")) + QStringLiteral(";\n");
    if (!current.isEmpty())
        sql +=
            QStringLiteral(
                "INSERT OR IGNORE INTO xt_persister_session_data (scope, data_key, data_value, updated_on)\n"
                "VALUES ('', 'LAST_TAXPAYER_ID', %1, %2);\n")
                .arg(Quote(current), currentSince.isEmpty() ? QStringLiteral("NULL") : Quote(currentSince));
    return sql;
}
