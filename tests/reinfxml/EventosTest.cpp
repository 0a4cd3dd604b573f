// Every event kind the engine sends, built from the object model: valid against its official XSD,
// signed so that the xmlsec1 command and our verifier accept it, and written per the layout's rules.
#include "platform/core/Error.h"
#include "platform/reinfxml/EventWriter.h"
#include "platform/reinfxml/Eventos.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "platform/reinfxml/Signer.h"
#include "reinfxml/Amostras.h"
#include "reinfxml/TestConfig.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace reinf;
using namespace reinf::xml;

namespace {

// The fixed clock keeps ids deterministic: every id carries 20240515103000.
const QDateTime kAgora(QDate(2024, 5, 15), QTime(10, 30, 0));

QString gravar(const QByteArray &xml)
{
    // The counter gives each call a new file name, so a file already passed to xmlsec1 is not
    // overwritten by a later call in the same run.
    static int n = 0;
    const QString path = reinf::test::tempDir() + QStringLiteral("/evento%1.xml").arg(++n);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    return path;
}

// The event part of a signed document (before ds:Signature).
QByteArray parteDoEvento(const QByteArray &xml) { return xml.left(xml.indexOf("<Signature")); }

// Parameterised on kind × completo, giving 28 runs from 14 kinds.
class TodosOsTipos : public ::testing::TestWithParam<std::tuple<TipoEvento, bool>> {};

TEST_P(TodosOsTipos, ValidSignedAndAcceptedByXmlsec1)
{
    const auto [tipo, completo] = GetParam();
    Configuracoes cfg;
    teste::configurar(cfg);
    Eventos ev;
    amostras::preencher(ev, tipo, completo, 123456);
    ASSERT_EQ(ev.Count(), 1);
    const auto &assinados = ev.AssinarEventos(cfg, kAgora);
    ASSERT_EQ(assinados.size(), 1u);
    const EventoAssinado &a = assinados[0];
    EXPECT_EQ(a.tipo, tipo);
    // The id is the same for every kind. It holds the padded root 12345678, the kAgora timestamp
    // and the last five digits of 123456.
    EXPECT_EQ(a.id, QStringLiteral("ID1000000123456782024051510300023456"));
    EXPECT_FALSE(a.xml.startsWith("<?xml"));
    EXPECT_TRUE(a.xml.startsWith("<Reinf xmlns=\"" + namespaceDe(tipo).toLatin1() + "\"><" + infoTipo(tipo).elemento +
                                 " id=\"" + a.id.toLatin1() + "\">"));
    // The stored XML has no declaration; documento() prepends it followed by a newline.
    EXPECT_TRUE(a.documento().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Reinf"));

    // Valid against the official XSD, checked again on the bytes as they leave.
    SchemaValidator v(teste::schemas());
    // Each schema error becomes its own failure, formatted with the event id.
    const auto erros = v.validar(a.documento(), tipo);
    for (const auto &e : erros)
        ADD_FAILURE() << v.formatar(e, a.id).toStdString();

    // No empty element and no formatting characters in the event.
    const QByteArray evento = parteDoEvento(a.xml);
    // The regex backreference catches empty pairs such as <x></x>, and the check above catches
    // self-closed elements.
    EXPECT_FALSE(evento.contains("/>")) << evento.constData();
    EXPECT_FALSE(QString::fromUtf8(evento).contains(QRegularExpression(QStringLiteral("<(\\w+)></\\1>")))) << evento.constData();
    EXPECT_FALSE(evento.contains('\n'));
    // Although the sample sets 14 digits, ideContri carries only the eight-digit root.
    EXPECT_TRUE(evento.contains("<ideContri><tpInsc>1</tpInsc><nrInsc>12345678</nrInsc></ideContri>"));
    EXPECT_TRUE(evento.contains("<tpAmb>2</tpAmb><procEmi>1</procEmi><verProc>reinf-1.0</verProc>"));

    const QByteArray pem = teste::lerArquivo(teste::pemTeste());
    // The signature is verified twice: by the in-process verifier against the PEM, and by the
    // xmlsec1 command on a file on disk.
    const auto r = verificarAssinatura(a.xml, pem);
    EXPECT_TRUE(r.ok) << r.motivo.toStdString() << " " << r.detalhe.toStdString();
    QString saida;
    EXPECT_EQ(teste::xmlsec1Verify(gravar(a.documento()), namespaceDe(tipo), infoTipo(tipo).elemento, &saida), 0)
        << saida.toStdString();

    // One changed byte inside the event breaks it for both verifiers.
    QByteArray alterado = a.documento();
    // The offset 9 is the length of "<verProc>", so the first byte of the value is replaced.
    const int pos = alterado.indexOf("<verProc>reinf-1.0") + 9;
    alterado[pos] = 'X';
    EXPECT_FALSE(verificarAssinatura(alterado, pem).ok);
    EXPECT_NE(teste::xmlsec1Verify(gravar(alterado), namespaceDe(tipo), infoTipo(tipo).elemento), 0);
}

INSTANTIATE_TEST_SUITE_P(Eventos, TodosOsTipos,
                         ::testing::Combine(::testing::ValuesIn(amostras::tiposEnviados()), ::testing::Bool()),
                         [](const auto &info) {
                             // The dash is removed so gtest accepts the name: R-2010 with completo
                             // gives R2010_completo.
                             return QString(codigoDe(std::get<0>(info.param))).remove(QLatin1Char('-')).toStdString() +
                                    (std::get<1>(info.param) ? "_completo" : "_simples");
                         });

// What the writer must do where the layout differs from a plain field-by-field copy.
TEST(EventWriter, FollowsTheOfficialFilesWhereTheLoadersDiffer)
{
    // contem lists fragments that must appear in the event part, and naoContem lists those that
    // must not.
    struct Caso {
        const char *nome;
        TipoEvento tipo;
        bool completo;
        std::vector<const char *> contem;
        std::vector<const char *> naoContem;
    };
    const std::vector<Caso> casos = {
        {"R-2099 has no compSemMovto nor evtPgtos", TipoEvento::R2099, false,
         {"<infoFech><evtServTm>S</evtServTm><evtServPr>N</evtServPr><evtAssDespRec>N</evtAssDespRec><evtAssDespRep>N</evtAssDespRep><evtComProd>N</evtComProd><evtCPRB>N</evtCPRB><evtAquis>N</evtAquis></infoFech>"},
         {"compSemMovto", "evtPgtos", "ideRespInf"}},
        {"R-2099 responsible person", TipoEvento::R2099, true,
         {"<ideRespInf><nmResp>Jose da Conceicao</nmResp><cpfResp>12345678909</cpfResp><telefone>11987654321</telefone><email>fiscal@empresa.com.br</email></ideRespInf>"}, {}},
        {"R-1070 administrative: no court data", TipoEvento::R1070, false, {"<tpProc>1</tpProc>", "<indSusp>90</indSusp>"}, {"dadosProcJud"}},
        {"R-1070 judicial: court data", TipoEvento::R1070, true,
         {"<alteracao>", "<indSusp>01</indSusp><dtDecisao>2023-11-20</dtDecisao><indDeposito>N</indDeposito>",
          "<dadosProcJud><ufVara>SP</ufVara><codMunic>3550308</codMunic><idVara>12</idVara></dadosProcJud>"}, {}},
        {"R-1000 inclusion", TipoEvento::R1000, false,
         {"<inclusao><idePeriodo><iniValid>2024-01</iniValid></idePeriodo><infoCadastro><classTrib>99</classTrib>",
          "<nmCtt>Maria Antonia &amp; Filhos &lt;Contabil&gt;</nmCtt>"}, {"novaValidade", "fimValid", "foneFixo"}},
        {"R-1000 alteration with new validity", TipoEvento::R1000, true,
         {"<alteracao><idePeriodo><iniValid>2024-01</iniValid><fimValid>2024-03</fimValid></idePeriodo>",
          "</infoCadastro><novaValidade><iniValid>2024-04</iniValid></novaValidade></alteracao>"}, {}},
        {"R-2010 zero optionals omitted, series 0", TipoEvento::R2010, false,
         {"<vlrTotalRetPrinc>1650,00</vlrTotalRetPrinc><indCPRB>0</indCPRB>", "<serie>0</serie><numDocto>1002</numDocto><dtEmissaoNF>2024-04-22</dtEmissaoNF>"},
         {"vlrTotalRetAdic", "vlrRetSub", "obs", "infoProcRetPr"}},
        {"R-2010 processes", TipoEvento::R2010, true,
         {"<infoProcRetPr><tpProcRetPrinc>2</tpProcRetPrinc>", "<infoProcRetAd><tpProcRetAdic>1</tpProcRetAdic><nrProcRetAdic>123456</nrProcRetAdic><valorAdic>5,00</valorAdic></infoProcRetAd>"}, {}},
        {"R-2055 producer under ideProdutor, type from the CPF", TipoEvento::R2055, true,
         {"<ideProdutor><tpInscProd>2</tpInscProd><nrInscProd>12345678909</nrInscProd><indOpcCP>S</indOpcCP>",
          "<infoProcJud><nrProcJud>00012345620234036100</nrProcJud>"}, {"<infoProc>", "<nrProc>"}},
        {"R-2055 no option", TipoEvento::R2055, false, {"<detAquis><indAquis>1</indAquis>"}, {"indOpcCP"}},
        {"R-2060 adjustments", TipoEvento::R2060, true,
         {"<vlrExcRecBruta>100,00</vlrExcRecBruta><vlrAdicRecBruta>30,00</vlrAdicRecBruta><vlrBcCPRB>930,00</vlrBcCPRB>",
          "<tipoAjuste><tpAjuste>0</tpAjuste><codAjuste>6</codAjuste><vlrAjuste>100,00</vlrAjuste><descAjuste>Vendas canceladas no</descAjuste><dtAjuste>2024-04</dtAjuste></tipoAjuste>"}, {}},
        {"R-2060 mandatory zeros", TipoEvento::R2060, false, {"<vlrExcRecBruta>0,00</vlrExcRecBruta><vlrAdicRecBruta>0,00</vlrAdicRecBruta>"}, {"tipoAjuste"}},
        {"R-2050 commercialisation codes", TipoEvento::R2050, true, {"<indCom>1</indCom>", "<indCom>9</indCom><vlrRecBruta>0,00</vlrRecBruta>"}, {}},
        {"R-4010 competence as a month, 13th salary", TipoEvento::R4010, true,
         {"<dtFG>2024-04-15</dtFG><compFP>2024-04</compFP><indDecTerc>S</indDecTerc><vlrRendBruto>3000,00</vlrRendBruto>",
          "<paisResidExt>105</paisResidExt><dtEscrCont>2024-04-30</dtEscrCont><observ>Pagamento de aluguel</observ>"}, {"nmBenef", "ideDep"}},
        {"R-4010 plain payment", TipoEvento::R4010, false, {"<cpfBenef>12345678909</cpfBenef><ideEvtAdic>1</ideEvtAdic>"}, {"compFP", "indDecTerc", "paisResidExt", "dtEscrCont"}},
        {"R-4020 no isenImun, only non-zero withholdings", TipoEvento::R4020, false,
         {"<cnpjBenef>11222333000181</cnpjBenef><ideEvtAdic>1</ideEvtAdic>", "<indJud>N</indJud><retencoes><vlrBaseIR>10000,00</vlrBaseIR><vlrIR>150,00</vlrIR></retencoes>"},
         {"isenImun", "vlrBaseCSLL", "indFciScp"}},
        {"R-4020 payment without withholding has no group", TipoEvento::R4020, true,
         {"<infoPgto><dtFG>2024-04-20</dtFG><vlrBruto>500,00</vlrBruto><indJud>N</indJud></infoPgto>", "<indFciScp>1</indFciScp>"}, {"<retencoes></retencoes>"}},
        {"R-4040 grouped by nature and day", TipoEvento::R4040, true,
         {"<ideNat><natRend>19001</natRend><infoPgto><dtFG>2024-04-10</dtFG><vlrLiq>1300,00</vlrLiq><vlrBaseIR>2000,00</vlrBaseIR><vlrIR>700,00</vlrIR>",
          "<ideNat><natRend>19009</natRend>"}, {}},
        {"R-4080 rows of one nature share an ideRend", TipoEvento::R4080, true,
         {"<ideRend><natRend>20001</natRend><observ>Natureza 20001</observ><infoRec><dtFG>2024-04-05</dtFG>",
          "<observ>Recebimento 0</observ></infoRec><infoRec><dtFG>2024-04-06</dtFG>",
          "</infoRec></ideRend><ideRend><natRend>20002</natRend>"}, {}},
        {"R-4080 mandatory IR", TipoEvento::R4080, false, {"<ideFont><cnpjFont>11222333000181</cnpjFont><ideRend><natRend>20001</natRend><infoRec>"}, {"observ"}},
        {"R-4099 reopening is 1", TipoEvento::R4099, true, {"<infoFech><fechRet>1</fechRet></infoFech>"}, {}},
        {"R-4099 closing is 0", TipoEvento::R4099, false, {"<infoFech><fechRet>0</fechRet></infoFech>"}, {"ideRespInf"}},
        {"R-9000 perApu written as perApur", TipoEvento::R9000, false,
         {"<infoExclusao><tpEvento>R-2010</tpEvento><nrRecEvt>12345-02-2010-2404-12345</nrRecEvt><perApur>2024-04</perApur></infoExclusao>"}, {}},
        {"R-2098 identification only", TipoEvento::R2098, false,
         {"<ideEvento><perApur>2024-04</perApur><tpAmb>2</tpAmb>", "</ideContri></evtReabreEvPer>"}, {"indRetif"}},
    };
    OpcoesEscrita o;
    o.agora = kAgora;
    // Each case builds a fresh Eventos and configuration with sequence 1 and inspects only the
    // bytes before Signature, so signature content cannot satisfy or break a check.
    for (const auto &c : casos) {
        Eventos ev;
        amostras::preencher(ev, c.tipo, c.completo, 1);
        Configuracoes cfg;
        teste::configurar(cfg);
        const QByteArray xml = ev.AssinarEventos(cfg, kAgora).at(0).xml;
        const QByteArray evento = parteDoEvento(xml);
        for (const char *s : c.contem)
            EXPECT_TRUE(evento.contains(s)) << c.nome << "\n  missing: " << s << "\n  in: " << evento.constData();
        for (const char *s : c.naoContem)
            EXPECT_FALSE(evento.contains(s)) << c.nome << "\n  unexpected: " << s;
    }
}

TEST(EventWriter, AccentsAreKeptWhenRetirarAcentosIsOff)
{
    Eventos ev;
    amostras::preencher(ev, TipoEvento::R1000, false, 1);
    Configuracoes cfg;
    teste::configurar(cfg);
    // With accent removal off, the accented name is kept while the markup characters are still
    // escaped. The PEM-less verifier must accept the result.
    cfg.Geral.RetirarAcentos = false;
    const QByteArray xml = ev.AssinarEventos(cfg, kAgora).at(0).xml;
    EXPECT_TRUE(xml.contains(QStringLiteral("<nmCtt>Maria Antônia &amp; Filhos &lt;Contábil&gt;</nmCtt>").toUtf8()));
    EXPECT_TRUE(verificarAssinatura(xml).ok);
}

TEST(EventWriter, R4040WithMoreThanThreeNaturesIsRefused)
{
    // Four distinct natures are built directly, bypassing the samples. escreverEvento refuses more
    // than three with an exact message.
    EvtBenefNId e;
    e.Sequencial = 1;
    e.ideContri.nrInsc = QStringLiteral("12345678000195");
    for (const char *nat : {"19001", "19009", "12052", "10001"}) {
        auto &n = e.ideEstab.ideNat.New();
        n.natRend = QString::fromLatin1(nat);
        auto &p = n.infoPgto.New();
        p.dtFG = QDate(2024, 4, 1);
        p.vlrBaseIR = Money::fromCents(100);
        p.descr = QStringLiteral("x");
    }
    try {
        escreverEvento(e, OpcoesEscrita{});
        FAIL();
    } catch (const Error &err) {
        EXPECT_EQ(err.message(), QStringLiteral("O evento R-4040 admite no máximo 3 naturezas de rendimento; foram informadas 4. Verifique!"));
    }
}

TEST(Eventos, AnInvalidEventStopsAssinarEventosWithTheAlertText)
{
    Eventos ev;
    amostras::preencher(ev, TipoEvento::R2010, false, 7);
    // A three-digit establishment number fails the pattern. The message gives the element path,
    // the id ending in 00007, the field and the pattern.
    ev.ReinfEventos.R2010[0].evtServTom.infoServTom.ideEstabObra.nrInscEstab = QStringLiteral("123");
    Configuracoes cfg;
    teste::configurar(cfg);
    try {
        ev.AssinarEventos(cfg, kAgora);
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("TAG:Reinf/evtServTom/infoServTom/ideEstabObra ID:ID1000000123456782024051510300000007/"
                                              "nrInscEstab(Numero de inscricao do estabelecimento) - O valor '123' não atende ao formato "
                                              "exigido (padrão '[0-9]{12}|[0-9]{14}')."));
    }
    // A failure leaves no partially signed events behind.
    EXPECT_TRUE(ev.Assinados().empty());
}

TEST(Eventos, ClearCountOrderAndRefusals)
{
    // The events are added as R2099, R2010, R1000, and signing returns them as R1000, R2010,
    // R2099.
    Eventos ev;
    amostras::preencher(ev, TipoEvento::R2099, false, 3);
    amostras::preencher(ev, TipoEvento::R2010, false, 2);
    amostras::preencher(ev, TipoEvento::R1000, false, 1);
    EXPECT_EQ(ev.Count(), 3);
    Configuracoes cfg;
    teste::configurar(cfg);
    const auto &a = ev.AssinarEventos(cfg, kAgora);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].tipo, TipoEvento::R1000);
    EXPECT_EQ(a[1].tipo, TipoEvento::R2010);
    EXPECT_EQ(a[2].tipo, TipoEvento::R2099);   // closings go last
    // Clear() empties both the pending events and the signed results.
    ev.Clear();
    EXPECT_EQ(ev.Count(), 0);
    EXPECT_TRUE(ev.Assinados().empty());

    amostras::preencher(ev, TipoEvento::R2010, false, 2);
    // An old layout is refused outright. A supported layout with a missing schema folder fails
    // with a message that names the path.
    cfg.Geral.VersaoDF = TVersaoReinf::v1_05_01;
    EXPECT_THROW(ev.AssinarEventos(cfg, kAgora), Error);
    cfg.Geral.VersaoDF = TVersaoReinf::v2_01_02;
    cfg.Arquivos.PathSchemas = QStringLiteral("/nao/existe");
    try {
        ev.AssinarEventos(cfg, kAgora);
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Pasta de schemas da EFD-Reinf não encontrada (/nao/existe)! Verifique!"));
    }
}

