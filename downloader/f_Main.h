/*
 * Declares the main window and two free helpers giving the download address and the title. The
 * window's public fields are shared by its slots and by StartDownload: SaveDir and SaveFile carry
 * the target, and the three flags track the transfer for the close button. Progress enters only
 * through SetPosition and SetTotal, each of which redraws the label and the bar.
 */
#pragma once
// The downloader's main window: choose a line, download, install.
#include "f_HttpClientIntf.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class TImageButton;
class TLinkLabel;

// The installer's address: fixed, unless WENDLOW_URL names a mirror.
QString InstallerUrl();
// The program title shown on the task bar.
QString ApplicationTitle();

class Tfrm_Main : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_Main(QWidget* AParent = nullptr);
    ~Tfrm_Main() override;

    // May lack a trailing slash; StartDownload adds one when it builds SaveFile.
    QString SaveDir;
    QString SaveFile;
    // Set by the close button during a transfer and returned as Cancel by the download callbacks;
    // ResetState clears it.
    bool CloseRequested = false;
    // Either this or Failed lets the close button end the process at once, even on the progress
    // page.
    bool Finished = false;
    bool Failed = false;

    qint64 Position() const { return FPosition; }
    qint64 Total() const { return FTotal; }
    void SetPosition(qint64 AValue);
    void SetTotal(qint64 AValue); // 0 is ignored: the total never becomes 0

    void StartDownload();
    void DownloadProgress(const THttpDownloadInfo& AInfo, bool& Cancel);
    void ResetState();
    int ShowFailureDialog();
    void TerminateSelf();

    QLabel* imgTop = nullptr;
    TImageButton* btnSmall = nullptr;
    TImageButton* btnClose = nullptr;
    QStackedWidget* PC = nullptr;
    QWidget* TS1 = nullptr;
    QWidget* TS2 = nullptr;
    QWidget* TS3 = nullptr;
    TImageButton* btnDownloadNow = nullptr;
    QRadioButton* rdbDX = nullptr;
    QRadioButton* RdbLT = nullptr;
    TLinkLabel* labCustom = nullptr;
    QLabel* labSavePath = nullptr;
    QLineEdit* edtDir = nullptr;
    TImageButton* btnDir = nullptr;
    TImageButton* btnDownload = nullptr;
    TLinkLabel* labBack = nullptr;
    QLabel* labProcess = nullptr;
    QLabel* imgProcessOuter = nullptr;
    QLabel* imgProcessInner = nullptr;
    TImageButton* btnInstall = nullptr;

public slots:
    void btnSmallClick();
    void btnCloseClick();
    void btnDownloadNowClick();
    void labCustomClick();
    void TS2Show();
    void btnDirClick();
    void edtDirExit();
    void btnDownloadClick();
    void labBackClick();
    void btnInstallClick();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void FormCreate();
    void FormShow();
    void UpdateProgressLine();

    qint64 FPosition = 0;
    qint64 FTotal = 100;
    // False when the latest progress report had no positive total; the label then shows bytes
    // received instead of a share.
    bool FTotalKnown = true;
};
