// Lots of several events (the demo head office sends 50 per lot): a month of 120 events in three
// lots, refusals inside a lot and of a whole lot, a lot whose answer was lost, the follow-up with
// growing waits, lots that never mix assessments, and the per-company setting's bounds.
#include "ServiceFixture.h"

#include "platform/core/Error.h"
#include "platform/core/Relogio.h"
#include "platform/data/Query.h"
#include "reinf/engine/TTransmissor.h"
#include "support/NotasServico.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <map>

namespace reinf::service::test {
namespace {

using engine::TTransmissor;

// The step of the send a kind goes in: each step's lots are decided before the next step.
int etapa(const QString &tipo)
{
    if (tipo == QLatin1String("R1000") || tipo == QLatin1String("R1070") || tipo == QLatin1String("R2099") ||
        tipo == QLatin1String("R4099"))
        return static_cast<int>(tipo.mid(1).toInt());
    return 2000;
}

// Precedence inside a lot: the order in which the orchestrator sends the kinds.
int ordem(const QString &tipo)
{
    static const QStringList k = {QStringLiteral("R1000"), QStringLiteral("R1070"), QStringLiteral("R2010"),
                                  QStringLiteral("R2050"), QStringLiteral("R2055"), QStringLiteral("R2060"),
                                  QStringLiteral("R4010"), QStringLiteral("R4020"), QStringLiteral("R4040"),
                                  QStringLiteral("R4080"), QStringLiteral("R2099"), QStringLiteral("R4099")};
    return static_cast<int>(k.indexOf(tipo));
}

class LotesTest : public ServiceTest {
protected:
    // The sandbox decides a lot in real time while the fixture's clock does not wait, so on a
    // loaded machine one follow-up may use up its (virtual) time limit before the decision:
    // it is repeated, with real pauses, until nothing is processing or 60 s have passed.
    void acompanharAteDecidir(qint64 id)
    {
        QElapsedTimer relogio;
        relogio.start();
        svc().acompanhar(id, 60000);
        while (svc().emProcessamento(id) > 0 && relogio.elapsed() < 60000) {
            QThread::msleep(50);
            svc().acompanhar(id, 60000);
        }
    }

    struct Lote {
        qint64 id = 0;
        QString protocolo;
        QStringList tipos;   // the kinds of its events, in the order the envelope carries them
    };

