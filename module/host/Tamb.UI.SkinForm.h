#pragma once
// The skinned form every module form derives from.
#include "Tamb.Core.h"

#include <QDialog>
#include <QJsonObject>
#include <functional>

// Every modal display passes through this seam, so tests can drive a dialog
// instead of waiting on a person. The handler gets the dialog after it was
// initialized and returns its result code (QDialog::Accepted or Rejected).
class TAMB_API TModalSeam {
public:
    using Handler = std::function<int(QDialog& dialog)>;
    static void Set(Handler handler);
    static void Clear();
    static bool IsSet();
    // Runs the dialog modally through the handler, or exec() without one.
    static int Exec(QDialog& dialog);
};

// Window messages: user messages start here, as the host numbers them.
inline constexpr int WM_USER = 1024;

class TAMB_API TTambSkinForm : public QDialog {
    Q_OBJECT
public:
    explicit TTambSkinForm(QWidget* parent = nullptr);
    ~TTambSkinForm() override;

    // The form's window handle: a number unique in the run, valid while the
    // form exists, that background work may keep instead of the form.
    int Handle() const { return FHandle; }
    // Posts a message to the form with this handle. Callable from any
    // thread; the form's WndProc gets it on the form's thread. A handle
    // whose form is gone (or 0) is ignored: false.
    static bool PostMessage(int AHandle, int AMsg);

    // Launch parameters: an array whose position 0 belongs to the host, or
    // a single value.
    void SetParameters(const QVariant& parameters);
    const QVariant& Parameters() const { return FParameters; }
    int ParameterCount() const;
    // The value at position AIndex as text, by the rules of the host.
    QString GetParameter(int AIndex) const;

    // Value handed back to ShowModal's caller; valid when set.
    void SetOutValue(const QVariant& value) { FOutValue = value; }
    const QVariant& OutValue() const { return FOutValue; }

    // Called once before the first show, when the form appears, and when it
    // is about to go away.
    void RunInitialize();
    void RunFinalize();

    // Class-level operations: create the form of that class with the
    // application as owner, run it and free it.
    static bool DoModal(const QMetaObject& formClass, const QVariantList& args = {});
    template <class T> static bool DoModal(const QVariantList& args = {}) {
        return DoModal(T::staticMetaObject, args);
    }
    static TTambSkinForm* CreateInstance(const QMetaObject& formClass, QWidget* parent = nullptr);
    int DoModalShow();
    void DoEmbendShow(QWidget* host);

    // Shows or hides the title bar's maximise and minimise buttons of a
    // form that is a window of its own (a form in the client's frame has
    // none); a visible window stays on the screen.
    void SetTitleButtons(bool AMaximize, bool AMinimize);

    // Turns one launch value into text (integers, floats, dates, Booleans as
    // "-1"/"0", texts, JSON objects; anything else empty).
    static QString VariantToParameterText(const QVariant& value);

protected:
    virtual void Initialize() {}
    virtual void Showing() {}
    virtual void Finalize() {}
    // A posted message; true when the form handled it. The host's forms
    // handle none.
    virtual bool WndProc(int AMsg) { return false; }
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    // "窗体[<class>]<step>", how the form's entries are named in the log.
    QString EntryName(const QString& AStep) const;

private:
    int FHandle = 0;
    QVariant FParameters;
    QVariant FOutValue;
    bool FInitialized = false;
    bool FFinalized = false;
    bool FReshowing = false;
};
