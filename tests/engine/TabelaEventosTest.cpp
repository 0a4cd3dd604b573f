// R-1000 and R-1070 built from seed rows: the component model the loaders fill, and the XML the
// component builds from it validating against the official schemas (AssinarEventos validates
// and signs).
#include "EngineFixture.h"

#include "database/Inscricao.h"
#include "platform/core/Error.h"
#include "reinf/engine/TEvento1000.h"
#include "reinf/engine/TEvento1070.h"

namespace reinf::engine::test {
namespace {

using D = database::DemoInfo;

// Fixture for the table events, run per backend. Every test starts with a head-office assessment
// for March 2024 and a transmitter configured for it.
class TabelaEventosTest : public EngineTest {
protected:
    // Key of the March 2024 assessment that the tested events belong to.
    qint64 ap = 0;
    void SetUp() override
    {
        EngineTest::SetUp();
        criarApuracao();
    }
    // Kept apart from SetUp so that a test which rebuilds the database can create the assessment
    // again, after any earlier one.
    void criarApuracao()
    {
        ap = edb().novaApuracao(D::kMatriz, QDate(2024, 3, 1));
        transmissor().configurarTransmissor(db(), ap);
    }
    // An earlier assessment of the same CNPJ root whose R-1000 was authorised with this validity.
    void r1000AutorizadoAnterior(const QDate &ini, const QDate &fim)
    {
        // The earlier assessment is for the branch office in January 2024. Only its R-1000
        // (inserted as "A") and its authorised validity matter.
        const qint64 anterior = edb().novaApuracao(D::kFilial, QDate(2024, 1, 1));
        db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set validade_inicial_autorizada = :i,"
                                    " validade_final_autorizada = :f where id_reinf_apuracao = :id"),
                     {{QStringLiteral("i"), ini},
                      {QStringLiteral("f"), fim.isValid() ? QVariant(fim) : QVariant(QMetaType::fromType<QDate>())},
                      {QStringLiteral("id"), anterior}});
        edb().inserirEvento(anterior, QStringLiteral("R1000"), QStringLiteral("A"));
    }
    // Writes the validity the contributor asks for into the current assessment. An invalid end
    // becomes null.
    void validadePedida(const QDate &ini, const QDate &fim)
    {
        db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set validade_inicial_contribuinte = :i,"
                                    " validade_final_contribuinte = :f where id_reinf_apuracao = :id"),
                     {{QStringLiteral("i"), ini},
                      {QStringLiteral("f"), fim.isValid() ? QVariant(fim) : QVariant(QMetaType::fromType<QDate>())},
                      {QStringLiteral("id"), ap}});
    }
    // Builds, validates against the XSD and signs what is loaded; fails the test on any error.
    void validarXml()
    {
        try {
            // AssinarEventos raises on any schema or signing error. Catching std::exception turns
            // that into a test failure, so a loop goes on to its next case.
            transmissor().componente().AssinarEventos();
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
    }
};

// Worked case, "nova validade": Jan 2024 was authorised with no end, and Mar to Dec 2024 is now
// asked for. This gives an alteration with idePeriodo 2024-01 and novaValidade 2024-03 to 2024-12.
// Without an earlier R-1000, the event is an inclusion.
TEST_P(TabelaEventosTest, R1000ValidityFollowsTheLastAuthorisedOne)
{
    const struct {
        const char *caso;
        bool anterior;
        QDate autIni, autFim, pedIni, pedFim;
        xml::TModoLancamento modo;
        QString ideIni, ideFim, novaIni, novaFim;
    } casos[] = {
        {"primeiro envio", false, {}, {}, QDate(2024, 1, 1), {}, xml::toInclusao, "2024-01", "", "", ""},
        {"mesma validade", true, QDate(2024, 1, 1), {}, QDate(2024, 1, 1), {}, xml::toAlteracao, "2024-01", "", "", ""},
        {"nova validade", true, QDate(2024, 1, 1), {}, QDate(2024, 3, 1), QDate(2024, 12, 1), xml::toAlteracao,
         "2024-01", "", "2024-03", "2024-12"},
        {"fim diferente", true, QDate(2024, 1, 1), QDate(2024, 6, 1), QDate(2024, 1, 1), {}, xml::toAlteracao,
         "2024-01", "2024-06", "2024-01", ""},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // A fresh database per case: the earlier assessment must have the lower key.
        TearDown();
        EngineTest::SetUp();
        // The earlier assessment must exist before criarApuracao runs. Swapping these lines would
        // give it the higher key.
        if (c.anterior)
            r1000AutorizadoAnterior(c.autIni, c.autFim);
        criarApuracao();
        validadePedida(c.pedIni, c.pedFim);
        const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
        TEvento1000 ev(db(), ap);
        // Clearing between cases keeps R1000[0] pointing at this case's event.
        transmissor().limparTransmissor();
        ev.carregarDados(id);
        ASSERT_EQ(transmissor().Eventos().ReinfEventos.R1000.Count(), 1);
        const xml::EvtInfoContri &e = transmissor().Eventos().ReinfEventos.R1000[0].evtInfoContri;
        EXPECT_EQ(e.Sequencial, id);
        EXPECT_EQ(e.ModoLancamento, c.modo);
        EXPECT_EQ(e.infoContribuinte.idePeriodo.iniValid, c.ideIni);
        EXPECT_EQ(e.infoContribuinte.idePeriodo.fimValid, c.ideFim);
        EXPECT_EQ(e.infoContribuinte.novaValidade.iniValid, c.novaIni);
        EXPECT_EQ(e.infoContribuinte.novaValidade.fimValid, c.novaFim);
        // Each case's XML must still pass the schema, including the alteration cases.
        validarXml();
    }
}