    // The assessment's lots in posting order, each with its events' kinds as its envelope has
    // them (an event is found by the id it was posted with).
    std::vector<Lote> lotes(qint64 id)
    {
        std::map<QString, QString> tipoDoId;
        data::Query e(db());
        e.setSql(QStringLiteral("select id_xml, tipo_evento from pelix_fis.reinf_evento where id_reinf_apuracao = :id"));
        e.setParam(QStringLiteral("id"), id);
        e.open();
        for (; !e.eof(); e.next())
            tipoDoId[e.field(QStringLiteral("id_xml")).asString().trimmed()] = e.field(QStringLiteral("tipo_evento")).asString().trimmed();
        std::vector<Lote> r;
        data::Query q(db());
        q.setSql(QStringLiteral("select id_reinf_lote, numero_protocolo, xml_envio from pelix_fis.reinf_lote"
                                " where id_reinf_apuracao = :id order by id_reinf_lote"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        static const QRegularExpression kEvento(QStringLiteral("<evento Id=\"(ID[0-9]+)\""));
        for (; !q.eof(); q.next()) {
            Lote l{q.field(QStringLiteral("id_reinf_lote")).asInt64(), q.field(QStringLiteral("numero_protocolo")).asString().trimmed(),
                   {}};
            for (const QRegularExpressionMatch &m : kEvento.globalMatch(q.field(QStringLiteral("xml_envio")).asString()))
                l.tipos << tipoDoId[m.captured(1)];
            r.push_back(l);
        }
        return r;
    }

    static std::vector<int> tamanhos(const std::vector<Lote> &ls)
    {
        std::vector<int> r;
        for (const Lote &l : ls)
            r.push_back(static_cast<int>(l.tipos.size()));
        return r;
    }

    QJsonObject estatisticas() { return QJsonDocument::fromJson(QByteArray::fromStdString(m_sandbox->servidor().estatisticas())).object(); }
    qint64 pedidos(const char *rota)
    {
        return estatisticas().value(QStringLiteral("requisicoes")).toObject().value(QString::fromLatin1(rota)).toInteger();
    }

    void eventosPorLote(qint64 empresa, const QVariant &n)
    {
        db().execute(QStringLiteral("update pelix_nfe.parametros set reinf_eventos_por_lote = :n where codigo_empresa = :e"),
                     {{QStringLiteral("n"), n}, {QStringLiteral("e"), empresa}});
    }

    // "tipo:situacao" counts of the assessment's current events.
    std::map<QString, int> situacoes(qint64 id)
    {
        std::map<QString, int> r;
        for (const EventoInfo &e : svc().eventos(id))
            if (e.corrente)
                ++r[e.situacaoRfb];
        return r;
    }
};

TEST_P(LotesTest, AMonthOf120EventsGoesInThreeLotsOfUpTo50AndIsAuthorised)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechadaCom(120);
    road(demo().months[0]);
    ASSERT_EQ(situacao(id), QStringLiteral("EV")) << retrato(id).join(u' ').toStdString();

    const std::vector<Lote> ls = lotes(id);
    std::vector<int> grandes;
    for (const Lote &l : ls) {
        SCOPED_TRACE(l.protocolo.toStdString());
        ASSERT_FALSE(l.tipos.isEmpty());
        if (etapa(l.tipos.front()) == etapa(QStringLiteral("R2010")))
            grandes.push_back(static_cast<int>(l.tipos.size()));
        // The contributor, its processes, the rest and each closing never share a lot; inside
        // one the order holds.
        for (qsizetype i = 1; i < l.tipos.size(); ++i) {
            EXPECT_EQ(etapa(l.tipos[i - 1]), etapa(l.tipos[i])) << l.tipos.join(u' ').toStdString();
            EXPECT_LE(ordem(l.tipos[i - 1]), ordem(l.tipos[i])) << l.tipos.join(u' ').toStdString();
        }
        for (const QString &t : l.tipos)
            EXPECT_NE(ordem(t), -1) << t.toStdString();
    }
    EXPECT_EQ(grandes, (std::vector<int>{50, 50, 20}));
    // Every event authorised once, with its own return, receipt and entry protocol.
    QStringList recibos;
    for (const EventoInfo &e : svc().eventos(id)) {
        EXPECT_EQ(e.situacaoRfb, QStringLiteral("A")) << e.id << ' ' << e.tipo.toStdString() << ' ' << e.mensagem.toStdString();
        EXPECT_FALSE(recibos.contains(e.recibo));
        recibos << e.recibo;
    }
    verificarVerdade(id);
    // One consult per lot answers for all its events: fewer consults than events, however many
    // rounds a slow machine makes the follow-up take.
    EXPECT_EQ(pedidos("recepcao"), static_cast<qint64>(ls.size()));
    EXPECT_LT(pedidos("consulta"), static_cast<qint64>(svc().eventos(id).size()));
}

TEST_P(LotesTest, OneRefusedEventOfALotIsNotSentAndTheOthersAreAuthorised)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechadaCom(60, 1);
    svc().enviar(id);
    acompanharAteDecidir(id);
    const qint64 recusado = db().scalar(QStringLiteral("select e.id_reinf_evento from pelix_fis.reinf_evento e"
                                                       " join pelix_fis.reinf_4020 r on r.id_reinf_evento = e.id_reinf_evento"
                                                       " where e.id_reinf_apuracao = :id and r.codigo_fornecedor = 9001"),
                                        {{QStringLiteral("id"), id}})
                                .toLongLong();
    ASSERT_NE(recusado, 0);
    for (const EventoInfo &e : svc().eventos(id)) {
        SCOPED_TRACE(e.id);
        if (e.id == recusado) {
            EXPECT_EQ(e.situacaoRfb, QStringLiteral("NE"));
            EXPECT_TRUE(e.mensagem.contains(QStringLiteral("MS1063"))) << e.mensagem.toStdString();
            EXPECT_TRUE(e.recibo.isEmpty());
        } else if (e.tipo != QLatin1String("R2099") && e.tipo != QLatin1String("R4099")) {
            EXPECT_EQ(e.situacaoRfb, QStringLiteral("A")) << e.tipo.toStdString() << ' ' << e.mensagem.toStdString();
        }
    }
    // Its series cannot close while it is refused.
    EXPECT_NE(situacao(id), QStringLiteral("EV"));
}

TEST_P(LotesTest, ALotRefusedAtReceptionLeavesEachOfItsEventsNotSentWithTheReasons)
{
    // The lot service here takes 40 events at most: the first lot of 50 is refused whole.
    m_sandbox = std::make_unique<Sandbox>(0, 40);
    m_sandbox->usar();
    const qint64 id = fechadaCom(60);
    svc().enviar(id);
    const std::vector<Lote> ls = lotes(id);
    int recusados = 0;
    for (const Lote &l : ls) {
        if (l.tipos.size() != 50)
            continue;
        EXPECT_TRUE(l.protocolo.isEmpty());
        data::Query q(db());
        q.setSql(QStringLiteral("select situacao_rfb, numero_protocolo, mensagem from pelix_fis.reinf_evento"
                                " where id_reinf_lote = :lote"));
        q.setParam(QStringLiteral("lote"), l.id);
        q.open();
        for (; !q.eof(); q.next(), ++recusados) {
            EXPECT_EQ(q.field(QStringLiteral("situacao_rfb")).asString(), QStringLiteral("NE"));
            EXPECT_TRUE(q.field(QStringLiteral("numero_protocolo")).asString().isEmpty());
            EXPECT_TRUE(q.field(QStringLiteral("mensagem")).asString().contains(QStringLiteral("o máximo permitido é 40")))
                << q.field(QStringLiteral("mensagem")).asString().toStdString();
        }
    }
    EXPECT_EQ(recusados, 50);
}

TEST_P(LotesTest, ALotWhoseAnswerWasLostIsSentAgainWithTheSameIdsAndTakenOnce)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechadaCom(60);
    // The first lot of 50 is received, but its answer arrives cut: the send stops with the
    // events in flight. (The fault is armed when its first event is gathered, after the table
    // events' lots.)
    bool armada = false;
    svc().setProgresso([&](const Progresso &p) {
        if (!armada && p.acao == QLatin1String("Enviando") && ordem(p.tipo) >= ordem(QStringLiteral("R2010"))) {
            m_sandbox->falha("tipo=truncado,alvo=recepcao,vezes=1");
            armada = true;
        }
    });
    EXPECT_THROW(svc().enviar(id), Error);
    svc().setProgresso({});
    const qint64 emVoo = contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                               " and id_xml_pendente is not null and situacao_rfb = 'NE'"),
                                {{QStringLiteral("id"), id}});
    EXPECT_EQ(emVoo, 50);
    QStringList ids;
    {
        data::Query q(db());
        q.setSql(QStringLiteral("select id_xml_pendente from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                " and id_xml_pendente is not null order by id_reinf_evento"));
        q.setParam(QStringLiteral("id"), id);
        q.open();
        for (; !q.eof(); q.next())
            ids << q.field(0).asString().trimmed();
    }

    m_sandbox->semFalhas();
    road(demo().months[0]);
    ASSERT_EQ(situacao(id), QStringLiteral("EV")) << retrato(id).join(u' ').toStdString();
    for (const QString &x : ids)
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_xml = :x and situacao_rfb = 'A'"),
                         {{QStringLiteral("x"), x}}),
                  1)
            << x.toStdString();
    // The authority took each event once: the resent ones came back as duplicates.
    const QJsonObject ev = estatisticas().value(QStringLiteral("eventos")).toObject();
    EXPECT_EQ(ev.value(QStringLiteral("aceitos")).toInteger(),
              contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"),
                     {{QStringLiteral("id"), id}}));
    EXPECT_EQ(ev.value(QStringLiteral("duplicados")).toInteger(), 50);
    verificarVerdade(id);
}

