#pragma once
// The reader control of the PDF plug-in: a page view with a tool bar, the
// seal menu, printing and saving.
#include "Tamb.UI.Pdf.h"

#include <QDialog>
#include <QLabel>

class QListWidget;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QSpinBox;
class QToolBar;

// One page drawn at a fixed width; a click picks the point under it.
class TSealPagePreview : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void Clicked(QPointF APos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The seal menu: pick a seal image, then click where it goes.
class TSealDialog : public QDialog {
    Q_OBJECT
public:
    TSealDialog(QPdfDocument* ADocument, int APage, QWidget* parent);

    // The seal image to use (one of the list or any PNG file).
    Q_INVOKABLE void SetSealImage(const QString& APath);
    // Places the seal's centre at (AX, AY), in points from the page's top left.
    Q_INVOKABLE void PlaceSeal(int APage, double AX, double AY);

    QString SealImage() const { return FImage; }
    int Page() const { return FPage; }
    // Where the seal goes, in points from the page's top left.
    QRectF SealRect() const;
    bool IsPlaced() const { return FPlaced; }

    // The size of a seal on the page: 42 mm across.
    static constexpr double kSealPoints = 42.0 * 72.0 / 25.4;

private:
    void RenderPage();
    void UpdateState();

    QPdfDocument* FDocument;
    QListWidget* FList;
    QSpinBox* FPageBox;
    TSealPagePreview* FPreview;
    QPushButton* FOk;
    QString FImage;
    int FPage = 0;
    QPointF FCentre;
    bool FPlaced = false;
    double FScale = 1; // preview pixels per point
};

class TPdfReader final : public TPdfReaderControl {
    Q_OBJECT
public:
    explicit TPdfReader(QWidget* parent);
    ~TPdfReader() override;

    void OpenFile(const QString& APath) override;
    void CloseFile() override;
    QString GetFileName() const override { return FFileName; }
    int PageCount() const override;
    bool ShowSealMenu() override;
    bool SaveFile() override;
    void PrintFile() override;
    void SetMainToolBarVisible(bool AVisible) override;
    bool IsMainToolBarVisible() const override;

private:
    void Load(const QString& APath);

    QToolBar* FToolBar;
    QPdfView* FView;
    QPdfDocument* FDocument;
    QString FFileName;
    struct TPendingSeal {
        QString Image;
        int Page = 0;
        QRectF Rect;
    };
    QList<TPendingSeal> FPending;
};