// Every field is read from the seed rows behind the head-office assessment.
TEST_P(TabelaEventosTest, R1000CarriesTheAssessmentsContributorData)
{
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
    TEvento1000(db(), ap).carregarDados(id);
    const xml::EvtInfoContri &e = transmissor().Eventos().ReinfEventos.R1000[0].evtInfoContri;
    EXPECT_EQ(e.ideEvento.procEmi, xml::peAplicContribuinte);
    EXPECT_EQ(e.ideEvento.verProc, QStringLiteral("2.01.02"));
    EXPECT_EQ(e.ideContri.tpInsc, xml::tiCNPJ);
    EXPECT_EQ(e.ideContri.nrInsc, QStringLiteral("12345678000195"));
    const xml::InfoCadastro &c = e.infoContribuinte.infoCadastro;
    EXPECT_EQ(c.classTrib, xml::ct99);
    EXPECT_EQ(c.indEscrituracao, 1);
    EXPECT_EQ(c.indDesoneracao, 0);
    EXPECT_EQ(c.contato.nmCtt, QStringLiteral("ANA PAULA RESPONSAVEL"));
    EXPECT_EQ(c.contato.cpfCtt, database::makeCpf(QStringLiteral("153509460")));
    EXPECT_EQ(c.contato.foneFixo, QStringLiteral("1133334444"));
    EXPECT_EQ(c.contato.foneCel, QStringLiteral("11999998888"));
    EXPECT_EQ(c.contato.email, QStringLiteral("ana@empresa.com.br"));
    ASSERT_EQ(c.SoftwareHouse.Count(), 1);
    // The software-house block comes from TEvento1000::softwareHouse, not from the database.
    EXPECT_EQ(c.SoftwareHouse[0].cnpjSoftHouse, TEvento1000::softwareHouse().cnpjSoftHouse);
    validarXml();
}

TEST_P(TabelaEventosTest, R1000NotPendingIsNotFound)
{
    // An event already authorised is not pending, so carregarDados raises instead of loading it.
    const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"), QStringLiteral("A"));
    EXPECT_THROW(TEvento1000(db(), ap).carregarDados(id), Error);
}