TEST_P(LotesTest, TheFollowUpConsultsEachLotWithGrowingWaitsUntilDecided)
{
    // Lots are processed 8 s after reception: the send's own follow-up (on the test clock) gives
    // up and leaves them processing.
    m_sandbox = std::make_unique<Sandbox>(8000);
    m_sandbox->usar();
    const qint64 id = fechada();
    svc().enviar(id);
    ASSERT_GT(svc().emProcessamento(id), 0);
    const qint64 lotesPostados = contar(QStringLiteral("select count(*) from pelix_fis.reinf_lote where id_reinf_apuracao = :id"),
                                        {{QStringLiteral("id"), id}});

    // The first wait passes at once, the second lasts until the sandbox processed every lot: each
    // lot takes three consults.
    std::vector<int> esperas;
    Relogio::instalar([&](int ms) {
        esperas.push_back(ms);
        if (esperas.size() < 2)
            return;
        const auto lotes = [&](const char *k) {
            return estatisticas().value(QStringLiteral("lotes")).toObject().value(QString::fromLatin1(k)).toInteger();
        };
        QElapsedTimer t;
        t.start();
        while (lotes("processados") < lotes("recebidos") && t.elapsed() < 60000)
            QThread::msleep(50);
    });
    std::vector<QString> avisos;
    svc().setProgresso([&](const Progresso &p) {
        if (!p.protocolo.isEmpty())
            avisos.push_back(p.texto());
    });
    const qint64 antes = pedidos("consulta");
    const ApuracaoService::ResultadoAcompanhamento r = svc().acompanhar(id, 600000);
    EXPECT_EQ(r.lotes, lotesPostados);
    EXPECT_EQ(r.pendentes, 0);
    EXPECT_FALSE(r.interrompido);
    EXPECT_EQ(esperas, (std::vector<int>{100, 200}));
    EXPECT_EQ(pedidos("consulta") - antes, 3 * lotesPostados);
    ASSERT_EQ(static_cast<qint64>(avisos.size()), 3 * lotesPostados);
    EXPECT_TRUE(avisos.back().contains(QStringLiteral("0 em processamento"))) << avisos.back().toStdString();
    EXPECT_EQ(svc().emProcessamento(id), 0);
    EXPECT_EQ(situacoes(id)[QStringLiteral("P")], 0);
}

