/*
 * Serves as the base dialog for forms. Each form gets a number in a process-wide table, so code on
 * any thread can post a message to it by that number, and delivery looks the number up again.
 * Parameters are held as one QVariant and handed out as text. Initialize and Finalize each run at
 * most once, whether they are reached from the show event, DoModalShow, DoEmbendShow or done.
 * TModalSeam lets a set handler stand in for QDialog::exec for every modal form.
 */
#include "Tamb.UI.SkinForm.h"

#include "Tamb.Log.h"
#include "Tamb.UI.Guard.h"
#include "Tamb.Utils.h"

#include <QShowEvent>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QMutex>
#include <QVBoxLayout>
#include <cmath>

namespace {
// When set, this replaces QDialog::exec in every TModalSeam::Exec call.
TModalSeam::Handler gModal;

// Forms by handle. Never destroyed: a task may post while the program ends.
struct TFormHandles {
    QMutex Lock;
    QHash<int, TTambSkinForm*> Forms;
    // Handles start above 0x10000, so the first form gets 0x10001.
    int Next = 0x10000;
};
TFormHandles& Handles() {
    static auto* h = new TFormHandles();
    return *h;
}
} // namespace

void TModalSeam::Set(Handler handler) {
    gModal = std::move(handler);
}
void TModalSeam::Clear() {
    gModal = nullptr;
}
bool TModalSeam::IsSet() {
    return static_cast<bool>(gModal);
}

int TModalSeam::Exec(QDialog& dialog) {
    if (gModal) {
        const int r = gModal(dialog);
        // The handler's result is also stored on the dialog, so result() reads as it would after
        // exec.
        dialog.setResult(r);
        return r;
    }
    return dialog.exec();
}

TTambSkinForm::TTambSkinForm(QWidget* parent) : QDialog(parent) {
    setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    TFormHandles& h = Handles();
    QMutexLocker l(&h.Lock);
    FHandle = ++h.Next;
    h.Forms.insert(FHandle, this);
}

TTambSkinForm::~TTambSkinForm() {
    TFormHandles& h = Handles();
    QMutexLocker l(&h.Lock);
    h.Forms.remove(FHandle);
}

bool TTambSkinForm::PostMessage(int AHandle, int AMsg) {
    TFormHandles& h = Handles();
    QMutexLocker l(&h.Lock);
    // An unknown handle gives null and returns false. A return of true only means the message was
    // posted, not that it was handled.
    TTambSkinForm* form = h.Forms.value(AHandle);
    if (!form)
        return false;
    // Posted while the lock keeps the form alive; delivered only if the
    // form still has this handle then (a form destroyed meanwhile drops
    // the event with itself).
    QMetaObject::invokeMethod(
        form,
        [AHandle, AMsg] {
            TFormHandles& hh = Handles();
            TTambSkinForm* f;
            {
                QMutexLocker ll(&hh.Lock);
                // The handle is looked up again on arrival, and the lock is released before
                // WndProc, so the handler may create forms or post to them.
                f = hh.Forms.value(AHandle);
            }
            if (f)
                TUIGuard::Run(f->EntryName(QStringLiteral("消息%1").arg(AMsg)), [&] { f->WndProc(AMsg); });
        },
        Qt::QueuedConnection);
    return true;
}

void TTambSkinForm::SetParameters(const QVariant& parameters) {
    FParameters = parameters;
}

int TTambSkinForm::ParameterCount() const {
    // An invalid or null value counts as no parameters, a list counts its items, and any other
    // value is a single parameter.
    if (!FParameters.isValid() || FParameters.isNull())
        return 0;
    if (FParameters.metaType().id() == QMetaType::QVariantList)
        return FParameters.toList().size();
    return 1;
}

QString TTambSkinForm::VariantToParameterText(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            throw ETambException(QStringLiteral("无效的浮点数值"));
        return TConvert::FloatToStr(d);
    }
    case QMetaType::Bool:
        // True becomes "-1" and false becomes "0".
        return v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        const QDateTime dt =
            v.metaType().id() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        if (!dt.isValid())
            throw ETambException(QStringLiteral("无效的日期时间值"));
        return TConvert::DateTimeToStr(TDateTime::FromQDateTime(dt));
    }
    case QMetaType::QJsonObject:
        return QString::fromUtf8(QJsonDocument(v.toJsonObject()).toJson(QJsonDocument::Compact));
    case QMetaType::QVariantMap:
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<TDateTime>())
        return TConvert::DateTimeToStr(v.value<TDateTime>());
    // Types not listed above give empty text, the same as a missing parameter.
    return QString();
}

