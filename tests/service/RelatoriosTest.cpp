// The protocol report's rows and the returns viewer's lists.
#include "ServiceFixture.h"

#include "reinf/engine/TGenericReinf.h"
#include "reinf/service/Relatorios.h"
#include "reinf/service/Totais.h"

#include <QRegularExpression>
#include <map>
#include <set>
#include <tuple>

namespace reinf::service::test {
namespace {

class RelatoriosTest : public ServiceTest {
protected:
    // Builds a new Relatorios over the fixture's database on each call, so every query reads the
    // rows as the test has just updated them.
    Relatorios rel() { return Relatorios(db()); }
};

// Builds one occurrence of a return XML with a fixed tpOcorr and codResp; an empty local leaves
// out localErroAviso, so ocorrencia({}, "x") gives an occurrence tied to no invoice.
QString ocorrencia(const QString &local, const QString &descricao)
{
    QString o = QStringLiteral("<ocorrencias><tpOcorr>1</tpOcorr>");
    if (!local.isEmpty())
        o += QStringLiteral("<localErroAviso>") + local + QStringLiteral("</localErroAviso>");
    return o + QStringLiteral("<codResp>MS0030</codResp><dscResp>") + descricao + QStringLiteral("</dscResp></ocorrencias>");
}

// Path of the return's error location, naming the invoice by its bracketed index; local(2) ends in
// nfs[2]/infoTpServ, which mensagensR2010 reads as invoice position 2.
QString local(int nota)
{
    return QStringLiteral("/Reinf/evtServTom/infoServTom/ideEstabObra/idePrestServ/nfs[%1]/infoTpServ").arg(nota);
}

// mensagensR2010 turns a return into (invoice position, message) pairs in the return's order.
// Consecutive occurrences of one position join into one message, numbered from 1 and separated by
// a carriage return, and the same position after another one opens a new pair. Occurrences without
// a location take position 0. A return with no dscResp, or empty text, gives no pairs.
TEST(MensagensR2010Test, OneLinePerInvoiceTheReturnNames)
{
    // Each case carries a label printed on failure, the return text and the pairs expected in
    // order.
    const struct {
        const char *caso;
        QString xml;
        std::vector<std::pair<int, QString>> esperado;
    } casos[] = {
        {"positions 1, 1 and 2", ocorrencia(local(1), "a") + ocorrencia(local(1), "b") + ocorrencia(local(2), "c"),
         {{1, QStringLiteral("1 - a\r2 - b")}, {2, QStringLiteral("1 - c")}}},
        {"an invoice named again after another", ocorrencia(local(1), "a") + ocorrencia(local(2), "b") + ocorrencia(local(1), "c"),
         {{1, QStringLiteral("1 - a")}, {2, QStringLiteral("1 - b")}, {1, QStringLiteral("1 - c")}}},
        {"occurrences without an invoice", ocorrencia(local(2), "a") + ocorrencia({}, "x") + ocorrencia({}, "y"),
         {{2, QStringLiteral("1 - a")}, {0, QStringLiteral("1 - x\r2 - y")}}},
        {"no description", QStringLiteral("<retornoEvento><cdRetorno>2</cdRetorno></retornoEvento>"), {}},
        {"empty", QString(), {}},
    };
    for (const auto &c : casos)
        EXPECT_EQ(Relatorios::mensagensR2010(c.xml), c.esperado) << c.caso;
}

// numeroNota reads numDocto of the nfs at the given position, counted from 1. With a single
// invoice every position, 0 and 5 included, yields it. With two invoices, positions 0 and 3 fall
// outside and give an empty string, as does empty XML.
TEST(NumeroNotaTest, TheInvoiceAtThePositionOfTheSentEvent)
{
    const QString uma = QStringLiteral("<nfs><serie>1</serie><numDocto>501</numDocto></nfs>");
    const QString duas = uma + QStringLiteral("<nfs><serie>1</serie><numDocto>777</numDocto></nfs>");
    const struct {
        QString xml;
        int posicao;
        const char *numero;
    } casos[] = {
        {uma, 1, "501"}, {uma, 0, "501"}, {uma, 5, "501"}, {duas, 2, "777"}, {duas, 1, "501"}, {duas, 0, ""}, {duas, 3, ""},
        {QString(), 1, ""},
    };
    // The position is streamed on failure because several cases share one XML.
    for (const auto &c : casos)
        EXPECT_EQ(Relatorios::numeroNota(c.xml, c.posicao), QLatin1String(c.numero)) << c.posicao;
}

// Known kinds get the caption with their code, while R-1050 falls back to the plain caption. The
// flags choose the viewer's columns: a name for R-2010, R-2055 and R-4080, and a document for
// those three plus R-2050.
TEST(TituloRetornosTest, CaptionAndColumnsPerKind)
{
    using namespace engine;
    const struct {
        EnumTipoEvento tipo;
        const char *titulo;
        bool nome, documento;
    } casos[] = {
        {teR1000, "Mensagens de Retorno do Evento R-1000", false, false},
        {teR2010, "Mensagens de Retorno do Evento R-2010", true, true},
        {teR2050, "Mensagens de Retorno do Evento R-2050", false, true},
        {teR2055, "Mensagens de Retorno do Evento R-2055", true, true},
        {teR4080, "Mensagens de Retorno do Evento R-4080", true, true},
        {teR4099, "Mensagens de Retorno do Evento R-4099", false, false},
        {teR1050, "Mensagens de Retorno", false, false},
    };
    for (const auto &c : casos) {
        EXPECT_EQ(Relatorios::tituloRetornos(c.tipo), QLatin1String(c.titulo));
        EXPECT_EQ(Relatorios::mostraNome(c.tipo), c.nome) << c.titulo;
        EXPECT_EQ(Relatorios::mostraDocumento(c.tipo), c.documento) << c.titulo;
    }
}

TEST_P(RelatoriosTest, ReturnsViewerListsTheUnacceptedEventsOfAKind)
{
    // Assess, seed the demo entries and close: the events exist but nothing has been sent, so the
    // R-4080 event carries no XML.
    const qint64 id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    svc().apurar(id, TipoApuracao::Todos);
    database::seedDemoEntries(db(), id);
    svc().fechar(id);

    std::vector<LinhaRetorno> l = rel().retornos(id, engine::teR4080);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].situacao, "Com Erro");
    EXPECT_EQ(l[0].nome, "BANCO EXEMPLO S.A.");
    // The row's XML columns show VAZIO when the event has no XML; otherwise they hold only the
    // first 20 characters, as checked further down.
    EXPECT_EQ(l[0].botaXmlEnvio, "VAZIO");
    EXPECT_EQ(l[0].botaXmlRetorno, "VAZIO");
    // R-1050 has no returns list, so it yields no rows at all.
    EXPECT_EQ(rel().retornos(id, engine::teR1050).size(), 0u) << "no list for R-1050";

