/*
 * Serves three pages per courseware id under /courseware/<id>/: a thumbnail, an HTML play page and
 * a video clip. The route patterns accept only letters, digits, underscore and hyphen in the id.
 * The play page refers to thumb.png and video.webm by relative URL, so the browser resolves both
 * against the same id's folder. The handlers capture world by reference, so it must outlive the
 * server.
 */
#include "TaxSim.Media.h"

#include <QFile>

namespace {
// ok reports whether the file could be opened; when it cannot, an empty array is returned.
QByteArray ReadFile(const QString& path, bool& ok) {
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly);
    return ok ? f.readAll() : QByteArray();
}
} // namespace

void TaxSimAddCoursewarePages(httplib::Server& server, TSimWorld& world, const QString& root) {
    server.Get(R"(/courseware/([A-Za-z0-9_-]+)/thumb\.png)", [&world](const httplib::Request& req,
                                                                      httplib::Response& res) {
        // The thumbnail is looked up only by file name in the seed directory, without asking the
        // world whether the courseware exists.
        bool ok = false;
        const QByteArray png = ReadFile(world.SeedDir() + QStringLiteral("/courseware/") +
                                            QString::fromStdString(req.matches[1]) + QStringLiteral(".png"),
                                        ok);
        if (!ok) {
            res.status = 404;
            return;
        }
        res.set_content(png.toStdString(), "image/png");
    });
    // Every courseware plays the same clip; the page names the courseware.
    server.Get(R"(/courseware/([A-Za-z0-9_-]+)/play\.html)", [&world](const httplib::Request& req,
                                                                      httplib::Response& res) {
        const QJsonObject k = world.Courseware(QString::fromStdString(req.matches[1]));
        // An id the world does not know gets a 404, and so does its video below.
        if (k.isEmpty()) {
            res.status = 404;
            return;
        }
        // The title and description are HTML-escaped before they are inserted into the markup.
        const QString html =
            QStringLiteral(
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                "<style>body{margin:0;background:#111;color:#eee;font-family:'Noto Sans CJK SC',sans-serif;"
                "display:flex;flex-direction:column;height:100vh}"
                "video{flex:1;width:100%;min-height:0;background:#000}"
                "p{margin:6px 12px;font-size:13px}</style></head>"
                "<body><video id=\"player\" controls autoplay muted playsinline preload=\"auto\" "
                "poster=\"thumb.png\" src=\"video.webm\">您的浏览器不支持视频播放。</video>"
                "<p><b>%1</b>　%2</p></body></html>")
                .arg(k.value(QStringLiteral("kjmc")).toString().toHtmlEscaped(),
                     k.value(QStringLiteral("description")).toString().toHtmlEscaped());
        res.set_content(html.toStdString(), "text/html; charset=utf-8");
    });
    server.Get(R"(/courseware/([A-Za-z0-9_-]+)/video\.webm)",
               [&world, root](const httplib::Request& req, httplib::Response& res) {
                   bool ok = false;
                   // The file is read on every request, even before the id is checked, and every
                   // id shares this one clip.
                   const QByteArray clip = ReadFile(root + QStringLiteral("/media/courseware.webm"), ok);
                   if (world.Courseware(QString::fromStdString(req.matches[1])).isEmpty() || !ok) {
                       res.status = 404;
                       return;
                   }
                   res.set_content(clip.toStdString(), "video/webm");
               });
}