QString TTambSkinForm::GetParameter(int AIndex) const {
    try {
        // Out-of-range indexes give empty text. A conversion that throws, such as a NaN or an
        // invalid date, is logged with the class name and also gives empty text.
        if (AIndex < 0 || AIndex >= ParameterCount())
            return QString();
        if (FParameters.metaType().id() == QMetaType::QVariantList)
            return VariantToParameterText(FParameters.toList().at(AIndex));
        return VariantToParameterText(FParameters);
    } catch (const std::exception& e) {
        TLoggerUtils::Error(QStringLiteral("+++ SkinForm [") +
                                QString::fromLatin1(metaObject()->className()) +
                                QStringLiteral("] GetParameter Error,") + QString::fromUtf8(e.what()),
                            false);
        return QString();
    }
}

void TTambSkinForm::RunInitialize() {
    if (FInitialized)
        return;
    // The flag is set before Initialize runs, so an Initialize that throws or shows the form again
    // is not run a second time.
    FInitialized = true;
    Initialize();
}

void TTambSkinForm::RunFinalize() {
    if (FFinalized)
        return;
    FFinalized = true;
    Finalize();
}

QString TTambSkinForm::EntryName(const QString& AStep) const {
    return QStringLiteral("窗体[%1]%2").arg(QString::fromLatin1(metaObject()->className()), AStep);
}

// Show events come from the event loop, also when the frame shows a form
// again on going back: the form's own code runs guarded, and the form stays
// up with what it could fill in.
void TTambSkinForm::showEvent(QShowEvent* event) {
    // The window system's own show events (the window mapped, restored
    // from the task bar) and a window shown again after its title buttons
    // changed are no new showing of the form.
    if (event->spontaneous() || FReshowing) {
        QDialog::showEvent(event);
        return;
    }
    // RunInitialize does nothing here when DoModalShow or DoEmbendShow has already run it.
    TUIGuard::Run(EntryName(QStringLiteral("初始化")), [this] { RunInitialize(); });
    QDialog::showEvent(event);
    TUIGuard::Run(EntryName(QStringLiteral("显示")), [this] { Showing(); });
}

void TTambSkinForm::SetTitleButtons(bool AMaximize, bool AMinimize) {
    if (!isWindow())
        return;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowMaximizeButtonHint, AMaximize);
    flags.setFlag(Qt::WindowMinimizeButtonHint, AMinimize);
    flags.setFlag(Qt::WindowCloseButtonHint, true);
    // When the flags are unchanged, the window is left alone and is not hidden and shown again.
    if (flags == windowFlags())
        return;
    const bool visible = isVisible();
    setWindowFlags(flags);
    // New flags take a window off the screen; it comes back as it was.
    if (visible) {
        // FReshowing makes showEvent skip Initialize and Showing for this show.
        FReshowing = true;
        show();
        FReshowing = false;
    }
}

// Closing always closes, whatever the form's finalisation raises.
void TTambSkinForm::done(int r) {
    // Finalize runs before QDialog::done hides the form and ends exec.
    TUIGuard::Run(EntryName(QStringLiteral("关闭")), [this] { RunFinalize(); });
    QDialog::done(r);
}

TTambSkinForm* TTambSkinForm::CreateInstance(const QMetaObject& formClass, QWidget* parent) {
    // newInstance needs an invokable constructor that takes a QWidget*. Without one it returns
    // null, the cast gives null, and the error below is thrown.
    QObject* obj = formClass.newInstance(Q_ARG(QWidget*, parent));
    auto* form = qobject_cast<TTambSkinForm*>(obj);
    if (!form) {
        delete obj;
        throw ETambException(
            QStringLiteral("无法创建窗体[%1]").arg(QString::fromLatin1(formClass.className())));
    }
    return form;
}

bool TTambSkinForm::DoModal(const QMetaObject& formClass, const QVariantList& args) {
    // Slot 0 is an empty value and the caller's arguments start at 1. DoModal(cls, {5, "x"}) makes
    // [invalid, 5, "x"], so GetParameter(1) is "5" and GetParameter(0) is empty.
    QVariantList params{QVariant()};
    params.append(args);
    // The unique_ptr deletes the form once the dialog ends, also when something throws.
    std::unique_ptr<TTambSkinForm> form(CreateInstance(formClass, QApplication::activeWindow()));
    form->SetParameters(params);
    return form->DoModalShow() == QDialog::Accepted;
}

int TTambSkinForm::DoModalShow() {
    // Initialize runs before exec, so the show event from exec finds it done and only runs
    // Showing.
    RunInitialize();
    const int r = TModalSeam::Exec(*this);
    RunFinalize();
    return r;
}

void TTambSkinForm::DoEmbendShow(QWidget* host) {
    // Qt::Widget turns the form into a child widget rather than a window, and it joins the host's
    // layout when the host has one.
    setParent(host, Qt::Widget);
    if (host && host->layout())
        host->layout()->addWidget(this);
    RunInitialize();
    show();
}
