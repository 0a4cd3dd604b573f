// Each event class loads the component's model from the database as the layout wants it (the
// demo seed through the package's assessment, or a small fixture), and what it loads signs and
// validates against the event's XSD.
#include "EventosFixture.h"

#include "platform/core/Error.h"
#include "reinf/engine/TEvento2010.h"
#include "reinf/engine/TEvento2050.h"
#include "reinf/engine/TEvento2055.h"
#include "reinf/engine/TEvento2060.h"
#include "reinf/engine/TEvento4010.h"
#include "reinf/engine/TEvento4020.h"
#include "reinf/engine/TEvento4040.h"
#include "reinf/engine/TEvento4080.h"

namespace reinf::engine::test {
namespace {

using database::makeCnpj;
using database::makeCpf;

// Event-class suite that runs every case against the sandbox transmitter, reading each loaded
// model straight from the transmitter's collections.
class MapeamentoTest : public EventosTest {
protected:
    // The base SetUp must run before sandbox(), because sandbox() configures the transmitter for
    // `ap`, which the base sets up.
    void SetUp() override
    {
        EventosTest::SetUp();
        sandbox();
    }
    // Returns a reference into the transmitter's event collections, so each load's result is read
    // where carregarDados left it rather than through a copy.
    xml::ReinfEventosColecoes &col() { return transmissor().Eventos().ReinfEventos; }
    // Called before each carregarDados in the tests so that the Count() == 1 checks and the [0]
    // reads see only the event just loaded.
    void limpar() { transmissor().limparTransmissor(); }

