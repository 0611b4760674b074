/*
 * Runs the installer download in a frameless 620×416 window whose lower part is a stack of three
 * pages: start (TS1), custom folder (TS2) and progress (TS3). StartDownload checks the folder,
 * address, file name and network, switches to the progress page and blocks inside the client's
 * Download, whose wait and progress callbacks pump events. The CloseRequested flag is what those
 * callbacks hand back as Cancel. The result -1, 0 or 1 then leads to the failure dialog, the
 * install button, or a quit-or-restart question.
 */
#include "f_Main.h"

#include "f_GlobalVar.h"
#include "f_Info.h"
#include "f_MsgDlgBox.h"
#include "f_Platform.h"
#include "f_Skin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>

namespace {
const char kDefaultInstallerUrl[] = "http://dl.marlinsk.cn/uploads/ln/个税客户端安装包.exe";
constexpr int kOuterBarWidth = 551;
constexpr int kBarHeight = 14;

// Adds a trailing slash only when missing: "D:/x" gives "D:/x/", while "D:/x/" stays as it is.
QString WithDelimiter(const QString& dir) {
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// Sizes reuse the speed formatter; a trailing "/S" is cut, leaving only the amount.
QString FormatSize(qint64 bytes) {
    QString s = FormatSpeed(static_cast<double>(bytes));
    return s.endsWith(QStringLiteral("/S")) ? s.left(s.size() - 2) : s;
}
} // namespace

// An empty mirror variable counts as unset, so the fixed address is used.
QString InstallerUrl() {
    const QString mirror = qEnvironmentVariable("WENDLOW_URL");
    return mirror.isEmpty() ? QString::fromUtf8(kDefaultInstallerUrl) : mirror;
}

QString ApplicationTitle() {
    return QStringLiteral("Marlinsk（辽宁）_在线安装包");
}

Tfrm_Main::Tfrm_Main(QWidget* AParent) : QWidget(AParent, Qt::Window | Qt::FramelessWindowHint) {
    // The 241-pixel banner plus the 175-pixel page stack fill the 416-pixel height exactly.
    setFixedSize(620, 416);
    setWindowTitle(ApplicationTitle());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(WendlowArt::UiFont(14));

    imgTop = new QLabel(this);
    imgTop->setGeometry(0, 0, 620, 241);
    imgTop->setPixmap(WendlowArt::TopBanner(imgTop->size()));
    new TDragArea(imgTop);

    const QSize glyph(32, 28);
    btnSmall = new TImageButton(this);
    btnSmall->setObjectName(QStringLiteral("btnSmall"));
    btnSmall->SetPictures(WendlowArt::Glyph(glyph, WendlowArt::TGlyph::Minimise, 0),
                          WendlowArt::Glyph(glyph, WendlowArt::TGlyph::Minimise, 1),
                          WendlowArt::Glyph(glyph, WendlowArt::TGlyph::Minimise, 2));
    // With 32-pixel glyphs the minimise button sits at x 556 and the close button at x 588, flush
    // with the right edge; the close button starts hidden.
    btnSmall->move(620 - 2 * glyph.width(), 0);
    btnClose = new TImageButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->SetPictures(WendlowArt::Glyph(glyph, WendlowArt::TGlyph::Close, 0),
                          WendlowArt::Glyph(glyph, WendlowArt::TGlyph::Close, 1),
                          WendlowArt::Glyph(glyph, WendlowArt::TGlyph::Close, 2));
    btnClose->move(620 - glyph.width(), 0);
    btnClose->hide();
    connect(btnSmall, &QAbstractButton::clicked, this, &Tfrm_Main::btnSmallClick);
    connect(btnClose, &QAbstractButton::clicked, this, &Tfrm_Main::btnCloseClick);

    PC = new QStackedWidget(this);
    PC->setGeometry(0, 241, 620, 175);
    TS1 = new QWidget;
    TS2 = new QWidget;
    TS3 = new QWidget;
    PC->addWidget(TS1);
    PC->addWidget(TS2);
    PC->addWidget(TS3);

    // Start page.
    btnDownloadNow = new TImageButton(TS1);
    btnDownloadNow->setObjectName(QStringLiteral("btnDownloadNow"));
    btnDownloadNow->setGeometry((620 - 220) / 2, 34, 220, 56);
    btnDownloadNow->SetCaptionPictures(QStringLiteral("立即下载"), WendlowArt::TButtonStyle::Large);
    rdbDX = new QRadioButton(QStringLiteral("电信"), TS1);
    rdbDX->setGeometry(232, 108, 72, 24);
    rdbDX->setChecked(true);
    RdbLT = new QRadioButton(QStringLiteral("联通"), TS1);
    RdbLT->setGeometry(326, 108, 72, 24);
    labCustom = new TLinkLabel(QStringLiteral("自定义下载"), TS1);
    labCustom->setGeometry(520, 140, 90, 22);
    labCustom->hide();
    connect(btnDownloadNow, &QAbstractButton::clicked, this, &Tfrm_Main::btnDownloadNowClick);
    connect(labCustom, &TLinkLabel::clicked, this, &Tfrm_Main::labCustomClick);

    // Custom directory page.
    labSavePath = new QLabel(QStringLiteral("保存路径："), TS2);
    labSavePath->setGeometry(50, 40, 86, 28);
    edtDir = new QLineEdit(TS2);
    edtDir->setGeometry(136, 40, 340, 28);
    edtDir->setReadOnly(true);
    edtDir->installEventFilter(this);
    btnDir = new TImageButton(TS2);
    btnDir->setObjectName(QStringLiteral("btnDir"));
    btnDir->setGeometry(484, 40, 36, 28);
    btnDir->SetPictures(WendlowArt::FolderButton(btnDir->size(), 0),
                        WendlowArt::FolderButton(btnDir->size(), 1),
                        WendlowArt::FolderButton(btnDir->size(), 2));
    btnDownload = new TImageButton(TS2);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    btnDownload->setGeometry((620 - 150) / 2, 92, 150, 40);
    btnDownload->SetCaptionPictures(QStringLiteral("开始下载"), WendlowArt::TButtonStyle::Primary);
    labBack = new TLinkLabel(QStringLiteral("<<返回"), TS2);
    labBack->setTextFormat(Qt::PlainText);
    labBack->setGeometry(24, 140, 80, 22);
    connect(btnDir, &QAbstractButton::clicked, this, &Tfrm_Main::btnDirClick);
    connect(btnDownload, &QAbstractButton::clicked, this, &Tfrm_Main::btnDownloadClick);
    connect(labBack, &TLinkLabel::clicked, this, &Tfrm_Main::labBackClick);

    // Progress page.
    labProcess = new QLabel(QStringLiteral("正在下载（0%）"), TS3);
    labProcess->setGeometry((620 - kOuterBarWidth) / 2, 30, kOuterBarWidth, 26);
    imgProcessOuter = new QLabel(TS3);
    imgProcessOuter->setGeometry((620 - kOuterBarWidth) / 2, 62, kOuterBarWidth, kBarHeight);
    imgProcessOuter->setPixmap(WendlowArt::ProgressOuter(imgProcessOuter->size()));
    imgProcessInner = new QLabel(TS3);
    // The inner bar starts zero wide on the outer bar's corner; UpdateProgressLine widens it.
    imgProcessInner->setGeometry(imgProcessOuter->x(), imgProcessOuter->y(), 0, kBarHeight);
    btnInstall = new TImageButton(TS3);
    btnInstall->setObjectName(QStringLiteral("btnInstall"));
    btnInstall->setGeometry((620 - 160) / 2, 100, 160, 44);
    btnInstall->SetCaptionPictures(QStringLiteral("立即安装"), WendlowArt::TButtonStyle::Large);
    btnInstall->hide();
    connect(btnInstall, &QAbstractButton::clicked, this, &Tfrm_Main::btnInstallClick);

    // Each time the folder page becomes current its edit is refilled from SaveDir, replacing
    // whatever it showed.
    connect(PC, &QStackedWidget::currentChanged, this, [this](int) {
        if (PC->currentWidget() == TS2)
            TS2Show();
    });
    // Runs last because ResetState reaches UpdateProgressLine, which needs the progress widgets
    // built above.
    FormCreate();
}

Tfrm_Main::~Tfrm_Main() = default;

void Tfrm_Main::FormCreate() {
    new TDropShadow(this);
    ResetState();
    PC->setCurrentWidget(TS1);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tfrm_Main::FormShow() {
    // Beside the log: the program's folder, or the user's when that one cannot be written.
    QString dir = DataFolder();
    if (dir.isEmpty())
        dir = WendlowPlatform::ProgramDir() + QStringLiteral("Marlinsk/");
    if (!QFileInfo(dir).isDir())
        QDir().mkpath(dir);
    SaveDir = dir;
}

// Only shows the program asks for rerun FormShow and reset SaveDir; a show from the window system,
// such as a restore after minimising, keeps a folder already chosen.
void Tfrm_Main::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    if (!AEvent->spontaneous())
        FormShow();
}

void Tfrm_Main::closeEvent(QCloseEvent* AEvent) {
    // Closing from outside takes the close button's way, so a running
    // transfer is asked about instead of being torn down under its loop.
    AEvent->ignore();
    // When no transfer is running the close button ends the process; during one it only raises the
    // flag.
    btnCloseClick();
}

// The edit is read-only, so focus-out only stores text that TS2Show or btnDirClick put there.
bool Tfrm_Main::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == edtDir && AEvent->type() == QEvent::FocusOut)
        edtDirExit();
    return QWidget::eventFilter(AWatched, AEvent);
}