TEST(Eventos, ProductionEnvironmentWritesTpAmb1)
{
    Eventos ev;
    amostras::preencher(ev, TipoEvento::R2098, false, 1);
    Configuracoes cfg;
    teste::configurar(cfg);
    // Ambiente 0 is production and writes tpAmb 1.
    cfg.WebServices.Ambiente = 0;
    EXPECT_TRUE(ev.AssinarEventos(cfg, kAgora).at(0).xml.contains("<tpAmb>1</tpAmb>"));
}

} // namespace

namespace {

QByteArray entre(const QByteArray &s, const char *ini, const char *fim)
{
    // Returns the bytes between the first ini and the first fim after it, or empty when either is
    // missing. For example, entre("<a>x</a>", "<a>", "</a>") gives a = 0, b = 4, and mid(3, 1) =
    // "x".
    const int a = s.indexOf(ini);
    const int b = s.indexOf(fim, a);
    return a < 0 || b < 0 ? QByteArray() : s.mid(a + int(qstrlen(ini)), b - a - int(qstrlen(ini)));
}

TEST(EventWriter, ReproducesThePublishedR2010SampleByteForByte)
{
    EvtServTom e;
    // The R-2010 is built by hand with a punctuated CNPJ; the expected id ends in 00001 for
    // sequence 1.
    e.Sequencial = 1;
    e.ideEvento.perApur = QStringLiteral("2024-04");
    e.ideEvento.verProc = QStringLiteral("teste-1.0");
    e.ideContri.nrInsc = QStringLiteral("12.345.678/0001-95");
    auto &est = e.infoServTom.ideEstabObra;
    est.nrInscEstab = QStringLiteral("12345678000195");
    auto &p = est.idePrestServ;
    p.cnpjPrestador = QStringLiteral("11222333000181");
    p.vlrTotalBruto = Money::fromCents(1500000);
    p.vlrTotalBaseRet = Money::fromCents(1500000);
    p.vlrTotalRetPrinc = Money::fromCents(165000);
    for (int i = 0; i < 2; ++i) {
        auto &nf = p.nfs.New();
        nf.serie = QStringLiteral("1");
        nf.numDocto = QString::number(1001 + i);
        nf.dtEmissaoNF = QDate(2024, 4, i == 0 ? 10 : 22);
        nf.vlrBruto = Money::fromCents(i == 0 ? 1000000 : 500000);
        auto &t = nf.infoTpServ.New();
        t.tpServico = QStringLiteral("100000003");
        t.vlrBaseRet = nf.vlrBruto;
        t.vlrRetencao = Money::fromCents(i == 0 ? 110000 : 55000);
    }
    OpcoesEscrita o;
    o.agora = kAgora;
    const XmlEvento x = escreverEvento(e, o);
    const QByteArray publicado = teste::lerArquivo(QStringLiteral(REINF_SAMPLES_DIR "/r2010-evtServTom-unsigned.xml"));
    EXPECT_EQ(x.id, QStringLiteral("ID1000000123456782024051510300000001"));
    // The published file is compared from <Reinf onward, trimmed, so its declaration and
    // surrounding whitespace do not count.
    EXPECT_EQ(x.xml, publicado.mid(publicado.indexOf("<Reinf")).trimmed());

    // Same canonical bytes, same digest as the signature the xmlsec1 command made on the sample.
    Signer s(Certificate::fromFile(teste::pfxTeste(), Segredo(QStringLiteral("reinf-teste"))));
    const QByteArray assinado = s.assinar(x.xml);
    const QByteArray assinadoPublicado = teste::lerArquivo(QStringLiteral(REINF_SAMPLES_DIR "/r2010-evtServTom-signed.xml"));
    const QByteArray digest = entre(assinado, "<DigestValue>", "</DigestValue>");
    // The non-empty check stops two missing digests from comparing equal.
    EXPECT_FALSE(digest.isEmpty());
    EXPECT_EQ(digest, entre(assinadoPublicado, "<DigestValue>", "</DigestValue>"));
}

} // namespace
