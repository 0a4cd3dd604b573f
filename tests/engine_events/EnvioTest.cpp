// The eight kinds sent to the sandbox over loopback HTTPS, one event per lot: accepted with a
// receipt, a second event for the same identification refused with the sandbox's occurrence, a
// send before the contributor's R-1000 refused; exclusions generated for the accepted events.
#include "EventosFixture.h"

#include "platform/core/Error.h"
#include "reinf/engine/TEvento1000.h"
#include "reinf/engine/TEvento1070.h"
#include "reinf/engine/TEvento2010.h"
#include "reinf/engine/TEvento2050.h"
#include "reinf/engine/TEvento2055.h"
#include "reinf/engine/TEvento2060.h"
#include "reinf/engine/TEvento4010.h"
#include "reinf/engine/TEvento4020.h"
#include "reinf/engine/TEvento4040.h"
#include "reinf/engine/TEvento4080.h"
#include "reinf/engine/TEvento9000.h"

#include <functional>

namespace reinf::engine::test {
namespace {

class EnvioTest : public EventosTest {
protected:
    // Every kind's data: the seed's documents plus the user-entered kinds' rows.
    void SetUp() override
    {
        EventosTest::SetUp();
        inserir2050();
        inserir2060();
        inserir4040(19001, QDate(2024, 1, 5), "650.00", "1000.00", "350.00", QStringLiteral("PAGAMENTO A"));
        inserir4040(19001, QDate(2024, 1, 5), "65.00", "100.00", "35.00", QStringLiteral("PAGAMENTO B"));
        inserir4080(D::kFontePagadora, 20001, QDate(2024, 1, 8), "10000.00", "10000.00", "150.00", QString());
        e2010 = std::make_unique<TEvento2010>(db(), ap);
        e2050 = std::make_unique<TEvento2050>(db(), ap);
        e2055 = std::make_unique<TEvento2055>(db(), ap);
        e2060 = std::make_unique<TEvento2060>(db(), ap);
        e4010 = std::make_unique<TEvento4010>(db(), ap);
        e4020 = std::make_unique<TEvento4020>(db(), ap);
        e4040 = std::make_unique<TEvento4040>(db(), ap);
        e4080 = std::make_unique<TEvento4080>(db(), ap);
        e2010->apurarEvento();
        e2050->apurarEvento();
        e2055->apurarEvento();
        e2060->apurarEvento();
        e4010->ApurarEvento();
        e4020->ApurarEvento();
        e4040->ApurarEvento();
        e4080->ApurarEvento();
    }

    struct Tipo {
        const char *codigo;                 // REINF_EVENTO.TIPO_EVENTO
        const char *tabela;                 // the rows that point at the event
        bool chaveNoSandbox;                // the sandbox refuses a second event of the same identification
        std::function<void()> enviar;
    };
    std::vector<Tipo> tipos()
    {
        return {
            {"R2010", "REINF_SERVICOS_TOMADOS", true, [this] { e2010->enviar(); }},
            {"R2050", "REINF_2050", true, [this] { e2050->enviar(); }},
            {"R2055", "REINF_2055", true, [this] { e2055->enviar(); }},
            {"R2060", "REINF_2060", true, [this] { e2060->enviar(); }},
            {"R4010", "REINF_4010", true, [this] { e4010->Enviar(); }},
            {"R4020", "REINF_4020", true, [this] { e4020->Enviar(); }},
            {"R4040", "REINF_4040", false, [this] { e4040->Enviar(); }},
            {"R4080", "REINF_4080", false, [this] { e4080->Enviar(); }},
        };
    }

    // The contributor (R-1000) and its processes (R-1070) at the sandbox.
    void enviarTabelas()
    {
        TEvento1000 r1000(db(), ap);
        r1000.apurarEvento();
        r1000.enviar();
        aguardarProcessamento();
        ASSERT_EQ(edb().evento(eventos(QStringLiteral("R1000")).at(0)).situacaoRfb, QStringLiteral("A"));
        TEvento1070 r1070(db(), ap);
        r1070.apurarEvento();
        r1070.enviar();
        aguardarProcessamento();
    }

