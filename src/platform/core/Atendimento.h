// What a thread does while a network call travels: by default nothing (the call blocks its
// thread, as in the command line). A screen running a long action installs its window's service;
// the call then travels on a helper thread while the screen's own thread keeps serving its events
// (painting, the cancel button), and the outcome is taken back on that thread.
#pragma once

#include <functional>
#include <future>

namespace reinf {

class Atendimento {
public:
    using Servir = std::function<void()>;

    // Installs `servir` for the calling thread (empty = none) and answers the one it replaces.
    static Servir instalar(Servir servir);
    // True when the calling thread has a service installed.
    static bool ativo();
    // Serves the calling thread now (nothing without a service): a long run of small steps on
    // that thread calls it between its steps.
    static void ceder();
    // Waits for `f`, serving the calling thread meanwhile when it has a service.
    template <class T>
    static void aguardar(std::future<T> &f)
    {
        if (!ativo())
            return f.wait();
        while (f.wait_for(std::chrono::milliseconds(kPassoMs)) != std::future_status::ready)
            ceder();
    }
    // Runs `chamada` (which touches no widget and no database) and answers what it answers; with
    // a service installed it runs on a helper thread while the caller serves.
    template <class F>
    static auto executar(F &&chamada) -> decltype(chamada())
    {
        if (!ativo())
            return chamada();
        auto f = std::async(std::launch::async, std::forward<F>(chamada));
        aguardar(f);
        return f.get();
    }

    // Installs a service for one scope and puts the previous one back.
    class Substituto {
    public:
        explicit Substituto(Servir servir) : m_anterior(instalar(std::move(servir))) {}
        ~Substituto() { instalar(std::move(m_anterior)); }
        Substituto(const Substituto &) = delete;
        Substituto &operator=(const Substituto &) = delete;

    private:
        Servir m_anterior;
    };

private:
    static constexpr int kPassoMs = 5;
};

} // namespace reinf
