// The service a thread runs while its network calls travel.
#include "platform/core/Atendimento.h"

namespace reinf {

namespace {
// Per thread: a helper thread never serves the window of the thread that started it.
thread_local Atendimento::Servir t_servir;
} // namespace

Atendimento::Servir Atendimento::instalar(Servir servir)
{
    std::swap(t_servir, servir);
    return servir;
}

bool Atendimento::ativo() { return bool(t_servir); }

void Atendimento::ceder()
{
    // A copy: the service may install another while it runs.
    const Servir s = t_servir;
    if (s)
        s();
}

} // namespace reinf