    std::unique_ptr<TEvento2010> e2010;
    std::unique_ptr<TEvento2050> e2050;
    std::unique_ptr<TEvento2055> e2055;
    std::unique_ptr<TEvento2060> e2060;
    std::unique_ptr<TEvento4010> e4010;
    std::unique_ptr<TEvento4020> e4020;
    std::unique_ptr<TEvento4040> e4040;
    std::unique_ptr<TEvento4080> e4080;
};

TEST_P(EnvioTest, EveryKindIsAcceptedAndASecondEventOfTheSameIdentificationIsRefused)
{
    sandbox();
    enviarTabelas();
    for (const Tipo &t : tipos()) {
        SCOPED_TRACE(t.codigo);
        const std::vector<qint64> ids = eventos(QLatin1String(t.codigo));
        ASSERT_FALSE(ids.empty());
        t.enviar();
        aguardarProcessamento();
        for (qint64 id : ids) {
            const LinhaEvento e = edb().evento(id);
            EXPECT_EQ(e.situacaoRfb, QStringLiteral("A")) << e.mensagem.toStdString();
            EXPECT_FALSE(e.recibo.isEmpty());
            EXPECT_FALSE(e.protocolo.isEmpty());
            EXPECT_TRUE(e.xmlEnvio.contains(QStringLiteral("Signature")));
        }
    }

    // The same data under a new event (a repeated assessment) is a duplicate for the authority.
    for (const Tipo &t : tipos()) {
        if (!t.chaveNoSandbox)
            continue;
        SCOPED_TRACE(t.codigo);
        const qint64 aceito = eventos(QLatin1String(t.codigo)).front();
        const qint64 novo = edb().inserirEvento(ap, QLatin1String(t.codigo));
        db().execute(QStringLiteral("update pelix_fis.%1 set id_reinf_evento = :novo where id_reinf_evento = :aceito")
                         .arg(QLatin1String(t.tabela)),
                     {{QStringLiteral("novo"), novo}, {QStringLiteral("aceito"), aceito}});
        t.enviar();
        aguardarProcessamento();
        const LinhaEvento e = edb().evento(novo);
        EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
        EXPECT_TRUE(e.mensagem.contains(QStringLiteral("MS1030"))) << e.mensagem.toStdString();
        EXPECT_TRUE(e.mensagem.contains(QStringLiteral("Já existe evento"))) << e.mensagem.toStdString();
        EXPECT_EQ(edb().evento(aceito).situacaoRfb, QStringLiteral("A"));
    }
}

TEST_P(EnvioTest, EveryKindIsRefusedBeforeTheContributorsR1000)
{
    sandbox();
    for (const Tipo &t : tipos()) {
        SCOPED_TRACE(t.codigo);
        t.enviar();
        aguardarProcessamento();
        for (qint64 id : eventos(QLatin1String(t.codigo))) {
            const LinhaEvento e = edb().evento(id);
            EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
            EXPECT_TRUE(e.mensagem.contains(QStringLiteral("Envie antes o R-1000"))) << e.mensagem.toStdString();
            EXPECT_TRUE(e.recibo.isEmpty());
        }
    }
}

TEST_P(EnvioTest, ExclusionsAreGeneratedForAcceptedEventsOnly)
{
    sandbox();
    enviarTabelas();
    for (const Tipo &t : tipos())
        t.enviar();
    aguardarProcessamento();

    // R-2010: every authorised event of the assessment at once.
    EXPECT_TRUE(e2010->EventoAutorizado());
    e2010->gerarEventoExclusao();
    EXPECT_FALSE(e2010->EventoAutorizado());
    std::vector<qint64> referencias;
    for (qint64 id : eventos(QStringLiteral("R9000")))
        referencias.push_back(edb().evento(id).referencia);
    EXPECT_EQ(referencias, eventos(QStringLiteral("R2010")));

    // The others: one event each.
    const struct {
        const char *codigo;
        std::function<void(qint64)> excluir;
    } unitarios[] = {
        {"R2050", [this](qint64 id) { e2050->gerarEventoExclusao(id); }},
        {"R2055", [this](qint64 id) { e2055->gerarEventoExclusao(id); }},
        {"R2060", [this](qint64 id) { e2060->gerarEventoExclusao(id); }},
        {"R4010", [this](qint64 id) { e4010->gerarEventoExclusao(id); }},
        {"R4020", [this](qint64 id) { e4020->gerarEventoExclusao(id); }},
    };
    for (const auto &u : unitarios) {
        SCOPED_TRACE(u.codigo);
        const qint64 alvo = eventos(QLatin1String(u.codigo)).front();
        const size_t antes = eventos(QStringLiteral("R9000")).size();
        u.excluir(alvo);
        const std::vector<qint64> r9000 = eventos(QStringLiteral("R9000"));
        ASSERT_EQ(r9000.size(), antes + 1);
        EXPECT_EQ(edb().evento(r9000.back()).referencia, alvo);
        // Twice is refused by the package: the event already has its exclusion.
        EXPECT_THROW(u.excluir(alvo), Error);
        // An event the authority never accepted cannot be excluded.
        const qint64 pendente = edb().inserirEvento(ap, QLatin1String(u.codigo));
        try {
            u.excluir(pendente);
            ADD_FAILURE() << "exclusão de evento não autorizado";
        } catch (const Error &err) {
            EXPECT_TRUE(err.message().contains(QStringLiteral("não está autorizado"))) << err.message().toStdString();
        }
    }

    // The exclusions go out and are accepted (they carry the stored receipts).
    TEvento9000(db(), ap).enviar();
    aguardarProcessamento();
    for (qint64 id : eventos(QStringLiteral("R9000")))
        EXPECT_EQ(edb().evento(id).situacaoRfb, QStringLiteral("A")) << edb().evento(id).mensagem.toStdString();
}

REINF_INSTANTIATE_BACKENDS(EnvioTest);

} // namespace
} // namespace reinf::engine::test
