// The one wait of the product's own code (the pauses between consults, the follow-up of lots):
// real time by default; tests install a clock that advances without sleeping.
#pragma once

#include <functional>

namespace reinf {

class Relogio {
public:
    using Espera = std::function<void(int ms)>;

    // Blocks for `ms` milliseconds through the installed wait (a real sleep when none is).
    static void aguardar(int ms);
    // Installs `espera` (empty = real sleep) and answers the one it replaces.
    static Espera instalar(Espera espera);

    // Installs a wait for one scope and puts the previous one back.
    class Substituto {
    public:
        explicit Substituto(Espera espera) : m_anterior(instalar(std::move(espera))) {}
        ~Substituto() { instalar(std::move(m_anterior)); }
        Substituto(const Substituto &) = delete;
        Substituto &operator=(const Substituto &) = delete;

    private:
        Espera m_anterior;
    };
};

} // namespace reinf
