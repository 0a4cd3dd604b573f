// The conference report against the authority's totals: a demo month agrees on both backends,
// an altered total is reported with its event, an excluded event sent again replaces its
// totals, and returns without readable totals are named instead of counted.
#include "ServiceFixture.h"

#include "reinf/engine/RegistroTotais.h"
#include "reinf/service/Totais.h"

#include <set>

namespace reinf::service::test {
namespace {

// Builds on the service fixture; each test starts its own sandbox only when it transmits, and the
// last test closes a month without any sandbox and writes returns straight into the database.
class TotaisTest : public ServiceTest {
protected:
    // A new Totais is made over the fixture's database on each call, so every conciliation reads
    // the rows as they are at that moment, after any exclusion or update the test made.
    Conciliacao conciliar(qint64 id) { return Totais(db()).conciliar(id); }

    // Turns the differences into one line each, as "<onde> evento <id> <tipo>: <texto>", so that a
    // failed expectation shows every difference rather than a bare count.
    static QString texto(const Conciliacao &c)
    {
        QStringList l;
        for (const Diferenca &d : c.diferencas)
            l << QStringLiteral("%1 evento %2 %3: %4").arg(d.onde).arg(d.idEvento).arg(d.tipoEvento, d.texto);
        return l.join(u'\n');
    }

    // Only an event of the given type that the authority accepted ('A') and that is still current
    // qualifies; the first such event in the list wins, and 0 means none was found, which callers
    // assert against.
    qint64 eventoAutorizado(qint64 id, const char *tipo)
    {
        for (const EventoInfo &e : svc().eventos(id))
            if (e.tipo == QLatin1String(tipo) && e.situacaoRfb == QLatin1String("A") && e.corrente)
                return e.id;
        return 0;
    }
};

TEST_P(TotaisTest, DemoMonthsAgreeWithEveryReturnAndEveryClosing)
{
    // A sandbox with no delay and no faults, so that every event is accepted and every return
    // carries totals that match what was sent.
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    for (const QDate &mes : demo().months) {
        // Each month goes through the whole flow (new, assess, close, send, consult) before it is
        // conciliated, so the months are handled strictly one after another.
        const qint64 id = road(mes);
        SCOPED_TRACE(mes.toString(Qt::ISODate).toStdString());
        ASSERT_EQ(situacao(id), "EV");
        const Conciliacao c = conciliar(id);
        EXPECT_TRUE(c.diferencas.empty()) << texto(c).toStdString();
        // Every authorised periodic event and closing kept what its return totalled.
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento e where e.id_reinf_apuracao = :id"
                                        "   and e.situacao_rfb = 'A' and e.tipo_evento in ('R2010', 'R2055', 'R4010',"
                                        "   'R4020', 'R2099', 'R4099')"
                                        "   and not exists (select 1 from pelix_fis.reinf_total_retorno t"
                                        "                    where t.id_reinf_evento = e.id_reinf_evento)"),
                         {{"id", id}}),
                  0);
        // An empty module side marks the month without movement; there is nothing to sum for it,
        // so the only check is the observation about its closing.
        if (c.modulo.empty()) {
            EXPECT_TRUE(c.observacoes.join(u' ').contains(QStringLiteral("não traz totais")))
                << "the month without movement says its closing has no totals";
            continue;
        }
        // The closings were compared for real: their rows sum to the module's totals by code.
        for (const char *fech : {"R2099", "R4099"}) {
            // Both closings must be authorised and must have stored total rows; otherwise an empty
            // difference list could come from comparing nothing at all.
            const qint64 e = eventoAutorizado(id, fech);
            ASSERT_NE(e, 0) << fech;
            EXPECT_GT(contar(QStringLiteral("select count(*) from pelix_fis.reinf_total where id_reinf_evento = :e"),
                             {{"e", e}}),
                      0)
                << fech;
        }
        // The closings are left out of the authority side because they repeat the totals of the
        // events behind them; counting them would double that side. With them out, both sides sum
        // each event once, and a positive sum shows that real money was compared.
        Money modulo, receita;
        for (const LinhaTotal &l : c.modulo)
            modulo += l.valor;
        for (const LinhaTotal &l : Totais(db()).daReceita(id))
            if (l.tipoEvento != QLatin1String("R2099") && l.tipoEvento != QLatin1String("R4099"))
                receita += l.valor;
        EXPECT_EQ(modulo, receita);
        EXPECT_GT(modulo, Money());
    }
}