    // An R-2010 event processing, with a return naming its invoices: one line per invoice.
    const qint64 ev = contar("select min(id_reinf_evento) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                             " and tipo_evento = 'R2010'",
                             {{"id", id}});
    // Two invoices, 501 then 777. The return names nfs[2] before nfs[1], so the lines come out 777
    // then 501, following the return rather than the sent XML. Status 'P' is shown as Em
    // Processamento.
    const QString envio = QStringLiteral("<nfs><numDocto>501</numDocto></nfs><nfs><numDocto>777</numDocto></nfs>");
    db().execute("update pelix_fis.reinf_evento set situacao_rfb = 'P', xml_envio = :e, xml_retorno = :r"
                 " where id_reinf_evento = :ev",
                 {{"e", envio}, {"r", ocorrencia(local(2), "valor divergente") + ocorrencia(local(1), "data")}, {"ev", ev}});
    l.clear();
    // Other R-2010 events of the period are listed too; only the edited one is kept.
    for (const LinhaRetorno &r : rel().retornos(id, engine::teR2010))
        if (r.idEvento == ev)
            l.push_back(r);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].situacao, "Em Processamento");
    EXPECT_EQ(l[0].documento, "777");
    EXPECT_EQ(l[0].mensagem, "1 - valor divergente");
    EXPECT_EQ(l[1].documento, "501");
    EXPECT_EQ(l[0].botaXmlEnvio, envio.left(20));
    // The list keeps a 20-character excerpt, while xmlDoEvento returns the full stored text of
    // either column.
    EXPECT_EQ(rel().xmlDoEvento(ev, XmlEvento::Envio), envio) << "the whole XML, read when asked for";
    EXPECT_TRUE(rel().xmlDoEvento(ev, XmlEvento::Retorno).startsWith(ocorrencia(local(2), "valor divergente")));
    EXPECT_FALSE(l[0].nome.isEmpty());
    // Names in the list are cut to 20 characters.
    EXPECT_LE(l[0].nome.size(), 20);

    // Authorised events leave the list.
    db().execute("update pelix_fis.reinf_evento set situacao_rfb = 'A' where id_reinf_apuracao = :id", {{"id", id}});
    // Setting every event of the period to 'A' empties the R-4080 list.
    EXPECT_TRUE(rel().retornos(id, engine::teR4080).empty());
    // protocolos also returns nothing here, because no event received a protocol number.
    EXPECT_TRUE(rel().protocolos(id).empty()) << "authorised but without protocols: nothing to print";
}

