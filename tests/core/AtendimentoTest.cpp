#include "platform/core/Atendimento.h"
#include "platform/core/Error.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

using reinf::Atendimento;

namespace {

// A call that only ends once its caller's thread was served (or, if it never is, after a long
// while, so that a fault fails the test instead of hanging it).
bool esperaSerServido(const std::atomic<int> &servicos)
{
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (servicos.load() == 0 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return servicos.load() > 0;
}

} // namespace

TEST(Atendimento, WithoutAServiceTheCallRunsInPlace)
{
    ASSERT_FALSE(Atendimento::ativo());
    const std::thread::id aqui = std::this_thread::get_id();
    EXPECT_EQ(Atendimento::executar([] { return std::this_thread::get_id(); }), aqui);
    Atendimento::ceder();   // nothing to serve, nothing happens
}

TEST(Atendimento, WithAServiceTheCallTravelsWhileTheCallerIsServed)
{
    const std::thread::id aqui = std::this_thread::get_id();
    std::atomic<int> servicos{0};
    bool servidoAqui = true;
    {
        Atendimento::Substituto s([&] {
            servidoAqui = servidoAqui && std::this_thread::get_id() == aqui;
            ++servicos;
        });
        struct Visto {
            bool servido, servicoNoAjudante;
            std::thread::id onde;
        };
        const Visto v = Atendimento::executar([&] {
            // The helper thread has no service of its own: it never serves the caller's window.
            const bool servicoNoAjudante = Atendimento::ativo();
            return Visto{esperaSerServido(servicos), servicoNoAjudante, std::this_thread::get_id()};
        });
        EXPECT_TRUE(v.servido);
        EXPECT_FALSE(v.servicoNoAjudante);
        EXPECT_NE(v.onde, aqui);
        EXPECT_TRUE(servidoAqui);
        const int antes = servicos.load();
        Atendimento::ceder();
        EXPECT_EQ(servicos.load(), antes + 1);
    }
    EXPECT_FALSE(Atendimento::ativo());   // the scope put the previous (none) back
}

TEST(Atendimento, AFailureOfTheCallReachesTheCaller)
{
    for (const bool comServico : {false, true}) {
        Atendimento::Substituto s(comServico ? Atendimento::Servir([] {}) : Atendimento::Servir());
        try {
            Atendimento::executar([]() -> int { throw reinf::Error(QStringLiteral("Conexão recusada")); });
            ADD_FAILURE() << "no error, service " << comServico;
        } catch (const reinf::Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Conexão recusada")) << comServico;
        }
    }
}