void Tfrm_Main::SetPosition(qint64 AValue) {
    FPosition = AValue;
    UpdateProgressLine();
}

// Ignoring 0 keeps a zero total out of the division in UpdateProgressLine.
void Tfrm_Main::SetTotal(qint64 AValue) {
    if (AValue != 0)
        FTotal = AValue;
    UpdateProgressLine();
}

void Tfrm_Main::UpdateProgressLine() {
    int width = 0;
    if (FTotalKnown) {
        // For example 512000 of 2048000 bytes gives 25, and 25 × 551 / 100 gives a 137-pixel bar
        // in integer arithmetic.
        const int share = qRound(double(FPosition) / double(FTotal) * 100.0);
        labProcess->setText(QStringLiteral("正在下载(%1%)").arg(share));
        // The clamp keeps the bar inside the outer one even if the position passes the total.
        width = qBound(0, share, 100) * imgProcessOuter->width() / 100;
    } else {
        // Without a length there is no share to show: show what has arrived.
        labProcess->setText(QStringLiteral("正在下载(%1)").arg(FormatSize(FPosition)));
    }
    // The pixmap is rebuilt only when the width changes; a width of 0 drops it.
    if (width != imgProcessInner->width()) {
        imgProcessInner->resize(width, kBarHeight);
        imgProcessInner->setPixmap(width > 0 ? WendlowArt::ProgressInner(QSize(width, kBarHeight))
                                             : QPixmap());
    }
}

