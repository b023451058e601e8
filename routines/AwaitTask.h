#pragma once
// Waiting for slow work (a server call, a write that may wait for a download's
// transaction) without freezing the window.
//
// AwaitTask(work) runs work on a background thread. Called on the user-interface
// thread it keeps that thread's event loop turning while work runs (painting, timers,
// work that tasks hand over) and returns once work has ended: its result, or its error
// raised again. While it waits, CommandWaiting() is true and the busy handler (the main
// window's) shows the busy indicator and lets no user input reach the window; a timer
// that would start a command checks CommandWaiting() and skips its tick. Called on any
// other thread, AwaitTask simply runs work.
//
// work must not touch widgets. When the application is told to end during the wait,
// the ending handler cuts the work short (the server connection is closed), AwaitTask
// waits for it to end and raises Ending, which Guarded passes over in silence.
#include "routines/ZelError.h"

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace zel {

bool CommandWaiting();
// Called with true when the user-interface thread starts waiting, false when it stops
// (nested waits count as one).
void setBusyHandler(std::function<void(bool)> handler);
// Called when the application ends while work is waited for.
void setEndingHandler(std::function<void()> handler);

namespace detail {
// Runs job (which catches its own errors) on a background thread and waits as above.
void awaitJob(const std::function<void()> &job);
} // namespace detail

template <class F>
auto AwaitTask(F &&work) -> std::invoke_result_t<F &>
{
    using R = std::invoke_result_t<F &>;
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        detail::awaitJob([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<R> result;
        detail::awaitJob([&] {
            try {
                result.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace zel