    // Invoice `seq` (number = seq) of 1000.00 of January 2024 with the first `linhas` of the
    // withholding lines IRRF 15%, CSLL 1% and COFINS 3% (base: the whole value); `servico` adds
    // its one item as a service with 11% social-security retention.
    void inserirNota(qint64 seq, qint64 empresa, qint64 fornecedor, int dia, int linhas, bool servico = false)
    {
        // The value is passed as a decimal string rather than a Money, and it serves as the
        // invoice total, the withholding base and the item value alike.
        const QString mil = reais("1000.00").toDecimalString();
        db().execute(QStringLiteral("insert into pelix_mat.nota_entrada (sequencial_nota_entrada, codigo_empresa, codigo_fornecedor,"
                                    " especie, serie, nota_entrada, data_emissao, data_entrada, valor_total,"
                                    " sequencial_categoria_entrada) values (:s, :e, :f, 'NFS', '1', :s, :d, :d, :v, 1)"),
                     {{QStringLiteral("s"), seq}, {QStringLiteral("e"), empresa}, {QStringLiteral("f"), fornecedor},
                      {QStringLiteral("d"), QDate(2024, 1, dia)}, {QStringLiteral("v"), mil}});
        // Each line's tax is its rate applied to the 1000.00 base: 15% gives 150.00, 1% gives
        // 10.00 and 3% gives 30.00. `linhas` picks a prefix of this table, so it must be between 0
        // and 3.
        const struct {
            int tipo;
            const char *aliquota, *valor;
        } impostos[] = {{1, "15", "150.00"}, {2, "1", "10.00"}, {3, "3", "30.00"}};
        // For example, linhas = 2 inserts the IRRF and CSLL rows and leaves COFINS out, which is
        // how the suites vary the number of tax rows per invoice.
        for (int i = 0; i < linhas; ++i)
            db().execute(QStringLiteral("insert into pelix_mat.tributacao_entrada (sequencial_nota_entrada, codigo_tipo_imposto,"
                                        " base_calculo, aliquota, imposto_creditado) values (:s, :t, :b, :a, :i)"),
                         {{QStringLiteral("s"), seq}, {QStringLiteral("t"), impostos[i].tipo}, {QStringLiteral("b"), mil},
                          {QStringLiteral("a"), QString::fromLatin1(impostos[i].aliquota)},
                          {QStringLiteral("i"), reais(impostos[i].valor).toDecimalString()}});
        // The item reuses `seq` as its own key, so one invoice can hold only one service item. Its
        // 110.00 retention is 11% of the 1000.00 base.
        if (servico)
            db().execute(QStringLiteral("insert into pelix_mat.item_entrada (sequencial_item_entrada, sequencial_nota_entrada,"
                                        " codigo_material, valor_total, codigo_tipo_servico, prev_possui_contribuicao,"
                                        " prev_base_calculo, prev_aliquota, prev_retencao_principal, prev_retencao_subcontratado)"
                                        " values (:s, :s, 1, :v, 100000001, 1, :v, 11, :r, 0)"),
                         {{QStringLiteral("s"), seq}, {QStringLiteral("v"), mil},
                          {QStringLiteral("r"), reais("110.00").toDecimalString()}});
    }
};

// Apuração of the demo seed gives the cleaning supplier one event each for the head office and the
// branch, plus one event for the security supplier. The table lists, for each of these events, the
// expected establishment, provider, totals, CPRB indicator, service type and process counts.
TEST_P(MapeamentoTest, R2010OneEventPerSupplierAndBranchWithItsInvoicesAndProcesses)
{
    TEvento2010 ev(db(), ap);
    ev.apurarEvento();
    // Three events are expected: two for the cleaning supplier, split by establishment, and one
    // for the security supplier.
    ASSERT_EQ(eventos(QStringLiteral("R2010")).size(), 3u);

    const QString matriz = QStringLiteral("12345678000195"), filial = makeCnpj(QStringLiteral("123456780002"));
    const struct {
        qint64 fornecedor, empresa;
        QString estab, prestador;
        const char *bruto, *retPrinc, *retAdic, *nRetPrinc, *nRetAdic, *adicional;
        xml::TIndCPRB cprb;
        QString tpServico;
        int procPrinc, procAdic;
    } casos[] = {
        {D::kFornecedorLimpeza, D::kMatriz, matriz, makeCnpj(QStringLiteral("112223330001")), "10000.00", "1100.00", "0.00",
         "300.00", "0.00", "0.00", xml::icNaoContribuintePrevRecBruta, QStringLiteral("100000001"), 1, 0},
        {D::kFornecedorLimpeza, D::kFilial, filial, makeCnpj(QStringLiteral("112223330001")), "5000.00", "550.00", "0.00",
         "0.00", "0.00", "0.00", xml::icNaoContribuintePrevRecBruta, QStringLiteral("100000001"), 0, 0},
        {D::kFornecedorVigilancia, D::kMatriz, matriz, makeCnpj(QStringLiteral("223334440001")), "8000.00", "280.00", "160.00",
         "0.00", "160.00", "160.00", xml::icContribuintePrevRecBruta, QStringLiteral("100000002"), 0, 1},
    };
    // The loop reloads the same TEvento2010 for each case, so it depends on limpar() emptying the
    // collection between loads.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.estab.toStdString() + " " + c.prestador.toStdString());
        limpar();
        // The R-2010 key is supplier, assessment and establishment company together, so the same
        // supplier loads once per establishment.
        ev.carregarDados(c.fornecedor, ap, c.empresa);
        ASSERT_EQ(col().R2010.Count(), 1);
        const xml::EvtServTom &e = col().R2010[0].evtServTom;
        EXPECT_EQ(e.ideEvento.perApur, QStringLiteral("2024-01"));
        EXPECT_EQ(e.ideEvento.indRetif, xml::trOriginal);
        // The contributor is always the head office, even when the establishment is the branch.
        EXPECT_EQ(e.ideContri.nrInsc, matriz);
        EXPECT_EQ(e.infoServTom.ideEstabObra.nrInscEstab, c.estab);
        const xml::IdePrestServ &p = e.infoServTom.ideEstabObra.idePrestServ;
        EXPECT_EQ(p.cnpjPrestador, c.prestador);
        EXPECT_EQ(p.vlrTotalBruto, reais(c.bruto));
        // The retention base is expected to equal the gross value in every case, because no row in
        // the seed carries deductions.
        EXPECT_EQ(p.vlrTotalBaseRet, reais(c.bruto));
        EXPECT_EQ(p.vlrTotalRetPrinc, reais(c.retPrinc));
        EXPECT_EQ(p.vlrTotalRetAdic, reais(c.retAdic));
        EXPECT_EQ(p.vlrTotalNRetPrinc, reais(c.nRetPrinc));
        EXPECT_EQ(p.vlrTotalNRetAdic, reais(c.nRetAdic));
        EXPECT_EQ(p.indCPRB, c.cprb);
        // Only this branch's invoice, with its serviced item only.
        ASSERT_EQ(p.nfs.Count(), 1);
        EXPECT_EQ(p.nfs[0].vlrBruto, reais(c.bruto));
        EXPECT_EQ(p.nfs[0].serie, QStringLiteral("1"));
        EXPECT_EQ(p.nfs[0].dtEmissaoNF.month(), 1);
        ASSERT_EQ(p.nfs[0].infoTpServ.Count(), 1);
        EXPECT_EQ(p.nfs[0].infoTpServ[0].tpServico, c.tpServico);
        EXPECT_EQ(p.nfs[0].infoTpServ[0].vlrAdicional, reais(c.adicional));
        EXPECT_EQ(p.nfs[0].infoTpServ[0].vlrNRetAdic, reais(c.nRetAdic));
        // Process groups appear only where some value is not withheld. The first case has 300.00
        // not withheld on the main retention, and the third has 160.00 not withheld on the
        // additional one.
        ASSERT_EQ(p.infoProcRetPr.Count(), c.procPrinc);
        ASSERT_EQ(p.infoProcRetAd.Count(), c.procAdic);
        if (c.procPrinc) {
            EXPECT_EQ(p.infoProcRetPr[0].tpProcRetPrinc, xml::tpJudicial);
            EXPECT_EQ(p.infoProcRetPr[0].nrProcRetPrinc, QStringLiteral("50012345620244036100"));
            EXPECT_EQ(p.infoProcRetPr[0].valorPrinc, reais(c.nRetPrinc));
        }
        if (c.procAdic) {
            EXPECT_EQ(p.infoProcRetAd[0].tpProcRetAdic, xml::tpAdministrativo);
            EXPECT_EQ(p.infoProcRetAd[0].nrProcRetAdic, QStringLiteral("10880723456202451"));
            EXPECT_EQ(p.infoProcRetAd[0].valorAdic, reais(c.nRetAdic));
        }
        // The signed XML shows the layout's formatting: amounts use toLayoutString, and the
        // contributor's nrInsc is shortened.
        const QString x = assinar();
        EXPECT_TRUE(x.contains(QStringLiteral("<nrInscEstab>%1</nrInscEstab>").arg(c.estab)));
        EXPECT_TRUE(x.contains(QStringLiteral("<vlrTotalRetPrinc>%1</vlrTotalRetPrinc>").arg(reais(c.retPrinc).toLayoutString())));
        // The model keeps the full 14-digit number in ideContri.nrInsc, while the signed XML
        // carries only its first eight digits.
        EXPECT_TRUE(x.contains(QStringLiteral("<nrInsc>12345678</nrInsc>")));
    }
}

// The fixture row has revenue 1000.00 (code 1) and 200.00 (code 9), giving the total of 1200.00.
// Of its two processes, only the liminar (indicator 1) counts toward the suspended totals, while
// both stay listed under the first commercialisation.
TEST_P(MapeamentoTest, R2050SuspendedTotalsLeaveOutIndicator92WhileTheProcessListKeepsIt)
{
    const qint64 linha2050 = inserir2050();
    TEvento2050 ev(db(), ap);
    ev.apurarEvento();
    // A non-zero event id proves that apuração linked the user-entered row before it is loaded.
    ASSERT_NE(eventoDaLinha(QStringLiteral("REINF_2050"), linha2050), 0);
    ev.carregarDados(linha2050);
    ASSERT_EQ(col().R2050.Count(), 1);
    const xml::IdeEstab2050 &e = col().R2050[0].evtComProd.infoComProd.ideEstab;
    EXPECT_EQ(e.nrInscEstab, QStringLiteral("12345678000195"));
    EXPECT_EQ(e.vlrRecBrutaTotal, reais("1200.00"));
    EXPECT_EQ(e.vlrCPApur, reais("24.00"));
    EXPECT_EQ(e.vlrRatApur, reais("1.20"));
    EXPECT_EQ(e.vlrSenarApur, reais("2.40"));
    // The suspended totals include only the indicator 1 process. The 3.00 of the indicator 92
    // process, checked below, stays out of vlrCPSuspTotal.
    EXPECT_EQ(e.vlrCPSuspTotal, reais("5.00"));
    EXPECT_EQ(e.vlrRatSuspTotal, reais("0.40"));
    EXPECT_EQ(e.vlrSenarSuspTotal, reais("0.20"));
    ASSERT_EQ(e.tipoCom.Count(), 2);
    EXPECT_EQ(e.tipoCom[0].indCom, xml::icComProdRuralPJAgroindustria);
    EXPECT_EQ(e.tipoCom[1].indCom, xml::icComProdMercadoExterno);
    EXPECT_EQ(e.tipoCom[1].vlrRecBruta, reais("200.00"));
    ASSERT_EQ(e.tipoCom[0].infoProc.Count(), 2);
    EXPECT_EQ(e.tipoCom[0].infoProc[1].vlrCPSusp, reais("3.00"));
    EXPECT_EQ(e.tipoCom[0].infoProc[0].tpProc, xml::tpJudicial);
    // Only the first commercialisation has processes, so the code 9 entry carries an empty
    // infoProc list.
    EXPECT_EQ(e.tipoCom[1].infoProc.Count(), 0);
    const QString x = assinar();
    // This literal checks that amounts in the XML use a decimal comma.
    EXPECT_TRUE(x.contains(QStringLiteral("<vlrCPSuspTotal>5,00</vlrCPSuspTotal>")));
    EXPECT_TRUE(x.contains(QStringLiteral("<indCom>9</indCom>")));

    // A code the layout does not know is refused before anything is built.
    db().execute(QStringLiteral("update pelix_fis.reinf_2050_comercializacao set indicativo_comercializacao = 5"
                                " where id_reinf_2050 = :id and indicativo_comercializacao = 9"),
                 {{QStringLiteral("id"), linha2050}});
    // The collection is emptied first, so a refused load can be told apart from a leftover event.
    limpar();
    // The load must throw an Error whose message names the unknown code. Returning normally
    // records a failure.
    try {
        ev.carregarDados(linha2050);
        ADD_FAILURE() << "indicativo 5 aceito";
    } catch (const Error &err) {
        EXPECT_TRUE(err.message().contains(QStringLiteral("Indicativo de comercialização 5"))) << err.message().toStdString();
    }
}

// Each establishment has one R-2055 row in the seed. The producer's inscription type follows the
// number stored: an 11-digit CPF gives type 2, and a 14-digit CNPJ gives type 1. indOpcCP is sent
// only when it is "S".
TEST_P(MapeamentoTest, R2055ProducerInscriptionTypeFollowsTheNumberAndPayrollOptionOnlyWhenS)
{
    TEvento2055 ev(db(), ap);
    ev.apurarEvento();
    const struct {
        qint64 empresa;
        QString estab, produtor;
        xml::TtpInsc tipo;
        QString indOpcCP;
        const char *bruto, *cp, *rat, *senar;
        int processos;
        const char *literal;
    } casos[] = {
        // Individual producer: CPF; the first month's item carries a process.
        {D::kMatriz, QStringLiteral("12345678000195"), makeCpf(QStringLiteral("390533447")), xml::tiCPF, QString(),
         "50000.00", "600.00", "50.00", "100.00", 1, "<tpInscProd>2</tpInscProd>"},
        // Legal-entity producer stored with TIPO_INSCRICAO 1 (CNPJ): still CNPJ, and its payroll option.
        {D::kFilial, makeCnpj(QStringLiteral("123456780002")), makeCnpj(QStringLiteral("556667770001")), xml::tiCNPJ,
         QStringLiteral("S"), "30000.00", "510.00", "30.00", "75.00", 0, "<tpInscProd>1</tpInscProd>"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.produtor.toStdString());
        // The row id comes from the database because apuração creates the rows, and only the
        // assessment and company are known beforehand.
        const qint64 id = db().scalar(QStringLiteral("select id_reinf_2055 from pelix_fis.reinf_2055"
                                                     " where id_reinf_apuracao = :ap and codigo_empresa = :e"),
                                      {{QStringLiteral("ap"), ap}, {QStringLiteral("e"), c.empresa}})
                              .toLongLong();
        // A missing row yields 0 from toLongLong, so this check stops the case before loading a
        // non-existent id.
        ASSERT_NE(id, 0);
        limpar();
        ev.carregarDados(id);
        ASSERT_EQ(col().R2055.Count(), 1);
        const xml::IdeEstabAdquir &a = col().R2055[0].evtAqProd.infoAquisProd.ideEstabAdquir;
        EXPECT_EQ(a.tpInscAdq, xml::tiCNPJ);
        EXPECT_EQ(a.nrInscAdq, c.estab);
        EXPECT_EQ(a.nrInscProd, c.produtor);
        EXPECT_EQ(a.tpInscProd, c.tipo);
        EXPECT_EQ(a.indOpcCP, c.indOpcCP);
        ASSERT_EQ(a.detAquis.Count(), 1);
        EXPECT_EQ(a.detAquis[0].indAquis, xml::iaProdRuralPF);
        EXPECT_EQ(a.detAquis[0].vlrBruto, reais(c.bruto));
        EXPECT_EQ(a.detAquis[0].vlrCPDescPR, reais(c.cp));
        EXPECT_EQ(a.detAquis[0].vlrRatDescPR, reais(c.rat));
        EXPECT_EQ(a.detAquis[0].vlrSenarDesc, reais(c.senar));
        EXPECT_EQ(a.detAquis[0].infoProc.Count(), c.processos);
        const QString x = assinar();
        EXPECT_TRUE(x.contains(QLatin1String(c.literal)));
        // An empty indOpcCP must leave the element out of the XML entirely, not emit it empty.
        EXPECT_EQ(x.contains(QStringLiteral("<indOpcCP>")), !c.indOpcCP.isEmpty());
    }

    // A number that is neither a CPF nor a CNPJ is refused before anything is built.
    db().execute(QStringLiteral("update pelix_fis.reinf_2055 set numero_inscricao = '123' where codigo_empresa = :e"),
                 {{QStringLiteral("e"), D::kMatriz}});
    // After the update, this fetches the head office's row again without filtering by assessment.
    // The update touched every row of that company.
    const qint64 id = db().scalar(QStringLiteral("select id_reinf_2055 from pelix_fis.reinf_2055 where codigo_empresa = :e"),
                                  {{QStringLiteral("e"), D::kMatriz}})
                          .toLongLong();
    limpar();
    try {
        ev.carregarDados(id);
        ADD_FAILURE() << "inscrição 123 aceita";
    } catch (const Error &err) {
        EXPECT_TRUE(err.message().contains(QStringLiteral("Inscrição do produtor rural \"123\""))) << err.message().toStdString();
    }
}

// With the fixture's figures, the CPRB base is 1000.00 − 100.00 + 30.00 = 930.00. The suspended
// 10.00 comes only from the indicator 1 process, while both processes remain in infoProc.
TEST_P(MapeamentoTest, R2060BaseIsRevenuePlusAdditionsMinusReductions)
{
    const qint64 linha2060 = inserir2060();
    TEvento2060 ev(db(), ap);
    ev.apurarEvento();
    ASSERT_NE(eventoDaLinha(QStringLiteral("REINF_2060"), linha2060), 0);
    ev.carregarDados(linha2060);
    ASSERT_EQ(col().R2060.Count(), 1);
    const xml::IdeEstab2060 &e = col().R2060[0].evtCPRB.infoCPRB.ideEstab;
    EXPECT_EQ(e.tpInscEstab, xml::tiCNPJ);
    EXPECT_EQ(e.nrInscEstab, QStringLiteral("12345678000195"));
    EXPECT_EQ(e.vlrRecBrutaTotal, reais("1000.00"));
    EXPECT_EQ(e.vlrCPApurTotal, reais("41.85"));
    // This equals the 10.00 of the indicator 1 process. The 7.00 of the indicator 92 process is
    // not added in.
    EXPECT_EQ(e.vlrCPRBSuspTotal, reais("10.00"));
    ASSERT_EQ(e.tipoCod.Count(), 1);
    const xml::TipoCodItem &t = e.tipoCod[0];
    EXPECT_EQ(t.codAtivEcon, QStringLiteral("62015010"));
    EXPECT_EQ(t.vlrExcRecBruta, reais("100.00"));
    EXPECT_EQ(t.vlrAdicRecBruta, reais("30.00"));
    EXPECT_EQ(t.vlrBcCPRB, reais("930.00"));
    ASSERT_EQ(t.tipoAjuste.Count(), 2);
    // Adjustments are expected in the order the fixture set them: the reduction (code 6) first,
    // then the addition (code 3).
    EXPECT_EQ(t.tipoAjuste[0].tpAjuste, xml::taReducao);
    EXPECT_EQ(t.tipoAjuste[0].codAjuste, xml::ca06);
    EXPECT_EQ(t.tipoAjuste[1].tpAjuste, xml::taAcrescimo);
    EXPECT_EQ(t.tipoAjuste[1].codAjuste, xml::ca03);
    // The adjustment date is the assessment's month in "yyyy-MM" form, the same as perApur.
    EXPECT_EQ(t.tipoAjuste[1].dtAjuste, QStringLiteral("2024-01"));
    EXPECT_EQ(t.infoProc.Count(), 2);
    const QString x = assinar();
    EXPECT_TRUE(x.contains(QStringLiteral("<vlrBcCPRB>930,00</vlrBcCPRB>")));
    EXPECT_TRUE(x.contains(QStringLiteral("<codAjuste>6</codAjuste>")));

    // A construction site (CNO) goes by its own 12-digit number.
    db().execute(QStringLiteral("update pelix_fis.reinf_2060 set tipo_inscricao = 4, numero_inscricao = '51.234.56789/01'"
                                " where id_reinf_2060 = :id"),
                 {{QStringLiteral("id"), linha2060}});
    limpar();
    ev.carregarDados(linha2060);
    // Inscription type 4 maps to tiCNO. The stored number '51.234.56789/01' loses its punctuation
    // and becomes the 12 digits 512345678901.
    EXPECT_EQ(col().R2060[0].evtCPRB.infoCPRB.ideEstab.tpInscEstab, xml::tiCNO);
    EXPECT_EQ(col().R2060[0].evtCPRB.infoCPRB.ideEstab.nrInscEstab, QStringLiteral("512345678901"));
    const QString cno = assinar();
    EXPECT_TRUE(cno.contains(QStringLiteral("<tpInscEstab>4</tpInscEstab>")));
    EXPECT_TRUE(cno.contains(QStringLiteral("<nrInscEstab>512345678901</nrInscEstab>")));
}

// After apuração, the test edits the seed the way a user would. The self-employed supplier is made
// a resident abroad without a CPF, and the landlord's nature becomes 10001. Both get compFP; only
// the abroad beneficiary gets paisResidExt.
TEST_P(MapeamentoTest, R4010AbroadThirteenthSalaryAndClosingDate)
{
    TEvento4010 ev(db(), ap);
    ev.ApurarEvento();
    // The user's completions: the self-employed lives abroad without a CPF; the landlord's
    // payment is moved to a thirteenth-salary nature.
    db().execute(QStringLiteral("update pelix_ven.entidade set uf = 'EX', id_pais = 7, cpf_cnpj = null where id_entidade = 201"));
    db().execute(QStringLiteral("update pelix_fis.reinf_4010 set codigo_natureza_rendimento = 10001 where codigo_fornecedor = 202"));

    // The lambda picks the supplier's highest event in the assessment, clears the collection and
    // loads it. It returns a reference into the collection, which each later call replaces.
    const auto carregar = [&](qint64 fornecedor) -> const xml::EvtRetPF & {
        const qint64 evento = db().scalar(QStringLiteral("select max(id_reinf_evento) from pelix_fis.reinf_4010"
                                                         " where id_reinf_apuracao = :ap and codigo_fornecedor = :f"),
                                          {{QStringLiteral("ap"), ap}, {QStringLiteral("f"), fornecedor}})
                                  .toLongLong();
        limpar();
        ev.carregarDados(fornecedor, evento);
        return col().R4010[0].evtRetPF;
    };
    const struct {
        qint64 fornecedor;
        QString cpf, nome, natureza, pais, indDecTerc;
        bool compFP;
        const char *bruto, *ir;
    } casos[] = {
        {D::kFornecedorAutonomo, QString(), QStringLiteral("JOAO DA SILVA"), QStringLiteral("10002"), QStringLiteral("249"),
         QString(), true, "3000.00", "450.00"},
        {D::kFornecedorLocador, makeCpf(QStringLiteral("111444777")), QString(), QStringLiteral("10001"), QString(),
         QStringLiteral("S"), true, "4000.00", "600.00"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.fornecedor);
        const xml::EvtRetPF &e = carregar(c.fornecedor);
        const xml::IdeBenef4010 &b = e.ideEstab.ideBenef;
        EXPECT_EQ(e.ideEstab.nrInscEstab, QStringLiteral("12345678000195"));
        EXPECT_EQ(b.cpfBenef, c.cpf);
        EXPECT_EQ(b.nmBenef, c.nome);
        // Both cases expect ideEvtAdic set to "1".
        EXPECT_EQ(b.ideEvtAdic, QStringLiteral("1"));
        ASSERT_EQ(b.idePgto.Count(), 1);
        EXPECT_EQ(b.idePgto[0].natRend, c.natureza);
        ASSERT_EQ(b.idePgto[0].infoPgto.Count(), 1);
        const xml::InfoPgto4010Item &p = b.idePgto[0].infoPgto[0];
        EXPECT_EQ(p.paisResidExt, c.pais);
        EXPECT_EQ(p.indDecTerc, c.indDecTerc);
        EXPECT_EQ(p.compFP.isValid(), c.compFP);
        // Where compFP is expected, it must equal the payment's dtFG. That gives the month 2024-01
        // checked in the XML.
        EXPECT_EQ(p.compFP, c.compFP ? p.dtFG : QDate());
        EXPECT_EQ(p.vlrRendBruto, reais(c.bruto));
        EXPECT_EQ(p.vlrIR, reais(c.ir));
        // No closing date is sent for natures 10001 and 10002.
        EXPECT_FALSE(p.dtEscrCont.isValid());
        const QString x = assinar();
        EXPECT_TRUE(x.contains(QStringLiteral("<compFP>2024-01</compFP>")));
        // paisResidExt appears in the XML only for the beneficiary resident abroad.
        EXPECT_EQ(x.contains(QStringLiteral("<paisResidExt>249</paisResidExt>")), !c.pais.isEmpty());
    }

    // Nature 12052 sends the accounting date; no competence outside group 10.
    db().execute(QStringLiteral("update pelix_fis.reinf_4010 set codigo_natureza_rendimento = 12052,"
                                " data_encerramento = :d where codigo_fornecedor = 202"),
                 {{QStringLiteral("d"), QDate(2024, 1, 31)}});
    // This reloads the landlord after switching to nature 12052 and setting data_encerramento to
    // 31 January.
    const xml::EvtRetPF &e = carregar(D::kFornecedorLocador);
    const xml::IdePgto4010Item &pg = e.ideEstab.ideBenef.idePgto[0];
    EXPECT_EQ(pg.natRend, QStringLiteral("12052"));
    // Nature 12052 must also fill the payment's observation.
    EXPECT_FALSE(pg.observ.isEmpty());
    EXPECT_EQ(pg.infoPgto[0].dtEscrCont, QDate(2024, 1, 31));
    // Nature 12052 is outside group 10, so compFP stays invalid even though the payment date is
    // set.
    EXPECT_FALSE(pg.infoPgto[0].compFP.isValid());
    EXPECT_TRUE(assinar().contains(QStringLiteral("<dtEscrCont>2024-01-31</dtEscrCont>")));
}

// The branch invoices from inserirNota, 1000.00 each, come on top of the seed's head-office
// payments. Each beneficiary must then have two events, one per establishment. A single event that
// still holds rows of both establishments is refused.
TEST_P(MapeamentoTest, R4010AndR4020OneEventPerBeneficiaryAndEstablishment)
{
    // The self-employed and the consultancy also billed the branch: the layout names one
    // establishment per event, so each gets one event per establishment.
    inserirNota(9001, D::kFilial, D::kFornecedorAutonomo, 9, 1);
    inserirNota(9002, D::kFilial, D::kFornecedorConsultoria, 9, 1);
    TEvento4010 e4010(db(), ap);
    e4010.ApurarEvento();
    TEvento4020 e4020(db(), ap);
    e4020.ApurarEvento();

    const QString matriz = QStringLiteral("12345678000195"), filial = makeCnpj(QStringLiteral("123456780002"));
    const struct {
        const char *tipo;
        qint64 fornecedor;
        const char *brutoMatriz;
    } casos[] = {{"4010", D::kFornecedorAutonomo, "3000.00"}, {"4020", D::kFornecedorConsultoria, "20000.00"}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.tipo);
        // The rows are ordered by company code, so index 0 is expected to be the head office and
        // index 1 the branch. The check of estab below relies on that order.
        const std::vector<Registro> linhas = lerRegistros(db(), QStringLiteral("select distinct id_reinf_evento, codigo_empresa from pelix_fis.reinf_%1"
                                                       " where id_reinf_apuracao = :ap and codigo_fornecedor = :f"
                                                       " order by codigo_empresa")
                                                              .arg(QLatin1String(c.tipo)),
                                                          {{QStringLiteral("ap"), ap}, {QStringLiteral("f"), c.fornecedor}});
        // Exactly two distinct (event, company) pairs are expected: one per establishment.
        ASSERT_EQ(linhas.size(), 2u);
        const auto evento = [&](size_t i) { return linhas[i].field(QStringLiteral("id_reinf_evento")).asInt64(); };
        // Different event ids prove that apuração split the supplier's rows by establishment.
        ASSERT_NE(evento(0), evento(1));
        for (size_t i = 0; i < 2; ++i) {
            // Each load starts from an empty collection, so index [0] below is the event just
            // loaded.
            limpar();
            QString estab;
            Money bruto;
            if (QLatin1String(c.tipo) == QLatin1String("4010")) {
                e4010.carregarDados(c.fornecedor, evento(i));
                const xml::EvtRetPF &e = col().R4010[0].evtRetPF;
                estab = e.ideEstab.nrInscEstab;
                ASSERT_EQ(e.ideEstab.ideBenef.idePgto.Count(), 1);
                bruto = e.ideEstab.ideBenef.idePgto[0].infoPgto[0].vlrRendBruto;
            } else {
                e4020.carregarDados(c.fornecedor, evento(i));
                const xml::EvtRetPJ &e = col().R4020[0].evtRetPJ;
                estab = e.ideEstab.nrInscEstab;
                ASSERT_EQ(e.ideEstab.ideBenef.idePgto.Count(), 1);
                bruto = e.ideEstab.ideBenef.idePgto[0].infoPgto[0].vlrBruto;
            }
            EXPECT_EQ(estab, i == 0 ? matriz : filial);
            // The head office carries the seed's amount, and the branch carries only the 1000.00
            // invoice inserted above.
            EXPECT_EQ(bruto, reais(i == 0 ? c.brutoMatriz : "1000.00"));
            assinar();
        }
    }