void Tfrm_Main::ResetState() {
    // Clearing this first matters for retries: a close asked for during the previous transfer
    // would otherwise cancel the new one at its first callback.
    CloseRequested = false;
    Finished = false;
    Failed = false;
    FTotalKnown = true;
    SetPosition(0);
    SetTotal(100);
    // Resume is switched on again before every fresh start.
    GetHttpClient()->SetResumeEnabled(true);
}

void Tfrm_Main::StartDownload() {
    // Only on the custom page does the edit's text replace the folder; from the start page the one
    // set by FormShow is used.
    if (PC->currentWidget() == TS2)
        SaveDir = edtDir->text();
    if (SaveDir.isEmpty()) {
        ShowMessageBox(0, QStringLiteral("请选择保存路径。"));
        return;
    }
    // Both lines lead to the same address; the URL stays empty only when neither is checked.
    const QString url = (rdbDX->isChecked() || RdbLT->isChecked()) ? InstallerUrl() : QString();
    if (url.isEmpty()) {
        ShowMessageBox(0, QStringLiteral("找不到下载文件。"));
        return;
    }
    IHttpClientPtr client = GetHttpClient();
    TURLParts parts;
    if (!client->ParseURL(url, parts)) {
        ShowMessageBox(0, QStringLiteral("解析URL失败！"));
        return;
    }
    // The file name is the last path segment: "/dir/setup.exe" gives "setup.exe", while a path
    // ending in "/" gives an empty name and stops here.
    const QString name = parts.UrlPath.section(QLatin1Char('/'), -1);
    if (name.isEmpty()) {
        ShowMessageBox(0, QStringLiteral("不存在下载文件！"));
        return;
    }
    quint32 flags = 0;
    // The transfer starts only when the connectivity call succeeds and at least one of the low
    // four flag bits is set.
    if (!WendlowPlatform::InternetGetConnectedState(parts.HostName, flags) || (flags & 0x0F) == 0) {
        ShowMessageBox(0, QStringLiteral("网络异常，请检查网络后重试！"));
        return;
    }
    SaveFile = WithDelimiter(SaveDir) + name;
    // Only a reply of 1 deletes the old file and goes on; any other reply returns without changing
    // page.
    if (QFileInfo::exists(SaveFile)) {
        if (ShowMessageBox(3, SaveFile + QStringLiteral("已存在，需要重新下载吗？")) != 1)
            return;
        QFile::remove(SaveFile);
    }
    PC->setCurrentWidget(TS3);

    QString requestUrl = url;
    QString target = SaveFile;
    // While the transfer waits on the network the window keeps painting and
    // the close button keeps working.
    client->SetOnWait([this](bool& Cancel) {
        QCoreApplication::processEvents();
        Cancel = CloseRequested;
    });
    // Download blocks until the transfer ends and returns the code handled below; the wait
    // callback is removed as soon as it returns.
    const qint32 result = client->Download(
        requestUrl, target,
        [this](const THttpDownloadInfo& AInfo, bool& Cancel) { DownloadProgress(AInfo, Cancel); }, 0,
        QStringLiteral("GET"), QString());
    client->SetOnWait({});
    if (result == -1) {
        Failed = true;
        // Failed is set before the dialog, so the close button already ends the process while it
        // is open.
        switch (ShowFailureDialog()) {
        case Tfrm_Info::ChoiceBrowser:
            WendlowPlatform::ShellOpen(InstallerUrl());
            // The process ends right after handing the address to the system's opener.
            TerminateSelf();
            return;
        case Tfrm_Info::ChoiceReload:
            ResetState();
            // Reload resets and calls StartDownload again from inside this call, one more frame
            // per retry; any other choice, the default ChoiceClose included, resets and returns to
            // the start page.
            StartDownload();
            return;
        default:
            ResetState();
            PC->setCurrentWidget(TS1);
            return;
        }
    }
    if (result == 0) {
        Finished = true;
        btnInstall->show();
        return;
    }
    if (result == 1) {
        // Result 1 asks whether to quit: OK ends the process, anything else resets and restarts
        // the whole download, again nesting a call.
        if (ShowMessageBox(
                3, QStringLiteral("当前下载还没有完成，如果关闭软件，需要重新下载，确定关闭软件吗？")) == 1) {
            TerminateSelf();
            return;
        }
        ResetState();
        StartDownload();
    }
}