TEST_P(TotaisTest, AnAlteredTotalIsReportedWithTheEventThatCausesIt)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    // The sandbox is told to alter the totals it returns in the reception answers, so module and
    // authority must disagree on every event that has totals.
    m_sandbox->falha("tipo=total-alterado,alvo=recepcao");
    const qint64 id = road(demo().months[0]);
    ASSERT_EQ(situacao(id), "EV");
    const Conciliacao c = conciliar(id);
    ASSERT_FALSE(c.diferencas.empty());

    std::set<qint64> porEvento;
    bool fechamento = false;
    // Each difference is checked on its own. For example, a closing that covers three altered
    // events differs by 3 × 1,00 = 300 cents, and an event's own difference covers only itself, so
    // it differs by 100 cents.
    for (const Diferenca &d : c.diferencas) {
        SCOPED_TRACE(d.texto.toStdString());
        EXPECT_EQ(d.campo, "valor");
        // The fault adds 1,00 to each event's return; a closing sums the events behind it.
        EXPECT_EQ(d.receita - d.modulo, Money::fromCents(100 * static_cast<std::int64_t>(d.eventos.size())));
        // A difference on a single event's return (R-9001/R-9005) names only that event; the
        // distinct ids collected here are compared with the database at the end.
        if (d.onde == QLatin1String("R-9001/R-9005")) {
            EXPECT_EQ(d.eventos, std::vector<qint64>{d.idEvento});
            porEvento.insert(d.idEvento);
        } else {
            // The closing's difference names the events whose own returns differ.
            fechamento = true;
            ASSERT_FALSE(d.eventos.empty());
            // Each event a closing blames must also have its own difference under the same revenue
            // code, so the closing's report points at differences that really exist.
            for (qint64 e : d.eventos)
                EXPECT_TRUE(std::any_of(c.diferencas.begin(), c.diferencas.end(), [&](const Diferenca &x) {
                    return x.onde == QLatin1String("R-9001/R-9005") && x.idEvento == e &&
                           x.codigoReceita == d.codigoReceita;
                })) << e;
        }
    }
    EXPECT_TRUE(fechamento);
    // The count of distinct non-closing events with stored totals must equal the count of events
    // reported, so no altered event went unreported.
    EXPECT_EQ(static_cast<qint64>(porEvento.size()),
              contar(QStringLiteral("select count(distinct id_reinf_evento) from pelix_fis.reinf_total t"
                                    " where t.id_reinf_apuracao = :id and t.tipo_evento not in ('R2099', 'R4099')"),
                     {{"id", id}}))
        << "every event with totals was altered and reported";
}

TEST_P(TotaisTest, AnExcludedEventSentAgainReplacesItsTotals)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = road(demo().months[0]);
    const qint64 r2010 = eventoAutorizado(id, "R2010");
    ASSERT_NE(r2010, 0);
    // The same count is run before the exclusion and after it, so it is kept in one string.
    const QString totaisDe = QStringLiteral("select count(*) from pelix_fis.reinf_total where id_reinf_evento = :e");
    ASSERT_GT(contar(totaisDe, {{"e", r2010}}), 0);
    // max() picks one supplier of the event in a fixed way, so the sums taken before and after
    // refer to the same supplier.
    const QString fornecedor = db().scalar(QStringLiteral("select max(t.inscricao) from pelix_fis.reinf_total t"
                                                          " where t.id_reinf_evento = :e"),
                                           {{"e", r2010}})
                                   .toString();
    // The supplier's principal withholding over its events (one per branch).
    const QString doFornecedor = QStringLiteral(
        "select sum(t.valor) from pelix_fis.reinf_total t join pelix_fis.reinf_evento e"
        "   on e.id_reinf_evento = t.id_reinf_evento"
        " where e.id_reinf_apuracao = :id and e.tipo_evento = 'R2010' and t.codigo_receita = '116201'"
        "   and t.inscricao = :f");
    // Taken before the source data changes, as the value the corrected event must end 10,00 below.
    const Money antes = Money::fromVariant(db().scalar(doFornecedor, {{"id", id}, {"f", fornecedor}}));
    // The items of the excluded event withhold 10,00 less in the corrected event.
    db().execute(QStringLiteral("update pelix_mat.item_entrada set prev_retencao_principal = prev_retencao_principal - 10"
                                " where sequencial_item_entrada = (select min(st.sequencial_item_entrada)"
                                "   from pelix_fis.reinf_servicos_tomados st where st.id_reinf_evento = :e)"),
                 {{"e", r2010}});

    // The assessment has to be reopened before its event can be excluded; the exclusion must
    // remove both the event's total rows and its return row.
    svc().reabrir(id);
    svc().excluirEvento(id, r2010);
    EXPECT_EQ(contar(totaisDe, {{"e", r2010}}), 0) << "the excluded event's totals are gone";
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_total_retorno where id_reinf_evento = :e"),
                     {{"e", r2010}}),
              0);
    // Only the R-2010 part is assessed again, which builds the corrected event from the lowered
    // item; closing then lets road send it and consult until decided. The situation is then read
    // from `id`.
    svc().apurar(id, TipoApuracao::R2010);
    svc().fechar(id);
    road(demo().months[0]);
    ASSERT_EQ(situacao(id), "EV");

    const Money depois = Money::fromVariant(db().scalar(doFornecedor, {{"id", id}, {"f", fornecedor}}));
    // 10,00 is 1 000 cents; for example, if the supplier withheld 55,00 before, it must withhold
    // 45,00 after.
    EXPECT_EQ(depois, antes - Money::fromCents(1000));
    const Conciliacao c = conciliar(id);
    EXPECT_TRUE(c.diferencas.empty()) << texto(c).toStdString();
}