TEST_P(TabelaEventosTest, R1070MapsTheProcessAndEachOfItsSuspensions)
{
    struct Susp {
        QString codSusp;
        xml::TIndSusp indSusp;
        xml::TSimNao deposito;
        QDate decisao;
    };
    // Expected suspensions, one per seed suspension row that a case links to the event.
    const Susp liminar{"1", xml::siLiminarMandadoSeguranca, xml::tpNao, QDate(2024, 2, 10)};
    const Susp sem{"2", xml::siSemSuspensaoDaExigibilidade, xml::tpNao, QDate(2024, 3, 15)};
    const Susp definitiva{"1", xml::siDecisaoDefinitivaAFavorDoContribuinte, xml::tpSim, QDate(2024, 1, 20)};
    const D &d = edb().demo();
    const struct {
        const char *caso;
        std::vector<qint64> suspensoes;   // rows of the event, in insertion order
        const char *operacao;
        xml::TModoLancamento modo;
        xml::TTipoProcesso tpProc;
        QString nrProc;
        std::vector<Susp> infoSusp;       // in entry order
        QString codMunic;
    } casos[] = {
        {"judicial com liminar", {d.suspensaoLiminar}, "I", xml::toInclusao, xml::tpJudicial, "50012345620244036100",
         {liminar}, "3550308"},
        {"judicial com duas suspensões", {d.suspensaoSem, d.suspensaoLiminar}, "I", xml::toInclusao, xml::tpJudicial,
         "50012345620244036100", {liminar, sem}, "3550308"},
        {"judicial sem suspensão", {d.suspensaoSem}, "A", xml::toAlteracao, xml::tpJudicial, "50012345620244036100",
         {sem}, "3550308"},
        {"administrativo com depósito", {d.suspensaoDefinitiva}, "I", xml::toInclusao, xml::tpAdministrativo,
         "10880723456202451", {definitiva}, ""},
    };
    // The two-suspension case inserts "sem" before "liminar" but expects "liminar" first. This
    // holds only if the suspensions come out ordered by their row keys, which this assertion
    // checks.
    ASSERT_LT(d.suspensaoLiminar, d.suspensaoSem);
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1070"));
        // Links each seed suspension to the event with the case's operation: "I" gives an
        // inclusion and "A" an alteration.
        for (qint64 s : c.suspensoes)
            db().execute(QStringLiteral("insert into pelix_fis.reinf_apuracao_processo (id_reinf_evento,"
                                        " id_reinf_processo_suspensao, tipo_operacao) values (:e, :s, :o)"),
                         {{QStringLiteral("e"), id}, {QStringLiteral("s"), s},
                          {QStringLiteral("o"), QString::fromLatin1(c.operacao)}});
        transmissor().limparTransmissor();
        TEvento1070(db(), ap).carregarDados(id);
        ASSERT_EQ(transmissor().Eventos().ReinfEventos.R1070.Count(), 1);
        const xml::EvtTabProcesso &e = transmissor().Eventos().ReinfEventos.R1070[0].evtTabProcesso;
        const xml::IdeProcesso &p = e.infoProcesso.ideProcesso;
        EXPECT_EQ(e.Sequencial, id);
        EXPECT_EQ(e.ModoLancamento, c.modo);
        EXPECT_EQ(p.tpProc, c.tpProc);
        EXPECT_EQ(p.nrProc, c.nrProc);
        // Every case expects the same start of validity and an open end, whatever the process.
        EXPECT_EQ(p.iniValid, QStringLiteral("2024-01"));
        EXPECT_TRUE(p.fimValid.isEmpty());
        EXPECT_EQ(p.indAutoria, xml::taContribuinte);
        ASSERT_EQ(p.infoSusp.Count(), static_cast<int>(c.infoSusp.size()));
        for (size_t i = 0; i < c.infoSusp.size(); ++i) {
            const xml::InfoSuspItem &s = p.infoSusp[static_cast<int>(i)];
            EXPECT_EQ(s.codSusp, c.infoSusp[i].codSusp) << i;
            EXPECT_EQ(s.indSusp, c.infoSusp[i].indSusp) << i;
            EXPECT_EQ(s.indDeposito, c.infoSusp[i].deposito) << i;
            EXPECT_EQ(s.dtDecisao, c.infoSusp[i].decisao) << i;
        }
        // The municipality is expected for the judicial processes, and empty for the
        // administrative one.
        EXPECT_EQ(p.dadosProcJud.codMunic, c.codMunic);
        validarXml();
    }
}

TEST_P(TabelaEventosTest, R1070NotPendingIsNotFound)
{
    // An R-1070 with no linked process rows has nothing to load, so carregarDados raises.
    const qint64 semLinhas = edb().inserirEvento(ap, QStringLiteral("R1070"));
    EXPECT_THROW(TEvento1070(db(), ap).carregarDados(semLinhas), Error);
}

