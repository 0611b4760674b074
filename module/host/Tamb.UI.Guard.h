#pragma once
// The one door from the event loop into module code. Show events, timers,
// signals, bridge calls and page callbacks run their work through TUIGuard:
// whatever the work raises is logged and shown with the host's error dialog
// and never unwinds into Qt, which cannot survive it.
#include "Tamb.Core.h"

#include <exception>
#include <type_traits>
#include <utility>

class TAMB_API TUIGuard {
public:
    // Runs AWork. A failure is reported (see Report) and false returned.
    // AWhere names the entry for the log ("窗体[TFoo]显示").
    template <class F> static bool Run(const QString& AWhere, F&& AWork) noexcept {
        try {
            std::forward<F>(AWork)();
            return true;
        } catch (...) {
            Report(AWhere, std::current_exception());
            return false;
        }
    }

    // A slot or callback that runs AWork guarded; AWork takes all of the
    // signal's arguments or none:
    //   connect(button, &QPushButton::clicked, this, TUIGuard::Slot(where, [this] { ... }));
    template <class F> static auto Slot(QString AWhere, F AWork) {
        // Both calls depend on the arguments, so a compiler checks only the
        // one a signal makes (clang rejects a call without arguments to a
        // work that needs them even where it is never made).
        return [where = std::move(AWhere), work = std::move(AWork)](auto&&... args) mutable
                   requires(std::is_invocable_v<F&, decltype(args)...> || std::is_invocable_v<F&>) {
            Run(where, [&] {
                if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                    work(std::forward<decltype(args)>(args)...);
                else
                    CallIgnoring(work, args...);
            });
        };
    }

    template <class W, class... A> static void CallIgnoring(W& AWork, A&&...) { AWork(); }

    // Logs the failure with AWhere and shows the user its text: the message
    // of the common exception class, otherwise a general one (the details go
    // to the log only). An abort (EAbort) was shown already and is only
    // traced. On the user-interface thread the dialog opens at once; from
    // any other thread it is posted there. While one such dialog is open,
    // further failures are logged without opening another.
    static void Report(const QString& AWhere, std::exception_ptr AError) noexcept;

    // The text the user is shown for a failure; empty for an abort.
    static QString UserMessage(std::exception_ptr AError);
    // The full text for the error log.
    static QString LogText(std::exception_ptr AError);
    static bool IsAbort(std::exception_ptr AError);
};
