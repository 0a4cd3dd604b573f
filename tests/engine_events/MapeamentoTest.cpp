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

class MapeamentoTest : public EventosTest {
protected:
    void SetUp() override
    {
        EventosTest::SetUp();
        sandbox();
    }
    xml::ReinfEventosColecoes &col() { return transmissor().Eventos().ReinfEventos; }
    void limpar() { transmissor().limparTransmissor(); }
};

TEST_P(MapeamentoTest, R2010OneEventPerSupplierAndBranchWithItsInvoicesAndProcesses)
{
    TEvento2010 ev(db(), ap);
    ev.apurarEvento();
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
    for (const auto &c : casos) {
        SCOPED_TRACE(c.estab.toStdString() + " " + c.prestador.toStdString());
        limpar();
        ev.carregarDados(c.fornecedor, ap, c.empresa);
        ASSERT_EQ(col().R2010.Count(), 1);
        const xml::EvtServTom &e = col().R2010[0].evtServTom;
        EXPECT_EQ(e.ideEvento.perApur, QStringLiteral("2024-01"));
        EXPECT_EQ(e.ideEvento.indRetif, xml::trOriginal);
        EXPECT_EQ(e.ideContri.nrInsc, matriz);
        EXPECT_EQ(e.infoServTom.ideEstabObra.nrInscEstab, c.estab);
        const xml::IdePrestServ &p = e.infoServTom.ideEstabObra.idePrestServ;
        EXPECT_EQ(p.cnpjPrestador, c.prestador);
        EXPECT_EQ(p.vlrTotalBruto, reais(c.bruto));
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
        const QString x = assinar();
        EXPECT_TRUE(x.contains(QStringLiteral("<nrInscEstab>%1</nrInscEstab>").arg(c.estab)));
        EXPECT_TRUE(x.contains(QStringLiteral("<vlrTotalRetPrinc>%1</vlrTotalRetPrinc>").arg(reais(c.retPrinc).toLayoutString())));
        EXPECT_TRUE(x.contains(QStringLiteral("<nrInsc>12345678</nrInsc>")));
    }
}

TEST_P(MapeamentoTest, R2050SuspendedTotalsLeaveOutIndicator92WhileTheProcessListKeepsIt)
{
    const qint64 linha2050 = inserir2050();
    TEvento2050 ev(db(), ap);
    ev.apurarEvento();
    ASSERT_NE(eventoDaLinha(QStringLiteral("REINF_2050"), linha2050), 0);
    ev.carregarDados(linha2050);
    ASSERT_EQ(col().R2050.Count(), 1);
    const xml::IdeEstab2050 &e = col().R2050[0].evtComProd.infoComProd.ideEstab;
    EXPECT_EQ(e.nrInscEstab, QStringLiteral("12345678000195"));
    EXPECT_EQ(e.vlrRecBrutaTotal, reais("1200.00"));
    EXPECT_EQ(e.vlrCPApur, reais("24.00"));
    EXPECT_EQ(e.vlrRatApur, reais("1.20"));
    EXPECT_EQ(e.vlrSenarApur, reais("2.40"));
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
    EXPECT_EQ(e.tipoCom[1].infoProc.Count(), 0);
    const QString x = assinar();
    EXPECT_TRUE(x.contains(QStringLiteral("<vlrCPSuspTotal>5,00</vlrCPSuspTotal>")));
    EXPECT_TRUE(x.contains(QStringLiteral("<indCom>9</indCom>")));

    // A code the layout does not know is refused before anything is built.
    db().execute(QStringLiteral("update pelix_fis.reinf_2050_comercializacao set indicativo_comercializacao = 5"
                                " where id_reinf_2050 = :id and indicativo_comercializacao = 9"),
                 {{QStringLiteral("id"), linha2050}});
    limpar();
    try {
        ev.carregarDados(linha2050);
        ADD_FAILURE() << "indicativo 5 aceito";
    } catch (const Error &err) {
        EXPECT_TRUE(err.message().contains(QStringLiteral("Indicativo de comercialização 5"))) << err.message().toStdString();
    }
}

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
        const qint64 id = db().scalar(QStringLiteral("select id_reinf_2055 from pelix_fis.reinf_2055"
                                                     " where id_reinf_apuracao = :ap and codigo_empresa = :e"),
                                      {{QStringLiteral("ap"), ap}, {QStringLiteral("e"), c.empresa}})
                              .toLongLong();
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
        EXPECT_EQ(x.contains(QStringLiteral("<indOpcCP>")), !c.indOpcCP.isEmpty());
    }

    // A number that is neither a CPF nor a CNPJ is refused before anything is built.
    db().execute(QStringLiteral("update pelix_fis.reinf_2055 set numero_inscricao = '123' where codigo_empresa = :e"),
                 {{QStringLiteral("e"), D::kMatriz}});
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
    EXPECT_EQ(e.vlrCPRBSuspTotal, reais("10.00"));
    ASSERT_EQ(e.tipoCod.Count(), 1);
    const xml::TipoCodItem &t = e.tipoCod[0];
    EXPECT_EQ(t.codAtivEcon, QStringLiteral("62015010"));
    EXPECT_EQ(t.vlrExcRecBruta, reais("100.00"));
    EXPECT_EQ(t.vlrAdicRecBruta, reais("30.00"));
    EXPECT_EQ(t.vlrBcCPRB, reais("930.00"));
    ASSERT_EQ(t.tipoAjuste.Count(), 2);
    EXPECT_EQ(t.tipoAjuste[0].tpAjuste, xml::taReducao);
    EXPECT_EQ(t.tipoAjuste[0].codAjuste, xml::ca06);
    EXPECT_EQ(t.tipoAjuste[1].tpAjuste, xml::taAcrescimo);
    EXPECT_EQ(t.tipoAjuste[1].codAjuste, xml::ca03);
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
    EXPECT_EQ(col().R2060[0].evtCPRB.infoCPRB.ideEstab.tpInscEstab, xml::tiCNO);
    EXPECT_EQ(col().R2060[0].evtCPRB.infoCPRB.ideEstab.nrInscEstab, QStringLiteral("512345678901"));
    const QString cno = assinar();
    EXPECT_TRUE(cno.contains(QStringLiteral("<tpInscEstab>4</tpInscEstab>")));
    EXPECT_TRUE(cno.contains(QStringLiteral("<nrInscEstab>512345678901</nrInscEstab>")));
}