// Refuses every event of a closed demo period with one message. Then, for each kind, checks that
// each event appears with status Com Erro and the stored message, and that it has a name and a
// document exactly when the kind shows those columns.
TEST_P(RelatoriosTest, ReturnsViewerNamesWhatEachEventOfEveryKindConcerns)
{
    // Every event of a closed demo period refused: each kind's list shows each of its events,
    // with a name and a document where the kind has them.
    const qint64 id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    svc().apurar(id, TipoApuracao::Todos);
    database::seedDemoEntries(db(), id);
    svc().fechar(id);
    db().execute("update pelix_fis.reinf_evento set situacao_rfb = 'NE', mensagem = 'MS0030 - recusado'"
                 " where id_reinf_apuracao = :id",
                 {{"id", id}});
    using namespace engine;
    QStringList semEventos;
    for (EnumTipoEvento tipo : {teR1000, teR1070, teR2050, teR2055, teR2060, teR2099, teR4010, teR4020, teR4040, teR4080, teR4099}) {
        const QString codigo = TGenericReinf::tipoEventoStr(tipo);
        SCOPED_TRACE(codigo.toStdString());
        // The event count comes straight from the table, independent of retornos.
        const qint64 eventos = contar("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"
                                      " and tipo_evento = :t",
                                      {{"id", id}, {"t", codigo}});
        const std::vector<LinhaRetorno> linhas = rel().retornos(id, tipo);
        std::set<qint64> listados;
        for (const LinhaRetorno &l : linhas) {
            listados.insert(l.idEvento);
            EXPECT_EQ(l.situacao, "Com Erro");
            EXPECT_EQ(l.mensagem, "MS0030 - recusado");
            // Comparing presence with the flag also fails when a kind without the column fills it.
            EXPECT_EQ(!l.nome.isEmpty(), Relatorios::mostraNome(tipo)) << l.nome.toStdString();
            EXPECT_EQ(!l.documento.isEmpty(), Relatorios::mostraDocumento(tipo)) << l.documento.toStdString();
        }
        // Distinct ids are counted because one event may give several lines, as the next test
        // shows.
        EXPECT_EQ(qint64(listados.size()), eventos);
        // Kinds without events are gathered here; the final check allows at most one.
        if (eventos == 0)
            semEventos << codigo;
    }
    // The demo has every kind but R-2050 (whose list the editors' road reads); its query ran too.
    EXPECT_LE(semEventos.size(), 1) << semEventos.join(u' ').toStdString();
}

