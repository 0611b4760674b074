#pragma once
// Native actions of the namespace "courseware": the training videos by
// category, their preview pictures kept in a folder of the data folder, and
// a player window. All of them are synchronous.
#include <QObject>
#include <QVariant>

class TCoursewareWebActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TCoursewareWebActions() = default;

    // Refreshes the catalogue from the platform and writes the pictures not
    // yet on disk; the page's "complete" gets an empty text once the
    // pictures are done, also when writing them failed.
    Q_INVOKABLE void Initialize(int ALoadingBoxViewHandle);
    // [{"id","title"}] of the categories in use, in stored order.
    Q_INVOKABLE QVariant GetCategories();
    // One page {"recordCount","rows":[{"url","imageUrl","title","description"}],
    // "pageNow","pageSize"} of the available videos, newest first; an empty
    // category id lists all of them.
    Q_INVOKABLE QVariant GetCoursewares(const QVariant& ACategoryId, int APageNow, int APageSize);
    // Plays the video in the player window; returns when it is closed.
    Q_INVOKABLE void PlayCourseware(const QString& AUrl, const QString& ATitle);

    // <data folder>/dzkj/: a video's picture is <uuid>.png there.
    static QString PictureDir();
    // <installation folder>/images/courseware.png.
    static QString FallbackPicture();
};