TEST_P(MapeamentoTest, R4010AbroadThirteenthSalaryAndClosingDate)
{
    TEvento4010 ev(db(), ap);
    ev.ApurarEvento();
    // The user's completions: the self-employed lives abroad without a CPF; the landlord's
    // payment is moved to a thirteenth-salary nature.
    db().execute(QStringLiteral("update pelix_ven.entidade set uf = 'EX', id_pais = 7, cpf_cnpj = null where id_entidade = 201"));
    db().execute(QStringLiteral("update pelix_fis.reinf_4010 set codigo_natureza_rendimento = 10001 where codigo_fornecedor = 202"));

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
        EXPECT_EQ(b.ideEvtAdic, QStringLiteral("1"));
        ASSERT_EQ(b.idePgto.Count(), 1);
        EXPECT_EQ(b.idePgto[0].natRend, c.natureza);
        ASSERT_EQ(b.idePgto[0].infoPgto.Count(), 1);
        const xml::InfoPgto4010Item &p = b.idePgto[0].infoPgto[0];
        EXPECT_EQ(p.paisResidExt, c.pais);
        EXPECT_EQ(p.indDecTerc, c.indDecTerc);
        EXPECT_EQ(p.compFP.isValid(), c.compFP);
        EXPECT_EQ(p.compFP, c.compFP ? p.dtFG : QDate());
        EXPECT_EQ(p.vlrRendBruto, reais(c.bruto));
        EXPECT_EQ(p.vlrIR, reais(c.ir));
        EXPECT_FALSE(p.dtEscrCont.isValid());
        const QString x = assinar();
        EXPECT_TRUE(x.contains(QStringLiteral("<compFP>2024-01</compFP>")));
        EXPECT_EQ(x.contains(QStringLiteral("<paisResidExt>249</paisResidExt>")), !c.pais.isEmpty());
    }

    // Nature 12052 sends the accounting date; no competence outside group 10.
    db().execute(QStringLiteral("update pelix_fis.reinf_4010 set codigo_natureza_rendimento = 12052,"
                                " data_encerramento = :d where codigo_fornecedor = 202"),
                 {{QStringLiteral("d"), QDate(2024, 1, 31)}});
    const xml::EvtRetPF &e = carregar(D::kFornecedorLocador);
    const xml::IdePgto4010Item &pg = e.ideEstab.ideBenef.idePgto[0];
    EXPECT_EQ(pg.natRend, QStringLiteral("12052"));
    EXPECT_FALSE(pg.observ.isEmpty());
    EXPECT_EQ(pg.infoPgto[0].dtEscrCont, QDate(2024, 1, 31));
    EXPECT_FALSE(pg.infoPgto[0].compFP.isValid());
    EXPECT_TRUE(assinar().contains(QStringLiteral("<dtEscrCont>2024-01-31</dtEscrCont>")));
}

