/*
 * Serves the page's courseware calls. Initialize refreshes the local video table and turns each
 * available video's base64 picture into a PNG named after its uuid. GetCoursewares later pages
 * through the same table and points each row at that PNG or at the installed fallback picture.
 * PictureDir and FallbackPicture are the paths both sides build on, and SafeId keeps a uuid from
 * naming a file outside the folder. GetCoursewares allows both folders for the page each time it
 * runs, before any path reaches the page.
 */
#include "TambApp.App.CoursewareActions.h"

#include "Tamb.App.h"
#include "Tamb.DataSync.h"
#include "Tamb.Log.h"
#include "Tamb.UI.SciterEx.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Frame.Contract.h"
#include "TambApp.UI.Courseware.PlayCoursewareForm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
auto Proxy() {
    return Repository::GetPersisterProxy();
}

// A picture's file is named after the video's id; an id that could leave
// the folder names no file.
bool SafeId(const QString& uuid) {
    // Accepts 1 to 64 letters, digits, underscores or hyphens, so "ab_1" passes while "../x" and
    // "a.b" fail, because '.' and '/' are not in the set.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return re.match(uuid).hasMatch();
}

QString PictureFile(const QString& uuid) {
    // PictureDir ends in a slash, so uuid "ab1" gives <data folder>/dzkj/ab1.png.
    return TCoursewareWebActions::PictureDir() + uuid + QStringLiteral(".png");
}

// The pages may show pictures from these two folders.
void AllowPictureFolders() {
    TSciterEx::AllowLocalImageFolder(TCoursewareWebActions::PictureDir());
    TSciterEx::AllowLocalImageFolder(QFileInfo(TCoursewareWebActions::FallbackPicture()).absolutePath());
}
} // namespace

QString TCoursewareWebActions::PictureDir() {
    return TApp::GetLocalDataDir() + QStringLiteral("/dzkj/");
}

QString TCoursewareWebActions::FallbackPicture() {
    return TTambApp::GetRootPath() + QStringLiteral("/images/courseware.png");
}

void TCoursewareWebActions::Initialize(int ALoadingBoxViewHandle) {
    // The table is refreshed before the pictures are read from it.
    TDataSyncHelper::SyncCoursewares(0);
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(PictureDir()))
        throw ETambException(QStringLiteral("无法创建课件图片目录[%1]").arg(PictureDir()));

    QString failure;
    try {
        TObjectListEx<TTaxCourseware> list;
        TEntityFetcher<TTaxCourseware>::Create(Proxy())
            ->Eq(QStringLiteral("available"), QStringLiteral("Y"))
            ->Desc(QStringLiteral("updatedate"))
            ->List(list);
        for (const TTaxCourseware* c : list) {
            // An empty picture or the text "null" writes no file, so GetCoursewares shows the
            // fallback for that video.
            if (c->slt.isEmpty() || c->slt == QLatin1String("null"))
                continue;
            if (!SafeId(c->uuid)) {
                TDebugUtils::TraceAndLog(QStringLiteral("课件编号无效，不保存图片:") + c->uuid);
                continue;
            }
            const QString path = PictureFile(c->uuid);
            // A file already on disk is kept, even if the row's picture has changed since it was
            // written.
            if (QFileInfo::exists(path))
                continue;
            // Decoded before anything is written: a picture that does not
            // decode leaves no file behind, so the fallback shows and the
            // next refresh tries again.
            const auto decoded =
                QByteArray::fromBase64Encoding(c->slt.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty()) {
                TDebugUtils::TraceAndLog(QStringLiteral("课件[%1]的图片无法解码").arg(c->uuid));
                continue;
            }
            // QSaveFile writes to a temporary file and only commit puts it at path, so a failed
            // write leaves no partial PNG to be shown.
            QSaveFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(decoded.decoded) != decoded.decoded.size() ||
                !f.commit()) {
                failure = QStringLiteral("无法写入课件图片[%1]:%2").arg(path, f.errorString());
                // The first failed write stops the loop; its message is thrown only after the page
                // has been completed.
                break;
            }
        }
    } catch (...) {
        // Any exception inside the loop still completes the page with empty text before it
        // propagates.
        TambFrame::Complete(ALoadingBoxViewHandle, QString());
        throw;
    }
    TambFrame::Complete(ALoadingBoxViewHandle, QString());
    if (!failure.isEmpty())
        throw ETambException(failure);
}

QVariant TCoursewareWebActions::GetCategories() {
    QString result = TambFrame::kEmptyArray;
    TObjectListEx<TTaxCoursewareCategory> list;
    TEntityFetcher<TTaxCoursewareCategory>::Create(Proxy())
        ->Eq(QStringLiteral("yxbz"), QStringLiteral("1"))
        ->Asc(QStringLiteral("SortNo"))
        ->List(list);
    QJsonArray a;
    for (const TTaxCoursewareCategory* c : list)
        a.append(QJsonObject{{QStringLiteral("id"), c->Id}, {QStringLiteral("title"), c->Title}});
    result = TambFrame::ToJson(a);
    return result;
}

QVariant TCoursewareWebActions::GetCoursewares(const QVariant& ACategoryId, int APageNow, int APageSize) {
    QString result = TambFrame::kEmptyPage;
    AllowPictureFolders();
    auto fetcher = TEntityFetcher<TTaxCourseware>::Create(Proxy())
                       ->Eq(QStringLiteral("available"), QStringLiteral("Y"))
                       ->Desc(QStringLiteral("updatedate"));
    // An invalid or null variant, or an empty text, adds no category filter.
    if (ACategoryId.isValid() && !ACategoryId.isNull() && ACategoryId.toString() != QString())
        fetcher->Eq(QStringLiteral("category"), ACategoryId.toString());
    TObjectListEx<TTaxCourseware> page;
    // GetPage fills one page and returns the total count over all pages, which goes out as
    // recordCount; APageNow and APageSize are echoed unchanged.
    const int total = fetcher->GetPage(APageNow, APageSize, page);
    QJsonArray rows;
    for (const TTaxCourseware* c : page) {
        const QString file = PictureFile(c->uuid);
        // A uuid that fails SafeId is never looked up on disk and always gets the fallback.
        QString image = SafeId(c->uuid) && QFileInfo::exists(file) ? file : FallbackPicture();
        // Backslashes become forward slashes for the page.
        image.replace(QLatin1Char('\\'), QLatin1Char('/'));
        rows.append(QJsonObject{{QStringLiteral("url"), c->bfUrl},
                                {QStringLiteral("imageUrl"), image},
                                {QStringLiteral("title"), c->kjmc},
                                {QStringLiteral("description"), c->description}});
    }
    result = TambFrame::ToJson(QJsonObject{{QStringLiteral("recordCount"), total},
                                           {QStringLiteral("rows"), rows},
                                           {QStringLiteral("pageNow"), APageNow},
                                           {QStringLiteral("pageSize"), APageSize}});
    return result;
}

void TCoursewareWebActions::PlayCourseware(const QString& AUrl, const QString& ATitle) {
    TTambSkinForm::DoModal<TPlayCoursewareForm>({AUrl, ATitle});
}