// The authority takes a process with several suspensions in one inclusion, and refuses a second
// inclusion of the same process whatever suspension it carries.
TEST_P(TabelaEventosTest, R1070WithSeveralSuspensionsIsTakenOnceByTheAuthority)
{
    usarSandbox(ap);
    TTransmissor::Ajustes a = transmissor().ajustes();
    a.aguardarConsultaRetMs = 500;
    transmissor().setAjustes(a);
    transmissor().configurarTransmissor(db(), ap);
    validadePedida(QDate(2024, 1, 1), {});
    // The contributor's R-1000 must be accepted (Status 0) before any R-1070 is sent.
    edb().inserirEvento(ap, QStringLiteral("R1000"));
    TEvento1000 r1000(db(), ap);
    r1000.enviar();
    ASSERT_EQ(r1000.Status(), 0);

    // Inserts a pending R-1070 and links the given suspensions with one operation, "I" by default.
    const auto r1070 = [&](const std::vector<qint64> &suspensoes, const char *operacao = "I") {
        const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1070"));
        for (qint64 s : suspensoes)
            db().execute(QStringLiteral("insert into pelix_fis.reinf_apuracao_processo (id_reinf_evento,"
                                        " id_reinf_processo_suspensao, tipo_operacao) values (:e, :s, :o)"),
                         {{QStringLiteral("e"), id}, {QStringLiteral("s"), s},
                          {QStringLiteral("o"), QString::fromLatin1(operacao)}});
        return id;
    };
    const qint64 primeiro = r1070({edb().demo().suspensaoLiminar, edb().demo().suspensaoSem});
    TEvento1070 ev(db(), ap);
    ev.enviar();
    // IdEvento tells which pending event this enviar took: the first R-1070.
    EXPECT_EQ(ev.IdEvento(), primeiro);
    EXPECT_EQ(ev.Status(), 0);
    EXPECT_EQ(edb().evento(primeiro).situacaoRfb, QStringLiteral("A"));
    EXPECT_EQ(transmissor().Eventos().ReinfEventos.R1070[0].evtTabProcesso.infoProcesso.ideProcesso.infoSusp.Count(), 2);

    // A second inclusion of the same process, with only one of its suspensions. The authority
    // refuses it with MS1021, and Status is 1.
    const qint64 segundo = r1070({edb().demo().suspensaoSem});
    ev.enviar();
    EXPECT_EQ(ev.IdEvento(), segundo);
    EXPECT_EQ(ev.Status(), 1);
    const LinhaEvento recusado = edb().evento(segundo);
    EXPECT_EQ(recusado.situacaoRfb, QStringLiteral("NE"));
    EXPECT_TRUE(recusado.mensagem.contains(QStringLiteral("MS1021"))) << recusado.mensagem.toStdString();

    // An alteration of the registered process, same validity, with its whole list, is taken.
    db().execute(QStringLiteral("delete from pelix_fis.reinf_apuracao_processo where id_reinf_evento = :e"),
                 {{QStringLiteral("e"), segundo}});
    db().execute(QStringLiteral("delete from pelix_fis.reinf_evento where id_reinf_evento = :e"),
                 {{QStringLiteral("e"), segundo}});
    // The alteration carries the full list of both suspensions under the same validity.
    const qint64 alteracao = r1070({edb().demo().suspensaoLiminar, edb().demo().suspensaoSem}, "A");
    ev.enviar();
    EXPECT_EQ(ev.IdEvento(), alteracao);
    EXPECT_EQ(ev.Status(), 0) << edb().evento(alteracao).mensagem.toStdString();
    EXPECT_EQ(edb().evento(alteracao).situacaoRfb, QStringLiteral("A"));
    const QString xmlEnvio =
        db().scalar(QStringLiteral("select xml_envio from pelix_fis.reinf_evento where id_reinf_evento = :e"),
                    {{QStringLiteral("e"), alteracao}})
            .toString();
    // The stored XML must have the alteration block, the same start of validity and both
    // suspensions.
    EXPECT_TRUE(xmlEnvio.contains(QStringLiteral("<alteracao><ideProcesso><tpProc>2</tpProc>"))) << xmlEnvio.toStdString();
    EXPECT_TRUE(xmlEnvio.contains(QStringLiteral("<iniValid>2024-01</iniValid>"))) << xmlEnvio.toStdString();
    EXPECT_EQ(xmlEnvio.count(QStringLiteral("<infoSusp>")), 2);
}

TEST_P(TabelaEventosTest, R1000RecordsTheAuthorisedValidityOnlyWhenAcceptedAtOnce)
{
    // Worked cases: a 0 ms sandbox delay gives acceptance at once (Status 0) and a stored
    // authorised start. A 5000 ms delay outlasts the 500 ms pause, so the send is left processing
    // (Status 2) and nothing is stored.
    const struct { const char *caso; int delayMs; bool registra; } casos[] = {
        {"aceito", 0, true},
        {"em processamento", 5000, false},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // Each case rebuilds the database so the earlier case's authorised validity cannot leak
        // in.
        TearDown();
        EngineTest::SetUp();
        criarApuracao();
        // The second argument is the sandbox's processing delay in milliseconds.
        usarSandbox(ap, c.delayMs);
        TTransmissor::Ajustes a = transmissor().ajustes();
        a.aguardarConsultaRetMs = 500;
        transmissor().setAjustes(a);
        transmissor().configurarTransmissor(db(), ap);
        validadePedida(QDate(2024, 1, 1), {});
        const qint64 id = edb().inserirEvento(ap, QStringLiteral("R1000"));
        TEvento1000 ev(db(), ap);
        ev.enviar();
        EXPECT_EQ(ev.IdEvento(), id);
        EXPECT_EQ(ev.Status(), c.registra ? 0 : 2);
        const QVariantMap p{{QStringLiteral("id"), ap}};
        // The authorised start is written only when the R-1000 is accepted at the immediate
        // consult.
        EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao where id_reinf_apuracao = :id"
                                              " and validade_inicial_autorizada is not null"), p),
                  c.registra ? 1 : 0);
        // A requested validity without end stores no end.
        EXPECT_EQ(edb().contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao where id_reinf_apuracao = :id"
                                              " and validade_final_autorizada is not null"), p),
                  0);
    }
}

// Each TEST_P above runs once per database backend.
REINF_INSTANTIATE_BACKENDS(TabelaEventosTest);

} // namespace
} // namespace reinf::engine::test