// Builds two refused R-4040 events by hand. retornos gives one line per event and distinct
// company: event A, with payments of the branch, the head office and the branch again, gives two
// lines, and B gives one, ordered by event and then by name.
TEST_P(RelatoriosTest, ReturnsViewerListsAnEventOncePerNameAndDocument)
{
    // Event A covers three payments of two companies, event B one: A twice (by name), B once.
    const qint64 id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    const auto evento = [&](const char *xml) {
        // Ids come from the sequence, so A, inserted first, gets the lower id; the last assertion
        // checks this, since the expected order by event depends on it.
        const qint64 ev = db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"));
        db().execute("insert into pelix_fis.reinf_evento (id_reinf_evento, id_reinf_apuracao, tipo_evento, situacao_rfb,"
                     " mensagem, xml_envio) values (:ev, :id, 'R4040', 'NE', 'MS1063 - recusado', :x)",
                     {{"ev", ev}, {"id", id}, {"x", QString::fromLatin1(xml)}});
        return ev;
    };
    // Every payment shares the same nature code, date and amounts; only the event and the company
    // vary.
    const auto pagamento = [&](qint64 ev, qint64 empresa) {
        db().execute("insert into pelix_fis.reinf_4040 (id_reinf_4040, id_reinf_apuracao, id_reinf_evento, codigo_empresa,"
                     " codigo_natureza_rendimento, data_fato_gerador, valor_liquido, valor_base_ir, valor_ir,"
                     " descricao_pagamento) values (:k, :id, :ev, :e, 19009, :d, 65, 100, 35, 'BRINDES')",
                     {{"k", db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4040"))}, {"id", id}, {"ev", ev},
                      {"e", empresa}, {"d", QDate(2024, 1, 5)}});
    };
    const qint64 a = evento("<A/>");
    const qint64 b = evento("<B/>");
    // The branch is paid twice under A, so a repeated company must not add a line.
    for (qint64 empresa : {demo().kFilial, demo().kMatriz, demo().kFilial})
        pagamento(a, empresa);
    pagamento(b, demo().kMatriz);
    // Reads the company's name cut to 20 characters, as the list shows it.
    const auto nome = [&](qint64 empresa) {
        return db().scalar("select razao_social from pelix_fis.empresa where codigo_empresa = :e", {{"e", empresa}})
            .toString()
            .left(20);
    };
    std::vector<std::tuple<qint64, QString, QString>> vistos;
    for (const LinhaRetorno &l : rel().retornos(id, engine::teR4040))
        vistos.emplace_back(l.idEvento, l.botaXmlEnvio, l.nome);
    const QString matriz = nome(demo().kMatriz);    // "EMPRESA TESTE LTDA" sorts before its branch
    const QString filial = nome(demo().kFilial);
    const std::vector<std::tuple<qint64, QString, QString>> esperado{
        {a, QStringLiteral("<A/>"), matriz}, {a, QStringLiteral("<A/>"), filial}, {b, QStringLiteral("<B/>"), matriz}};
    // Whole tuples are compared in order: the event id, the excerpt of its XML and the name must
    // match line by line.
    EXPECT_EQ(vistos, esperado);
    EXPECT_LT(a, b);
}

// Sends the first demo month through the sandbox and checks the protocol report. Lines come in
// non-decreasing ordem, each with a protocol and the assessment's transmitting user, and R-2010
// documents are formatted as a CNPJ. There is one R-1000 and one R-2099 line, one R-2010 line per
// event and supplier, and no 4000-series lines.
TEST_P(RelatoriosTest, ProtocolReportOfASentPeriod)
{
    // The sandbox must be created and made current before road sends anything; TearDown releases
    // it.
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const qint64 id = road(demo().months.front());
    ASSERT_EQ(situacao(id), "EV");
    const std::vector<LinhaProtocolo> p = rel().protocolos(id);
    ASSERT_FALSE(p.empty());
    // Starts at 0, so the first line only needs a non-negative ordem.
    int ordem = 0;
    std::map<QString, int> porTipo;
    for (const LinhaProtocolo &l : p) {
        EXPECT_GE(l.ordem, ordem) << "report order";
        ordem = l.ordem;
        ++porTipo[l.tipoEvento];
        EXPECT_FALSE(l.numeroProtocolo.isEmpty());
        EXPECT_EQ(l.usuarioTransmissao, svc().apuracao(id).usuarioTransmissao);
        if (l.tipoEvento == QLatin1String("R2010")) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^Cnpj: \\d\\d\\.\\d{3}\\.\\d{3}/\\d{4}-\\d\\d$"))
                            .match(l.documento)
                            .hasMatch())
                << l.documento.toStdString();
        }
    }
    EXPECT_EQ(porTipo["R1000"], 1);
    EXPECT_EQ(porTipo["R2099"], 1);
    // The expected count is the number of distinct pairs of R-2010 event and supplier over the
    // period's services taken, reached through the entry item and its invoice.
    EXPECT_EQ(porTipo["R2010"], contar("select count(*) from (select distinct s.id_reinf_evento, n.codigo_fornecedor"
                                       " from pelix_fis.reinf_servicos_tomados s"
                                       " join pelix_mat.item_entrada i on i.sequencial_item_entrada = s.sequencial_item_entrada"
                                       " join pelix_mat.nota_entrada n on n.sequencial_nota_entrada = i.sequencial_nota_entrada"
                                       " where s.id_reinf_apuracao = :id) x",
                                       {{"id", id}}))
        << "one line per event and supplier";
    EXPECT_EQ(porTipo.count("R4010"), 0u) << "the 4000 series is not printed";
}

