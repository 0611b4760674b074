#pragma once
// The host's message boxes. Every box passes through a handler that tests
// replace, so no test waits on a person.
#include "Tamb.Core.h"

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

enum class TMessageBoxType { Information, Warning, Error, Question };

// Thrown by ShowErrorMessageAbort to end the current action silently.
class TAMB_API EAbort : public ETambException {
public:
    EAbort() : ETambException(QStringLiteral("Operation aborted")) {}
};

class TAMB_API TCommonDialog {
public:
    // kind: "message", "error", "confirm"; returns the answer (true = OK/Yes).
    using Handler = std::function<bool(const QString& kind, const QString& text)>;

    static void ShowMessage(const QString& text, TMessageBoxType type = TMessageBoxType::Information);
    static void ShowErrorMessage(const QString& text);
    // Shows the error and ends the action (raises EAbort).
    [[noreturn]] static void ShowErrorMessageAbort(const QString& text);
    static bool Confirm(const QString& text);

    // The box the host shows when no handler is set: the text as plain
    // text, OK (Yes and No for a question). It runs through TModalSeam, so
    // tests can look at it.
    static std::unique_ptr<QMessageBox> CreateMessageBox(const QString& text, TMessageBoxType type,
                                                         QWidget* parent = nullptr);

    static void SetHandler(Handler handler);
    static void ClearHandler();
};