    // Rows still joined in one event (linked before the split) are refused, not sent mixed.
    db().execute(QStringLiteral("update pelix_fis.reinf_4010 set id_reinf_evento = (select min(x.id_reinf_evento)"
                                " from pelix_fis.reinf_4010 x where x.codigo_fornecedor = :f) where codigo_fornecedor = :f"),
                 {{QStringLiteral("f"), D::kFornecedorAutonomo}});
    // This is the single event id that all of the self-employed supplier's rows now share after
    // the update above.
    const qint64 junto = db().scalar(QStringLiteral("select min(id_reinf_evento) from pelix_fis.reinf_4010 where codigo_fornecedor = :f"),
                                     {{QStringLiteral("f"), D::kFornecedorAutonomo}})
                             .toLongLong();
    limpar();
    try {
        // The loaded rows name two establishments, so the load must throw a message mentioning "2
        // estabelecimentos".
        e4010.carregarDados(D::kFornecedorAutonomo, junto);
        ADD_FAILURE() << "evento com dois estabelecimentos carregado";
    } catch (const Error &err) {
        EXPECT_TRUE(err.message().contains(QStringLiteral("2 estabelecimentos"))) << err.message().toStdString();
    }
    // The refusal happens before anything is added, so the collection stays empty.
    EXPECT_EQ(col().R4010.Count(), 0);
}