TEST_P(TotaisTest, ReturnsWithoutReadableTotalsAreNamedAndNeverCounted)
{
    // A closed month that was never sent; its returns are written directly with RegistroTotais
    // below, so no sandbox is needed.
    const qint64 id = fechada();
    const qint64 r2010 = db().scalar(QStringLiteral("select min(id_reinf_evento) from pelix_fis.reinf_evento"
                                                    " where id_reinf_apuracao = :id and tipo_evento = 'R2010'"),
                                     {{"id", id}})
                             .toLongLong();
    const qint64 r2099 = db().scalar(QStringLiteral("select min(id_reinf_evento) from pelix_fis.reinf_evento"
                                                    " where id_reinf_apuracao = :id and tipo_evento = 'R2099'"),
                                     {{"id", id}})
                             .toLongLong();
    ASSERT_NE(r2010, 0);
    ASSERT_NE(r2099, 0);
    const QString ns = QStringLiteral("http://www.reinf.esocial.gov.br/schemas/");
    struct Caso {
        const char *nome;
        qint64 evento;
        QString tipo;
        QString retorno;
        const char *situacao;
        const char *mensagem;
    };
    // Three returns that give no countable totals: an amount in display format is an error naming
    // its field, text that is not XML is an error, and a closing with indExistInfo 3 is accepted
    // ('S') but has no totals.
    const Caso casos[] = {
        {"amount in display format", r2010, "R2010",
         "<Reinf xmlns=\"" + ns + "evtTotal/v2_01_02\"><evtTotal id=\"ID1\"><infoTotal><ideEstab><tpInsc>1</tpInsc>"
             "<nrInsc>12345678000195</nrInsc><RTom><cnpjPrestador>11222333000181</cnpjPrestador>"
             "<vlrTotalBaseRet>10000,00</vlrTotalBaseRet><infoCRTom><CRTom>116201</CRTom><vlrCRTom>1.100,00</vlrCRTom>"
             "</infoCRTom></RTom></ideEstab></infoTotal></evtTotal></Reinf>",
         "E", "vlrCRTom"},
        {"not XML", r2010, "R2010", "<Reinf", "E", "não puderam ser lidos"},
        {"closing without totals", r2099, "R2099",
         "<Reinf xmlns=\"" + ns + "evtTotalContrib/v2_01_02\"><evtTotalContrib id=\"ID2\"><infoTotalContrib>"
             "<indExistInfo>3</indExistInfo><identEscritDCTF>12345678</identEscritDCTF></infoTotalContrib>"
             "</evtTotalContrib></Reinf>",
         "S", "não traz totais"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // The stored status and message of the return are checked, together with the fact that no
        // total rows were written for it.
        engine::RegistroTotais(db()).registrar(c.evento, c.tipo, c.retorno);
        EXPECT_EQ(db().scalar(QStringLiteral("select situacao from pelix_fis.reinf_total_retorno where id_reinf_evento = :e"),
                              {{"e", c.evento}})
                      .toString(),
                  c.situacao);
        EXPECT_TRUE(db().scalar(QStringLiteral("select mensagem from pelix_fis.reinf_total_retorno where id_reinf_evento = :e"),
                                {{"e", c.evento}})
                        .toString()
                        .contains(QString::fromUtf8(c.mensagem)));
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_total where id_reinf_evento = :e"),
                         {{"e", c.evento}}),
                  0)
            << "nothing of it is counted";
        // The conciliation must report the event's return itself (campo "retorno") together with
        // the events behind it, and must not invent value differences against zeros.
        const Conciliacao r = conciliar(id);
        const auto it = std::find_if(r.diferencas.begin(), r.diferencas.end(),
                                     [&](const Diferenca &d) { return d.idEvento == c.evento && d.campo == "retorno"; });
        ASSERT_NE(it, r.diferencas.end()) << texto(r).toStdString();
        EXPECT_FALSE(it->eventos.empty());
        EXPECT_FALSE(std::any_of(r.diferencas.begin(), r.diferencas.end(),
                                 [](const Diferenca &d) { return d.campo == "valor" && d.receita.isZero(); }))
            << "a return without totals is not compared as zeros";
    }
    // A nature Anexo I does not list is named, not totalled.
    db().execute(QStringLiteral("update pelix_fis.reinf_4020 set codigo_natureza_rendimento = 19009"
                                " where id_reinf_apuracao = :id"),
                 {{"id", id}});
    // Every R-4020 row of the month is given the nature 19009, so the warning must name that code
    // and the module side must hold no R4020 lines at all.
    const Conciliacao r = conciliar(id);
    ASSERT_FALSE(r.avisos.empty());
    EXPECT_TRUE(r.avisos.front().texto.contains(QStringLiteral("19009"))) << r.avisos.front().texto.toStdString();
    EXPECT_TRUE(std::none_of(r.modulo.begin(), r.modulo.end(),
                             [](const LinhaTotal &l) { return l.tipoEvento == QLatin1String("R4020"); }));
}

REINF_INSTANTIATE_BACKENDS(TotaisTest);

} // namespace
} // namespace reinf::service::test