// Builds the events report of the sent first month and checks its lines against the events, the
// conference of totals and the invoice amounts, then exercises the filter.
TEST_P(RelatoriosTest, EventsReportOfASentMonthPerSupplierAndBeneficiary)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const QDate mes = demo().months.front();
    const qint64 id = road(mes);
    ASSERT_EQ(situacao(id), "EV");
    FiltroRelatorio filtro;
    filtro.empresa = database::DemoInfo::kMatriz;
    // A date in the middle of the month selects it; the rows carry the month itself, which the
    // loop compares with mes.
    filtro.competencia = mes.addDays(14);
    const std::vector<LinhaEventoRelatorio> linhas = rel().eventos(filtro);

    // Every event once at least, each line with the event's own protocol and receipt.
    std::map<qint64, EventoInfo> eventos;
    for (const EventoInfo &e : svc().eventos(id))
        eventos[e.id] = e;
    std::set<qint64> vistos;
    // Amounts are summed per event, since one event may span several lines.
    std::map<qint64, Money> retidoPorEvento, brutoPorEvento;
    for (const LinhaEventoRelatorio &l : linhas) {
        ASSERT_EQ(l.idApuracao, id);
        EXPECT_EQ(l.codigoEmpresa, database::DemoInfo::kMatriz);
        EXPECT_EQ(l.competencia, mes);
        ASSERT_TRUE(eventos.count(l.idEvento)) << l.idEvento;
        const EventoInfo &e = eventos[l.idEvento];
        vistos.insert(l.idEvento);
        EXPECT_EQ(l.tipoEvento, e.tipo);
        EXPECT_EQ(l.situacaoRfb, QStringLiteral("A")) << l.idEvento;
        EXPECT_EQ(l.protocolo, e.protocolo);
        EXPECT_EQ(l.recibo, e.recibo);
        EXPECT_FALSE(l.recibo.isEmpty()) << l.idEvento;
        // Participant kinds are the R-20xx events except R-2099, plus R-4010, R-4020 and R-4080.
        // They need an inscription, a name and all three amounts, while R-1000, R-2099 and R-4099
        // carry none.
        const bool comParticipante = l.tipoEvento.startsWith(QLatin1String("R20")) && l.tipoEvento != QLatin1String("R2099");
        if (comParticipante || QStringList{"R4010", "R4020", "R4080"}.contains(l.tipoEvento)) {
            EXPECT_FALSE(l.inscricao.isEmpty()) << l.tipoEvento.toStdString();
            EXPECT_FALSE(l.nome.isEmpty()) << l.tipoEvento.toStdString();
            EXPECT_TRUE(l.bruto && l.base && l.retido) << l.tipoEvento.toStdString();
        }
        if (QStringList{"R1000", "R2099", "R4099"}.contains(l.tipoEvento)) {
            EXPECT_FALSE(l.bruto || l.base || l.retido || !l.inscricao.isEmpty()) << "no participant";
        }
        if (l.retido)
            retidoPorEvento[l.idEvento] += *l.retido;
        if (l.bruto)
            brutoPorEvento[l.idEvento] += *l.bruto;
    }
    // Only this assessment's events were mapped, and each must appear at least once.
    EXPECT_EQ(vistos.size(), eventos.size());

    // The withheld amounts agree with the conference of totals by revenue code, event by event.
    std::map<qint64, Money> conferencia;
    std::set<QString> tiposConferidos;
    // Totais::conferencia gives amounts by revenue code. Those of the four withholding kinds are
    // summed per event and must equal the withheld column in cents.
    for (const LinhaTotal &t : Totais(db()).conferencia(id)) {
        if (QStringList{"R2010", "R4010", "R4020", "R4080"}.contains(t.tipoEvento)) {
            conferencia[t.idEvento] += t.valor;
            tiposConferidos.insert(t.tipoEvento);
        }
    }
    // The demo month withholds only in R-2010, R-4010 and R-4020, so no R-4080 total is compared.
    EXPECT_EQ(tiposConferidos, (std::set<QString>{"R2010", "R4010", "R4020"})) << "the demo month's withholdings";
    for (const auto &[evento, valor] : conferencia)
        EXPECT_EQ(retidoPorEvento[evento].cents(), valor.cents()) << "event " << evento;

    // An invoice kept as several tax rows counts its gross once.
    for (const QString &tipo : {QStringLiteral("R4010"), QStringLiteral("R4020")}) {
        // The table name comes from the code, so R4010 reads pelix_fis.reinf_4010.
        const QString tabela = QStringLiteral("pelix_fis.reinf_") + tipo.mid(1);
        for (const auto &[evento, info] : eventos) {
            if (info.tipo != tipo)
                continue;
            // The in-subquery counts each invoice once even when several tax rows point to it, and
            // that sum must equal the event's gross.
            const Money notas = Money::fromVariant(db().scalar(
                QStringLiteral("select sum(n.valor_total) from pelix_mat.nota_entrada n where n.sequencial_nota_entrada in"
                               " (select r.sequencial_nota_entrada from %1 r where r.id_reinf_evento = :e)")
                    .arg(tabela),
                {{QStringLiteral("e"), evento}}));
            EXPECT_EQ(brutoPorEvento[evento].cents(), notas.cents()) << tipo.toStdString() << " event " << evento;
        }
    }

    // The filter: another company, another month, every company.
    filtro.empresa = database::DemoInfo::kColigada;
    // No rows for a company that has no assessment in the month.
    EXPECT_TRUE(rel().eventos(filtro).empty());
    filtro.empresa.reset();
    // Without a company filter, the month still has only the head office's assessment, so the same
    // lines come back.
    EXPECT_EQ(rel().eventos(filtro).size(), linhas.size()) << "the only assessment of the month";
    filtro.competencia = demo().months.back();
    EXPECT_TRUE(rel().eventos(filtro).empty()) << "a month without an assessment";
    filtro.competencia.reset();
    // With both filters removed the count must still match, since this test sends only the first
    // month.
    EXPECT_EQ(rel().eventos(filtro).size(), linhas.size());
}

// Runs every test of the suite once per database backend.
REINF_INSTANTIATE_BACKENDS(RelatoriosTest);

} // namespace
} // namespace reinf::service::test