// Each invoice gets one database row per tax line, yet each loaded event must still show it once,
// at its own value. Three invoices per supplier carry one, two and three tax lines, which would
// multiply gross values if rows were summed per tax line.
TEST_P(MapeamentoTest, WithholdingLinesOfAnInvoiceDoNotMultiplyItsValues)
{
    // Invoices of 1000.00 with one, two and three withholding lines (IRRF 15%, CSLL 1%, COFINS
    // 3%), each on its own day: an individual's (R-4010), a legal entity's (R-4020) and a service
    // invoice with one 11% item (R-2010).
    for (int n = 1; n <= 3; ++n) {
        // Days 26, 27 and 28 keep the three invoices apart by dtFG. The invoice number 9100 + n
        // keeps them apart by numDocto.
        inserirNota(9100 + n, D::kMatriz, D::kFornecedorAutonomo, 25 + n, n);
        inserirNota(9200 + n, D::kFilial, D::kFornecedorTecnologia, 25 + n, n);
        inserirNota(9300 + n, D::kMatriz, D::kFornecedorLimpeza, 25 + n, n, true);
    }
    TEvento4010 e4010(db(), ap);
    e4010.ApurarEvento();
    TEvento4020 e4020(db(), ap);
    e4020.ApurarEvento();
    TEvento2010 e2010(db(), ap);
    e2010.apurarEvento();
    // max(id_reinf_evento) picks a single event when a supplier has rows in more than one.
    const auto eventoDe = [&](const char *tabela, qint64 fornecedor) {
        return db().scalar(QStringLiteral("select max(id_reinf_evento) from pelix_fis.%1 where id_reinf_apuracao = :ap"
                                          " and codigo_fornecedor = :f")
                               .arg(QLatin1String(tabela)),
                           {{QStringLiteral("ap"), ap}, {QStringLiteral("f"), fornecedor}})
            .toLongLong();
    };
    // Invoice 9103 has three tax lines, and apuração stores one R-4010 row for each.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from pelix_fis.reinf_4010 where sequencial_nota_entrada = 9103"))
                  .toLongLong(),
              3)
        << "one row per withholding line";

    // Each invoice is found by its day (R-4010, R-4020) or number (R-2010): exactly one entry.
    const auto dia = [](int n) { return QDate(2024, 1, 25 + n); };

    // Without a match on dtFG, an invoice would be counted zero times. If its tax rows were not
    // merged, it would be counted several times.
    limpar();
    e4010.carregarDados(D::kFornecedorAutonomo, eventoDe("reinf_4010", D::kFornecedorAutonomo));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        int achados = 0;
        // Payments are found by day. The seed's other payments for this supplier fall on other
        // days and are skipped.
        for (const xml::InfoPgto4010Item &p : col().R4010[0].evtRetPF.ideEstab.ideBenef.idePgto[0].infoPgto) {
            if (p.dtFG != dia(n))
                continue;
            ++achados;
            EXPECT_EQ(p.vlrRendBruto, reais("1000.00"));
            EXPECT_EQ(p.vlrRendTrib, reais("1000.00"));
            EXPECT_EQ(p.vlrIR, reais("150.00"));
        }
        EXPECT_EQ(achados, 1) << "R-4010";
    }
    // One 150.00 IR per invoice, three in all, rather than one for each tax row.
    EXPECT_EQ(assinar().count(QStringLiteral("<vlrIR>150,00</vlrIR>")), 3);

    limpar();
    e4020.carregarDados(D::kFornecedorTecnologia, eventoDe("reinf_4020", D::kFornecedorTecnologia));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        int achados = 0;
        for (const xml::InfoPgto4020Item &p : col().R4020[0].evtRetPJ.ideEstab.ideBenef.idePgto[0].infoPgto) {
            if (p.dtFG != dia(n))
                continue;
            ++achados;
            EXPECT_EQ(p.vlrBruto, reais("1000.00"));
            EXPECT_EQ(p.retencoes.vlrBaseIR, reais("1000.00"));
            EXPECT_EQ(p.retencoes.vlrIR, reais("150.00"));
            // CSLL appears only when the invoice has at least two lines, and COFINS only when it
            // has all three. Missing taxes stay at 0.00, not absent.
            EXPECT_EQ(p.retencoes.vlrCSLL, reais(n >= 2 ? "10.00" : "0.00"));
            EXPECT_EQ(p.retencoes.vlrCofins, reais(n >= 3 ? "30.00" : "0.00"));
        }
        EXPECT_EQ(achados, 1) << "R-4020";
    }
    // Three invoices of 1000.00 give exactly three vlrBruto elements, so no tax row produced an
    // extra payment.
    EXPECT_EQ(assinar().count(QStringLiteral("<vlrBruto>1000,00</vlrBruto>")), 3);

    limpar();
    e2010.carregarDados(D::kFornecedorLimpeza, ap, D::kMatriz);
    const xml::IdePrestServ &ps = col().R2010[0].evtServTom.infoServTom.ideEstabObra.idePrestServ;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        int achados = 0;
        // Invoices are matched by number 9300 + n, the document number inserirNota gave them.
        for (const xml::NfsItem &nf : ps.nfs) {
            if (nf.numDocto != QString::number(9300 + n))
                continue;
            ++achados;
            EXPECT_EQ(nf.vlrBruto, reais("1000.00"));
            ASSERT_EQ(nf.infoTpServ.Count(), 1);
            EXPECT_EQ(nf.infoTpServ[0].vlrBaseRet, reais("1000.00"));
            // The retention is 11% of 1000.00, taken once per invoice regardless of how many tax
            // lines the invoice has.
            EXPECT_EQ(nf.infoTpServ[0].vlrRetencao, reais("110.00"));
        }
        EXPECT_EQ(achados, 1) << "R-2010";
    }
    // The event totals are the sums of their invoices, each counted once.
    Money brutos, bases;
    // The sums run over every invoice in the event, seed ones included, so the totals must match
    // the per-invoice values with nothing counted twice.
    for (const xml::NfsItem &nf : ps.nfs) {
        brutos += nf.vlrBruto;
        bases += nf.infoTpServ[0].vlrBaseRet;
    }
    EXPECT_EQ(ps.vlrTotalBruto, brutos);
    EXPECT_EQ(ps.vlrTotalBaseRet, bases);
    assinar();
}