void Tfrm_Main::DownloadProgress(const THttpDownloadInfo& AInfo, bool& Cancel) {
    switch (AInfo.Kind) {
    case dsProgress:
        // A length of 0 or less switches the label to bytes received; for a 0, SetTotal keeps the
        // previous total.
        FTotalKnown = AInfo.Total > 0;
        SetPosition(AInfo.Position);
        SetTotal(AInfo.Total);
        QCoreApplication::processEvents();
        // Cancel is read after pumping events, so a close clicked during this pump cancels at this
        // very callback.
        Cancel = CloseRequested;
        break;
    // Failure reports are only logged at level 0; the Download result decides what the user sees.
    case dsFail:
        if (TLogger* log = GlobalLogger())
            log->Log(QStringLiteral("下载失败dsFail。"), 0);
        QCoreApplication::processEvents();
        break;
    case dsError:
        if (TLogger* log = GlobalLogger())
            log->Log(QStringLiteral("下载失败dsError。"), 0);
        QCoreApplication::processEvents();
        break;
    default:
        QCoreApplication::processEvents();
        break;
    }
}

int Tfrm_Main::ShowFailureDialog() {
    // Choice starts as ChoiceClose, so leaving the dialog without a button counts as closing.
    Tfrm_Info dialog(this);
    WendlowPlatform::ExecModal(dialog);
    return dialog.Choice;
}

void Tfrm_Main::TerminateSelf() {
    WendlowPlatform::TerminateProcess();
}

void Tfrm_Main::btnSmallClick() {
    showMinimized();
}

void Tfrm_Main::btnCloseClick() {
    // Outside the progress page, or once the transfer failed or finished, the process ends at
    // once; during a transfer only the flag is set, and the next wait or progress callback hands
    // it back as Cancel.
    if (PC->currentWidget() != TS3 || Failed || Finished) {
        TerminateSelf();
        return;
    }
    CloseRequested = true;
}

void Tfrm_Main::btnDownloadNowClick() {
    StartDownload();
}

void Tfrm_Main::labCustomClick() {
    PC->setCurrentWidget(TS2);
}

void Tfrm_Main::TS2Show() {
    edtDir->setText(SaveDir);
}

void Tfrm_Main::btnDirClick() {
    // An empty result keeps the current folder; a picked one is stored with a trailing slash in
    // both the edit and SaveDir.
    const QString dir = WendlowPlatform::PickFolder(QStringLiteral("请选择目录"), SaveDir);
    if (dir.isEmpty())
        return;
    edtDir->setText(WithDelimiter(dir));
    SaveDir = edtDir->text();
}

void Tfrm_Main::edtDirExit() {
    SaveDir = edtDir->text();
}

void Tfrm_Main::btnDownloadClick() {
    StartDownload();
}

void Tfrm_Main::labBackClick() {
    PC->setCurrentWidget(TS1);
}

void Tfrm_Main::btnInstallClick() {
    // If the system cannot open the installer, the window stays open after the message.
    if (!WendlowPlatform::ShellOpen(SaveFile)) {
        ShowMessageBox(0, QStringLiteral("无法自动打开下载的文件。"));
        return;
    }
    TerminateSelf();
}