TEST_P(LotesTest, TheFollowUpStopsWhenAskedAndAtItsTimeLimitWithTheRowsAsLastAnswered)
{
    m_sandbox = std::make_unique<Sandbox>(3600000);   // never processed within the test
    m_sandbox->usar();
    const qint64 id = fechada();
    svc().enviar(id);
    const QStringList antes = retrato(id);
    ASSERT_GT(svc().emProcessamento(id), 0);

    struct Caso {
        const char *nome;
        int limiteMs;
        int pararApos;      // consults before the stop is asked; -1 never
        std::vector<int> esperas;
        bool interrompido;
    };
    const Caso casos[] = {
        // A tenth of a second first, doubling up to half a minute, the last wait cut at the limit.
        {"time limit over growing waits", 10000, -1, {100, 200, 400, 800, 1600, 3200, 3700}, false},
        {"waits capped", 100000, -1, {100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 30000, 18900}, false},
        {"stopped during the first round", 600000, 1, {}, true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        std::vector<int> esperas;
        Relogio::instalar([&](int ms) { esperas.push_back(ms); });
        int consultas = 0;
        svc().setProgresso([&](const Progresso &p) { consultas += p.protocolo.isEmpty() ? 0 : 1; });
        const ApuracaoService::ResultadoAcompanhamento r =
            svc().acompanhar(id, c.limiteMs, c.pararApos < 0 ? std::function<bool()>() : [&] { return consultas >= c.pararApos; });
        // A stop is honoured in steps: the waits asked are the slices of the first wait, or none.
        if (c.pararApos < 0)
            EXPECT_EQ(esperas, c.esperas);
        else
            EXPECT_TRUE(esperas.empty());
        EXPECT_EQ(r.interrompido, c.interrompido);
        EXPECT_EQ(r.pendentes, r.lotes);
        EXPECT_EQ(retrato(id), antes);
    }
}

TEST_P(LotesTest, LotsNeverMixAssessments)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 a = road(demo().months[0]);
    const qint64 b = road(demo().monthsWithMovement.back());
    ASSERT_NE(a, b);
    ASSERT_EQ(situacao(a), QStringLiteral("EV"));
    ASSERT_EQ(situacao(b), QStringLiteral("EV"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento e join pelix_fis.reinf_lote l"
                                    " on l.id_reinf_lote = e.id_reinf_lote where e.id_reinf_apuracao <> l.id_reinf_apuracao")),
              0);
    for (qint64 id : {a, b})
        for (const Lote &l : lotes(id))
            for (const QString &t : l.tipos)
                EXPECT_FALSE(t.isEmpty()) << "an event of another assessment in lot " << l.id;
    EXPECT_GT(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                    " and id_reinf_lote in (select id_reinf_lote from pelix_fis.reinf_evento"
                                    " group by id_reinf_lote having count(*) > 1)"),
                     {{QStringLiteral("id"), a}}),
              1);
}