// Each supplier's event holds one payment per invoice. Its retentions come in ten values of five
// base/value pairs, and isenImun is left as tiiNenhum so that no exemption element is written.
TEST_P(MapeamentoTest, R4020OnePaymentPerInvoiceWithItsWithholdingsAndNoExemptionElement)
{
    TEvento4020 ev(db(), ap);
    ev.ApurarEvento();
    const struct {
        qint64 fornecedor;
        QString estab, cnpj;
        const char *bruto;
        // The ten values are read in pairs, base then value, in this order: IR, aggregated, CSLL,
        // COFINS and PP. This matches the order of `obtidos`.
        const char *valores[10];
    } casos[] = {
        {D::kFornecedorConsultoria, QStringLiteral("12345678000195"), makeCnpj(QStringLiteral("334445550001")), "20000.00",
         {"20000.00", "300.00", "20000.00", "930.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"}},
        {D::kFornecedorTecnologia, makeCnpj(QStringLiteral("123456780002")), makeCnpj(QStringLiteral("445556660001")),
         "15000.00", {"15000.00", "225.00", "0.00", "0.00", "15000.00", "150.00", "15000.00", "450.00", "15000.00", "97.50"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.fornecedor);
        // max(id_reinf_evento) picks the supplier's event in this assessment. Each supplier here
        // has rows in only one establishment.
        const qint64 evento = db().scalar(QStringLiteral("select max(id_reinf_evento) from pelix_fis.reinf_4020"
                                                         " where id_reinf_apuracao = :ap and codigo_fornecedor = :f"),
                                          {{QStringLiteral("ap"), ap}, {QStringLiteral("f"), c.fornecedor}})
                                  .toLongLong();
        limpar();
        ev.carregarDados(c.fornecedor, evento);
        const xml::EvtRetPJ &e = col().R4020[0].evtRetPJ;
        EXPECT_EQ(e.ideEstab.nrInscEstab, c.estab);
        EXPECT_EQ(e.ideEstab.ideBenef.cnpjBenef, c.cnpj);
        EXPECT_EQ(e.ideEstab.ideBenef.isenImun, xml::tiiNenhum);
        ASSERT_EQ(e.ideEstab.ideBenef.idePgto.Count(), 1);
        // The invoice's rows per tax type make one payment: its gross value once.
        ASSERT_EQ(e.ideEstab.ideBenef.idePgto[0].infoPgto.Count(), 1);
        const xml::InfoPgto4020Item &p = e.ideEstab.ideBenef.idePgto[0].infoPgto[0];
        EXPECT_EQ(p.vlrBruto, reais(c.bruto));
        EXPECT_EQ(p.indJud, QStringLiteral("N"));
        const xml::Retencoes4020 &r = p.retencoes;
        // The array order must stay aligned with `valores` above, because the loop compares them
        // index by index.
        const Money obtidos[] = {r.vlrBaseIR, r.vlrIR, r.vlrBaseAgreg, r.vlrAgreg, r.vlrBaseCSLL,
                                 r.vlrCSLL, r.vlrBaseCofins, r.vlrCofins, r.vlrBasePP, r.vlrPP};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(obtidos[i], reais(c.valores[i])) << "par " << i;
        const QString x = assinar();
        EXPECT_FALSE(x.contains(QStringLiteral("isenImun")));
        EXPECT_TRUE(x.contains(QStringLiteral("<indJud>N</indJud>")));
        // A single infoPgto element confirms that the invoice's rows for each tax type were merged
        // into one payment.
        EXPECT_EQ(x.count(QStringLiteral("<infoPgto>")), 1);
    }
}

// Rows with the same nature and day merge into one payment. On 5 January, 650.00 + 65.00 gives a
// net of 715.00, 1000.00 + 100.00 gives a base of 1100.00, and 350.00 + 35.00 gives an IR of
// 385.00. Up to three natures fit in one event, and a fourth makes the load fail.
TEST_P(MapeamentoTest, R4040GroupsByNatureAndDayAndRefusesAFourthNature)
{
    inserir4040(19001, QDate(2024, 1, 5), "650.00", "1000.00", "350.00", QStringLiteral("PAGAMENTO A"));
    inserir4040(19001, QDate(2024, 1, 5), "65.00", "100.00", "35.00", QStringLiteral("PAGAMENTO B"));
    inserir4040(19001, QDate(2024, 1, 20), "130.00", "200.00", "70.00", QStringLiteral("PAGAMENTO C"));
    inserir4040(19009, QDate(2024, 1, 10), "325.00", "500.00", "175.00", QStringLiteral("PAGAMENTO D"));
    TEvento4040 ev(db(), ap);
    ev.ApurarEvento();
    // All R-4040 rows of the head office end up in a single event.
    const std::vector<qint64> ids = eventos(QStringLiteral("R4040"));
    ASSERT_EQ(ids.size(), 1u);
    ev.carregarDados(D::kMatriz, ids[0]);
    const xml::IdeEstab4040 &e = col().R4040[0].evtBenefNId.ideEstab;
    EXPECT_EQ(e.ideEvtAdic, QStringLiteral("1"));
    ASSERT_EQ(e.ideNat.Count(), 2);
    EXPECT_EQ(e.ideNat[0].natRend, QStringLiteral("19001"));
    // Nature 19001 keeps two payments, 5 January and 20 January, because the merge is by day.
    ASSERT_EQ(e.ideNat[0].infoPgto.Count(), 2);
    const xml::InfoPgto4040Item &dia5 = e.ideNat[0].infoPgto[0];
    EXPECT_EQ(dia5.dtFG, QDate(2024, 1, 5));
    EXPECT_EQ(dia5.vlrLiq, reais("715.00"));
    EXPECT_EQ(dia5.vlrBaseIR, reais("1100.00"));
    EXPECT_EQ(dia5.vlrIR, reais("385.00"));
    // The merged descriptions are joined with "; " in insertion order.
    EXPECT_EQ(dia5.descr, QStringLiteral("PAGAMENTO A; PAGAMENTO B"));
    EXPECT_EQ(e.ideNat[0].infoPgto[1].vlrBaseIR, reais("200.00"));
    EXPECT_EQ(e.ideNat[1].natRend, QStringLiteral("19009"));
    const QString x = assinar();
    EXPECT_EQ(x.count(QStringLiteral("<ideNat>")), 2);
    // Two natures and three payments: two under 19001 and one under 19009.
    EXPECT_EQ(x.count(QStringLiteral("<infoPgto>")), 3);

    // Three natures still fit; a fourth is refused naming all of them.
    inserir4040(12052, QDate(2024, 1, 11), "65.00", "100.00", "35.00", QStringLiteral("PAGAMENTO E"));
    // Apuração runs again so the new row joins the existing event, which is then reloaded by the
    // same id.
    ev.ApurarEvento();
    limpar();
    ev.carregarDados(D::kMatriz, ids[0]);
    EXPECT_EQ(col().R4040[0].evtBenefNId.ideEstab.ideNat.Count(), 3);
    inserir4040(13002, QDate(2024, 1, 12), "65.00", "100.00", "35.00", QStringLiteral("PAGAMENTO F"));
    // A fourth nature, 13002, is added to the same event, so its next load must fail.
    ev.ApurarEvento();
    limpar();
    try {
        ev.carregarDados(D::kMatriz, ids[0]);
        ADD_FAILURE() << "quarta natureza aceita";
    } catch (const Error &err) {
        // The error lists all four natures and the limit of three.
        for (const char *n : {"19001", "19009", "12052", "13002"})
            EXPECT_TRUE(err.message().contains(QLatin1String(n))) << err.message().toStdString();
        EXPECT_TRUE(err.message().contains(QStringLiteral("no máximo 3")));
    }
    // Nothing is added to the collection when the load is refused.
    EXPECT_EQ(col().R4040.Count(), 0);
}

// The two receipts from the paying source share nature 20001, so they form a single ideRend
// holding two infoRec entries in date order.
TEST_P(MapeamentoTest, R4080OneIncomeEntryPerNatureWithItsReceipts)
{
    inserir4080(D::kFontePagadora, 20001, QDate(2024, 1, 8), "10000.00", "10000.00", "150.00", QStringLiteral("APLICACAO X"));
    // The second receipt has no observation. Only the first one's text is checked below.
    inserir4080(D::kFontePagadora, 20001, QDate(2024, 1, 22), "5000.00", "5000.00", "75.00", QString());
    TEvento4080 ev(db(), ap);
    ev.ApurarEvento();
    const std::vector<qint64> ids = eventos(QStringLiteral("R4080"));
    ASSERT_EQ(ids.size(), 1u);
    ev.carregarDados(D::kFontePagadora, ids[0]);
    const xml::IdeEstab4080 &e = col().R4080[0].evtRetRec.ideEstab;
    EXPECT_EQ(e.nrInscEstab, QStringLiteral("12345678000195"));
    EXPECT_EQ(e.ideFont.cnpjFont, makeCnpj(QStringLiteral("607014120001")));
    // One income entry per nature, even though the receipts fall on different days.
    ASSERT_EQ(e.ideFont.ideRend.Count(), 1);
    EXPECT_EQ(e.ideFont.ideRend[0].natRend, QStringLiteral("20001"));
    ASSERT_EQ(e.ideFont.ideRend[0].infoRec.Count(), 2);
    EXPECT_EQ(e.ideFont.ideRend[0].infoRec[0].vlrIR, reais("150.00"));
    EXPECT_EQ(e.ideFont.ideRend[0].infoRec[0].observ, QStringLiteral("APLICACAO X"));
    EXPECT_EQ(e.ideFont.ideRend[0].infoRec[1].dtFG, QDate(2024, 1, 22));
    const QString x = assinar();
    EXPECT_EQ(x.count(QStringLiteral("<ideRend>")), 1);
    EXPECT_EQ(x.count(QStringLiteral("<infoRec>")), 2);
}

// TEST_P cases run only once instantiated. This line supplies the parameters every case above runs
// with.
REINF_INSTANTIATE_BACKENDS(MapeamentoTest);

} // namespace
} // namespace reinf::engine::test
