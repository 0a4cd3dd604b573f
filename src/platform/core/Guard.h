// The one guard around every handler of every form: an error that escapes the handler goes to
// the installed error handler (the error form once the host has synchronised), never into Qt's
// event loop. A SilentAbort ends the handler without a word.
#pragma once

#include <exception>
#include <functional>

namespace reinf {

using ErrorHandler = std::function<void(std::exception_ptr)>;

// Replaces the handler; returns the previous one. Without a handler escaping errors are dropped
// (after a note on stderr), so nothing reaches the event loop either way.
ErrorHandler setErrorHandler(ErrorHandler handler);

// Runs `action`; an escaping error is handed to the handler. Returns false when it escaped.
bool runGuarded(const std::function<void()> &action) noexcept;

// A slot wrapper: connect(b, &QAbstractButton::clicked, f, guarded(f, &F::B_NovoClick)).
template <class Object, class Method>
auto guarded(Object *object, Method method)
{
    return [object, method](auto &&...) { runGuarded([&] { (object->*method)(); }); };
}

} // namespace reinf