TEST_P(LotesTest, LotsNeverMixCompaniesOrEnvironments)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    // The head office in restricted production and its affiliate in production, both sending 50
    // per lot, sent one after the other by the same service and transmitter.
    const qint64 a = fechadaCom(60);
    eventosPorLote(demo().kColigada, 50);
    Complemento producao = complemento();
    producao.ambiente = 0;
    const qint64 b = svc().novaApuracao(demo().kColigada, demo().months[0], producao);
    reinf::test::inserirPagamentosPJ(db(), demo().kColigada, demo().months[0].addDays(9), 30, 0, 9501);
    svc().apurar(b, TipoApuracao::Todos);
    svc().fechar(b);

    // While a lot of the head office is being gathered (or travels), the transmitter refuses to
    // be set up for the affiliate's assessment.
    TTransmissor &t = TTransmissor::getInstance();
    int periodicos = 0;
    QString recusa;
    svc().setProgresso([&](const Progresso &p) {
        if (p.acao != QLatin1String("Enviando") || etapa(p.tipo) != etapa(QStringLiteral("R2010")) || ++periodicos != 2)
            return;
        try {
            t.configurarTransmissor(db(), b);
        } catch (const Error &e) {
            recusa = e.message();
        }
    });
    svc().enviar(a);
    svc().setProgresso({});
    EXPECT_TRUE(recusa.contains(QStringLiteral("lote de eventos em montagem"))) << recusa.toStdString();
    svc().enviar(b);
    for (qint64 id : {a, b})
        acompanharAteDecidir(id);

    // Every lot row: its events belong to its assessment, of one company and environment, and its
    // envelope carries that company's CNPJ root and that environment's tpAmb only.
    static const QRegularExpression kTpAmb(QStringLiteral("<tpAmb>([0-9])</tpAmb>"));
    static const QRegularExpression kRaiz(QStringLiteral("<ideContribuinte>\\s*<tpInsc>1</tpInsc>\\s*<nrInsc>([0-9]+)</nrInsc>"));
    std::map<qint64, int> lotesPorApuracao;
    data::Query q(db());
    q.setSql(QStringLiteral(
        "select l.id_reinf_lote, l.id_reinf_apuracao, l.xml_envio, min(a.codigo_empresa) empresa,"
        "       count(distinct a.codigo_empresa) empresas, count(distinct a.ambiente) ambientes, min(a.ambiente) ambiente,"
        "       count(distinct e.id_reinf_apuracao) apuracoes, min(e.id_reinf_apuracao) apuracao, count(*) eventos"
        "  from pelix_fis.reinf_lote l"
        "  join pelix_fis.reinf_evento e on e.id_reinf_lote = l.id_reinf_lote"
        "  join pelix_fis.reinf_apuracao a on a.id_reinf_apuracao = e.id_reinf_apuracao"
        " group by l.id_reinf_lote, l.id_reinf_apuracao, l.xml_envio order by l.id_reinf_lote"));
    q.open();
    for (; !q.eof(); q.next()) {
        const qint64 lote = q.field(QStringLiteral("id_reinf_lote")).asInt64();
        SCOPED_TRACE(lote);
        EXPECT_EQ(q.field(QStringLiteral("empresas")).asInt(), 1);
        EXPECT_EQ(q.field(QStringLiteral("ambientes")).asInt(), 1);
        EXPECT_EQ(q.field(QStringLiteral("apuracoes")).asInt(), 1);
        const qint64 apuracao = q.field(QStringLiteral("id_reinf_apuracao")).asInt64();
        EXPECT_EQ(q.field(QStringLiteral("apuracao")).asInt64(), apuracao);
        ++lotesPorApuracao[apuracao];

        const QString envelope = q.field(QStringLiteral("xml_envio")).asString();
        QSet<QString> tpAmb;
        for (const QRegularExpressionMatch &m : kTpAmb.globalMatch(envelope))
            tpAmb << m.captured(1);
        // 0 (production) is tpAmb 1, 1 (restricted production) is tpAmb 2.
        EXPECT_EQ(tpAmb, QSet<QString>{QString::number(q.field(QStringLiteral("ambiente")).asInt() + 1)});
        QString raiz = svc().empresa(q.field(QStringLiteral("empresa")).asInt64()).cnpj;
        raiz.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        raiz.truncate(8);
        EXPECT_EQ(kRaiz.match(envelope).captured(1), raiz);
    }
    EXPECT_EQ(lotesPorApuracao.size(), 2u);
    EXPECT_GE(lotesPorApuracao[a], 3);   // R-1000, then 50 and 10 (its closings wait for the refused)
    EXPECT_GE(lotesPorApuracao[b], 2);   // R-1000, then its 30 payments in one lot
}

TEST_P(LotesTest, TheSettingOutside1To50IsRefusedBeforeAnythingIsSent)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = fechada();
    for (int n : {0, -1, 51, 1000}) {
        SCOPED_TRACE(n);
        eventosPorLote(demo().kMatriz, n);
        try {
            svc().enviar(id);
            ADD_FAILURE() << "sent with " << n << " events per lot";
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains(
                QStringLiteral("Quantidade de eventos por lote inválida nos parâmetros da empresa (%1): informe um número de 1 a 50.")
                    .arg(n)))
                << e.message().toStdString();
        }
    }
    EXPECT_EQ(pedidos("recepcao"), 0);
    // One per lot again: the Parts' lots of one event, each consulted at once.
    eventosPorLote(demo().kMatriz, 1);
    road(demo().months[0]);
    EXPECT_EQ(situacao(id), QStringLiteral("EV"));
    for (const Lote &l : lotes(id))
        EXPECT_EQ(l.tipos.size(), 1);
}

REINF_INSTANTIATE_BACKENDS(LotesTest);

} // namespace
} // namespace reinf::service::test