TEST_P(MapeamentoTest, R4010RefusesAnEventThatJoinsTwoEstablishments)
{
    // The self-employed also billed the branch: the package makes one event per supplier, the
    // layout one establishment per event.
    db().execute(QStringLiteral("insert into pelix_mat.nota_entrada (sequencial_nota_entrada, codigo_empresa, codigo_fornecedor,"
                                " especie, serie, nota_entrada, data_emissao, data_entrada, valor_total,"
                                " sequencial_categoria_entrada) values (9001, :filial, :f, 'RPA', '1', 9001, :d, :d, :v, 1)"),
                 {{QStringLiteral("filial"), D::kFilial}, {QStringLiteral("f"), D::kFornecedorAutonomo},
                  {QStringLiteral("d"), QDate(2024, 1, 9)}, {QStringLiteral("v"), reais("1000.00").toDecimalString()}});
    db().execute(QStringLiteral("insert into pelix_mat.tributacao_entrada (sequencial_nota_entrada, codigo_tipo_imposto,"
                                " base_calculo, aliquota, imposto_creditado) values (9001, 1, :b, 15, :i)"),
                 {{QStringLiteral("b"), reais("1000.00").toDecimalString()}, {QStringLiteral("i"), reais("150.00").toDecimalString()}});
    TEvento4010 ev(db(), ap);
    ev.ApurarEvento();
    const qint64 evento = db().scalar(QStringLiteral("select max(id_reinf_evento) from pelix_fis.reinf_4010"
                                                     " where id_reinf_apuracao = :ap and codigo_fornecedor = :f"),
                                      {{QStringLiteral("ap"), ap}, {QStringLiteral("f"), D::kFornecedorAutonomo}})
                              .toLongLong();
    try {
        ev.carregarDados(D::kFornecedorAutonomo, evento);
        ADD_FAILURE() << "evento com dois estabelecimentos carregado";
    } catch (const Error &err) {
        EXPECT_TRUE(err.message().contains(QStringLiteral("2 estabelecimentos"))) << err.message().toStdString();
    }
    EXPECT_EQ(col().R4010.Count(), 0);
}

