// The handler guard.
#include "platform/core/Guard.h"

#include "platform/core/Error.h"

#include <cstdio>

namespace reinf {

namespace {
ErrorHandler &installed()
{
    static ErrorHandler handler;
    return handler;
}
} // namespace

ErrorHandler setErrorHandler(ErrorHandler handler)
{
    ErrorHandler previous = std::move(installed());
    installed() = std::move(handler);
    return previous;
}

bool runGuarded(const std::function<void()> &action) noexcept
{
    try {
        action();
        return true;
    } catch (const SilentAbort &) {
        return false;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The handler itself may fail (a lost connection while translating the message): that
        // failure is reported the plain way instead of escaping.
        try {
            if (installed()) {
                installed()(error);
                return false;
            }
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "erro não tratado: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "erro não tratado\n");
        }
        return false;
    }
}

} // namespace reinf
