// The product's wait seam.
#include "platform/core/Relogio.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace reinf {

namespace {
// Serializes access to g_espera, so one thread can install a wait while another reads it.
std::mutex g_mutex;
Relogio::Espera g_espera;
} // namespace

void Relogio::aguardar(int ms)
{
    if (ms <= 0)
        return;
    // The wait is copied under the lock and called outside it, so a long wait never holds the
    // mutex and instalar can run meanwhile.
    Espera espera;
    {
        std::lock_guard lock(g_mutex);
        espera = g_espera;
    }
    if (espera)
        espera(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Relogio::Espera Relogio::instalar(Espera espera)
{
    std::lock_guard lock(g_mutex);
    // The swap leaves the replaced wait in the parameter, which goes back to the caller, so
    // Substituto can put it back later.
    std::swap(g_espera, espera);
    return espera;
}

} // namespace reinf