TEST_P(MapeamentoTest, R4020OnePaymentPerInvoiceWithItsWithholdingsAndNoExemptionElement)
{
    TEvento4020 ev(db(), ap);
    ev.ApurarEvento();
    const struct {
        qint64 fornecedor;
        QString estab, cnpj;
        const char *bruto;
        const char *valores[10];
    } casos[] = {
        {D::kFornecedorConsultoria, QStringLiteral("12345678000195"), makeCnpj(QStringLiteral("334445550001")), "20000.00",
         {"20000.00", "300.00", "20000.00", "930.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"}},
        {D::kFornecedorTecnologia, makeCnpj(QStringLiteral("123456780002")), makeCnpj(QStringLiteral("445556660001")),
         "15000.00", {"15000.00", "225.00", "0.00", "0.00", "15000.00", "150.00", "15000.00", "450.00", "15000.00", "97.50"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.fornecedor);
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
        const Money obtidos[] = {r.vlrBaseIR, r.vlrIR, r.vlrBaseAgreg, r.vlrAgreg, r.vlrBaseCSLL,
                                 r.vlrCSLL, r.vlrBaseCofins, r.vlrCofins, r.vlrBasePP, r.vlrPP};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(obtidos[i], reais(c.valores[i])) << "par " << i;
        const QString x = assinar();
        EXPECT_FALSE(x.contains(QStringLiteral("isenImun")));
        EXPECT_TRUE(x.contains(QStringLiteral("<indJud>N</indJud>")));
        EXPECT_EQ(x.count(QStringLiteral("<infoPgto>")), 1);
    }
}

TEST_P(MapeamentoTest, R4040GroupsByNatureAndDayAndRefusesAFourthNature)
{
    inserir4040(19001, QDate(2024, 1, 5), "650.00", "1000.00", "350.00", QStringLiteral("PAGAMENTO A"));
    inserir4040(19001, QDate(2024, 1, 5), "65.00", "100.00", "35.00", QStringLiteral("PAGAMENTO B"));
    inserir4040(19001, QDate(2024, 1, 20), "130.00", "200.00", "70.00", QStringLiteral("PAGAMENTO C"));
    inserir4040(19009, QDate(2024, 1, 10), "325.00", "500.00", "175.00", QStringLiteral("PAGAMENTO D"));
    TEvento4040 ev(db(), ap);
    ev.ApurarEvento();
    const std::vector<qint64> ids = eventos(QStringLiteral("R4040"));
    ASSERT_EQ(ids.size(), 1u);
    ev.carregarDados(D::kMatriz, ids[0]);
    const xml::IdeEstab4040 &e = col().R4040[0].evtBenefNId.ideEstab;
    EXPECT_EQ(e.ideEvtAdic, QStringLiteral("1"));
    ASSERT_EQ(e.ideNat.Count(), 2);
    EXPECT_EQ(e.ideNat[0].natRend, QStringLiteral("19001"));
    ASSERT_EQ(e.ideNat[0].infoPgto.Count(), 2);
    const xml::InfoPgto4040Item &dia5 = e.ideNat[0].infoPgto[0];
    EXPECT_EQ(dia5.dtFG, QDate(2024, 1, 5));
    EXPECT_EQ(dia5.vlrLiq, reais("715.00"));
    EXPECT_EQ(dia5.vlrBaseIR, reais("1100.00"));
    EXPECT_EQ(dia5.vlrIR, reais("385.00"));
    EXPECT_EQ(dia5.descr, QStringLiteral("PAGAMENTO A; PAGAMENTO B"));
    EXPECT_EQ(e.ideNat[0].infoPgto[1].vlrBaseIR, reais("200.00"));
    EXPECT_EQ(e.ideNat[1].natRend, QStringLiteral("19009"));
    const QString x = assinar();
    EXPECT_EQ(x.count(QStringLiteral("<ideNat>")), 2);
    EXPECT_EQ(x.count(QStringLiteral("<infoPgto>")), 3);

    // Three natures still fit; a fourth is refused naming all of them.
    inserir4040(12052, QDate(2024, 1, 11), "65.00", "100.00", "35.00", QStringLiteral("PAGAMENTO E"));
    ev.ApurarEvento();
    limpar();
    ev.carregarDados(D::kMatriz, ids[0]);
    EXPECT_EQ(col().R4040[0].evtBenefNId.ideEstab.ideNat.Count(), 3);
    inserir4040(13002, QDate(2024, 1, 12), "65.00", "100.00", "35.00", QStringLiteral("PAGAMENTO F"));
    ev.ApurarEvento();
    limpar();
    try {
        ev.carregarDados(D::kMatriz, ids[0]);
        ADD_FAILURE() << "quarta natureza aceita";
    } catch (const Error &err) {
        for (const char *n : {"19001", "19009", "12052", "13002"})
            EXPECT_TRUE(err.message().contains(QLatin1String(n))) << err.message().toStdString();
        EXPECT_TRUE(err.message().contains(QStringLiteral("no máximo 3")));
    }
    EXPECT_EQ(col().R4040.Count(), 0);
}

TEST_P(MapeamentoTest, R4080OneIncomeEntryPerNatureWithItsReceipts)
{
    inserir4080(D::kFontePagadora, 20001, QDate(2024, 1, 8), "10000.00", "10000.00", "150.00", QStringLiteral("APLICACAO X"));
    inserir4080(D::kFontePagadora, 20001, QDate(2024, 1, 22), "5000.00", "5000.00", "75.00", QString());
    TEvento4080 ev(db(), ap);
    ev.ApurarEvento();
    const std::vector<qint64> ids = eventos(QStringLiteral("R4080"));
    ASSERT_EQ(ids.size(), 1u);
    ev.carregarDados(D::kFontePagadora, ids[0]);
    const xml::IdeEstab4080 &e = col().R4080[0].evtRetRec.ideEstab;
    EXPECT_EQ(e.nrInscEstab, QStringLiteral("12345678000195"));
    EXPECT_EQ(e.ideFont.cnpjFont, makeCnpj(QStringLiteral("607014120001")));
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

REINF_INSTANTIATE_BACKENDS(MapeamentoTest);

} // namespace
} // namespace reinf::engine::test
