// Lot return parsing on XSD-valid fixtures, and the status normalisation table.
#include "ServidorTeste.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/LoteRetorno.h"
#include "platform/reinfxml/LoteStatus.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "platform/reinfxml/Signer.h"
#include "platform/reinfxml/XmlSupport.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace reinf::xml;
using reinf::test::lerDado;

namespace {

// Describes one fixture: the file name, the expected wire cdResposta, the expected protocol (empty
// when there is none), the lot-level occurrence count and the event count.
struct CasoRetorno {
    const char *arquivo;
    int cdResposta;
    const char *protocolo;
    int ocorrenciasLote;
    int eventos;
};

class RetornoFixture : public ::testing::TestWithParam<CasoRetorno> {};

// These are the raw wire codes read from each body; the table in the last test maps them per call.
// For example, recepcao-recusado carries 7 with three lot occurrences and no protocol, which the
// component reports as cdStatus 3.
const CasoRetorno kCasos[] = {
    {"recepcao-em-processamento.xml", 1, "2.202405.1234567", 0, 0},
    {"consulta-em-processamento.xml", 1, "2.202405.1234567", 0, 0},
    {"recepcao-recusado.xml", 7, "", 3, 0},
    {"retorno-lote-r9001.xml", 2, "2.202405.1234567", 0, 1},
    {"consulta-com-ocorrencias.xml", 3, "2.202405.1234567", 0, 2},
    {"consulta-r9005.xml", 2, "2.202405.1234567", 0, 1},
    {"consulta-r9011.xml", 2, "2.202405.7654321", 0, 1},
    {"consulta-r9015.xml", 3, "2.202405.8888888", 0, 1},
    {"consulta-ocorrencias-da-consulta.xml", 8, "", 1, 0},
    {"consulta-nao-encontrado.xml", 9, "", 0, 0},
    {"erro-interno.xml", 99, "", 0, 0},
};

} // namespace

// For each fixture, the whole body must validate as a lot return and its envelope fields must
// match the table. Every return document it carries must also validate against the schema its
// namespace selects and verify on its own signature.
TEST_P(RetornoFixture, EnvelopeReadAndFixtureIsSchemaValid)
{
    const CasoRetorno c = GetParam();
    const QByteArray xml = lerDado(QStringLiteral("retornos/") + QString::fromLatin1(c.arquivo));

    // The fixture itself must be a valid lot return, and so must each return document it carries.
    const SchemaValidator v(reinf::test::shareDir() + QStringLiteral("/schemas"));
    EXPECT_TRUE(v.validar(xml, TipoEvento::LoteRetorno).empty()) << c.arquivo;

    const RetornoLoteLido r = lerRetornoLote(xml);
    EXPECT_EQ(r.lote.Status.cdResposta, c.cdResposta);
    // The parser leaves cdStatus at -1, while ComponentTest shows the component turning wire 1
    // into 2, so the mapping happens after parsing.
    EXPECT_EQ(r.lote.Status.cdStatus, -1) << "the parser does not normalise";
    EXPECT_FALSE(r.lote.Status.descRetorno.isEmpty());
    EXPECT_EQ(r.lote.dadosRecepcaoLote.protocoloEnvio, QString::fromLatin1(c.protocolo));
    EXPECT_EQ(static_cast<int>(r.lote.Status.Ocorrencias.size()), c.ocorrenciasLote);
    ASSERT_EQ(static_cast<int>(r.lote.evento.size()), c.eventos);
    // Every fixture identifies the contributor as tpInsc 1 with an 8-digit root.
    EXPECT_EQ(r.lote.tpInsc, 1);
    EXPECT_EQ(r.lote.nrInsc, QStringLiteral("12345678"));
    for (const EventoRetorno &e : r.lote.evento) {
        ASSERT_FALSE(e.XML.isEmpty());
        // tipoPorNamespace must recognise every namespace in the fixtures; otherwise the schema
        // check cannot pick a type.
        const std::optional<TipoEvento> tipo = tipoPorNamespace(e.rootNamespace);
        ASSERT_TRUE(tipo.has_value()) << e.rootNamespace.toStdString();
        EXPECT_TRUE(v.validar(e.XML, *tipo).empty()) << c.arquivo << " " << e.rootName.toStdString();
        // Serialised on its own, the return still carries a verifiable signature.
        EXPECT_TRUE(verificarAssinatura(e.XML, lerDado(QStringLiteral("certs/teste-12345678000195-cert.pem"))).ok)
            << c.arquivo;
    }
}

// Runs the parameterised test once per kCasos entry.
INSTANTIATE_TEST_SUITE_P(Fixtures, RetornoFixture, ::testing::ValuesIn(kCasos));

// The processed sample fills only evtTotal. Its idEv equals the lot event's Id, and its nrProtEntr
// equals the lot protocol.
TEST(LoteRetorno, ProcessedSampleGivesReceiptAndProtocolOfTheEvent)
{
    const RetornoLoteLido r = lerRetornoLote(lerDado(QStringLiteral("retornos/retorno-lote-r9001.xml")));
    const EventoRetorno &e = r.lote.evento.at(0);
    EXPECT_EQ(e.Id, QStringLiteral("ID1000000123456782024051510300000001"));
    EXPECT_FALSE(e.evtDupl);
    ASSERT_TRUE(e.evtTotal.presente());
    EXPECT_FALSE(e.evtRet.presente());
    EXPECT_EQ(e.evtTotal.Id, QStringLiteral("ID1000000123456782024051510350500001"));
    EXPECT_EQ(e.evtTotal.ideRecRetorno.ideStatus.cdRetorno, 0);
    EXPECT_EQ(e.evtTotal.ideRecRetorno.ideStatus.descRetorno, QStringLiteral("SUCESSO"));
    EXPECT_TRUE(e.evtTotal.ideRecRetorno.ideStatus.regOcorrs.empty());
    const InfoRecEv &i = e.evtTotal.infoRecEv;
    EXPECT_EQ(i.nrRecArqBase, QStringLiteral("98765-02-2010-2404-98765"));
    EXPECT_EQ(i.nrProtEntr, QStringLiteral("2.202405.1234567"));
    EXPECT_EQ(i.tpEv, QStringLiteral("R-2010"));
    EXPECT_EQ(i.idEv, e.Id);
    EXPECT_EQ(i.hash, QStringLiteral("bEk6kZ9gJzQ6AOXg6wfmG543B6bhPm96fldZp8vUdeg="));
    // Both timestamps go through toUTC, so the comparison holds whatever offset the text carried.
    EXPECT_EQ(i.dhProcess.toUTC(), QDateTime(QDate(2024, 5, 15), QTime(13, 35, 5, 456), Qt::UTC));
    EXPECT_EQ(r.lote.dadosRecepcaoLote.dhRecepcao.toUTC(), QDateTime(QDate(2024, 5, 15), QTime(13, 30, 5, 123), Qt::UTC));
    EXPECT_EQ(e.evtTotal.perApur, QStringLiteral("2024-04"));
}

// A duplicate flag can come with cdRetorno 0. The rejected event keeps both occurrences in
// document order, the second without a location, and has no receipt or protocol.
TEST(LoteRetorno, EventRejectionCarriesEveryOccurrenceAndDuplicateFlag)
{
    const RetornoLoteLido r = lerRetornoLote(lerDado(QStringLiteral("retornos/consulta-com-ocorrencias.xml")));
    ASSERT_EQ(r.lote.evento.size(), 2u);
    EXPECT_TRUE(r.lote.evento[0].evtDupl);
    EXPECT_EQ(r.lote.evento[0].evtTotal.ideRecRetorno.ideStatus.cdRetorno, 0);

    const EventoRetorno &rej = r.lote.evento[1];
    EXPECT_FALSE(rej.evtDupl);
    const IdeStatus &st = rej.evtTotal.ideRecRetorno.ideStatus;
    EXPECT_EQ(st.cdRetorno, 1);
    ASSERT_EQ(st.regOcorrs.size(), 2u);
    EXPECT_EQ(st.regOcorrs[0].tpOcorr, 1);
    EXPECT_EQ(st.regOcorrs[0].codResp, QStringLiteral("MS0021"));
    EXPECT_EQ(st.regOcorrs[0].dscResp, QStringLiteral("Estabelecimento não cadastrado."));
    EXPECT_EQ(st.regOcorrs[0].localErroAviso, QStringLiteral("/Reinf/evtServTom/infoServTom/ideEstabObra/nrInscEstab"));
    EXPECT_EQ(st.regOcorrs[1].tpOcorr, 2);
    EXPECT_TRUE(st.regOcorrs[1].localErroAviso.isEmpty());
    EXPECT_TRUE(rej.evtTotal.infoRecEv.nrRecArqBase.isEmpty());
    EXPECT_TRUE(rej.evtTotal.infoRecEv.nrProtEntr.isEmpty());
    // Six fraction digits and "Z".
    EXPECT_EQ(rej.evtTotal.infoRecEv.dhProcess, QDateTime(QDate(2024, 5, 15), QTime(10, 35, 5, 456), Qt::UTC));
}

// Lot-level occurrences keep document order. When the lot is refused, there is no protocol and
// dhRecepcao is an invalid QDateTime.
TEST(LoteRetorno, RefusedAtReceptionKeepsOccurrencesInOrder)
{
    const RetornoLoteLido r = lerRetornoLote(lerDado(QStringLiteral("retornos/recepcao-recusado.xml")));
    const auto &oc = r.lote.Status.Ocorrencias;
    ASSERT_EQ(oc.size(), 3u);
    EXPECT_EQ(oc[0].Codigo, QStringLiteral("MS1001"));
    EXPECT_EQ(oc[0].Tipo, 1);
    EXPECT_EQ(oc[0].Localizacao, QStringLiteral("/Reinf/envioLoteEventos/ideContribuinte/nrInsc"));
    EXPECT_EQ(oc[1].Codigo, QStringLiteral("MS1002"));
    EXPECT_EQ(oc[2].Tipo, 2);
    EXPECT_TRUE(oc[2].Localizacao.isEmpty());
    EXPECT_TRUE(r.lote.dadosRecepcaoLote.protocoloEnvio.isEmpty());
    EXPECT_FALSE(r.lote.dadosRecepcaoLote.dhRecepcao.isValid());
}

// Routing follows the return document's namespace. R9005 lands in the event's evtRet with tipo
// R9005, R9011 lands in r9011 with the event's evtTotal left absent, and R9015 lands in
// r9015.evtRetCons.
TEST(LoteRetorno, DispatchesR9005R9011AndR9015OnNamespace)
{
    const RetornoLoteLido r5 = lerRetornoLote(lerDado(QStringLiteral("retornos/consulta-r9005.xml")));
    const EventoRetorno &e5 = r5.lote.evento.at(0);
    EXPECT_FALSE(e5.evtTotal.presente());
    ASSERT_TRUE(e5.evtRet.presente());
    EXPECT_EQ(e5.evtRet.tipo, TipoRetornoEvento::R9005);
    EXPECT_EQ(e5.evtRet.infoRecEv.nrRecArqBase, QStringLiteral("12345-04-4020-2404-12345"));
    EXPECT_EQ(e5.evtRet.infoRecEv.nrProtLote, QStringLiteral("2.202405.1234567"));
    EXPECT_TRUE(e5.evtRet.infoRecEv.nrProtEntr.isEmpty());
    EXPECT_EQ(e5.evtRet.infoRecEv.tpEv, QStringLiteral("R-4020"));
    EXPECT_FALSE(r5.r9011.evtTotalContrib.presente());
    EXPECT_FALSE(r5.r9015.evtRetCons.presente());

    const RetornoLoteLido r11 = lerRetornoLote(lerDado(QStringLiteral("retornos/consulta-r9011.xml")));
    ASSERT_TRUE(r11.r9011.evtTotalContrib.presente());
    EXPECT_EQ(r11.r9011.evtTotalContrib.infoRecEv.nrProtEntr, QStringLiteral("2.202405.7654321"));
    EXPECT_EQ(r11.r9011.evtTotalContrib.infoRecEv.tpEv, QStringLiteral("R-2099"));
    EXPECT_EQ(r11.r9011.evtTotalContrib.ideRecRetorno.ideStatus.cdRetorno, 0);
    EXPECT_FALSE(r11.lote.evento.at(0).evtTotal.presente());

    const RetornoLoteLido r15 = lerRetornoLote(lerDado(QStringLiteral("retornos/consulta-r9015.xml")));
    const RetornoEvento &c = r15.r9015.evtRetCons;
    ASSERT_TRUE(c.presente());
    EXPECT_EQ(c.infoRecEv.nrProtLote, QStringLiteral("2.202405.8888888"));
    // fechRet is kept as text, not converted.
    EXPECT_EQ(c.infoRecEv.fechRet, QStringLiteral("0"));
    EXPECT_EQ(c.ideRecRetorno.ideStatus.cdRetorno, 1);
    ASSERT_EQ(c.ideRecRetorno.ideStatus.regOcorrs.size(), 1u);
    EXPECT_EQ(c.ideRecRetorno.ideStatus.regOcorrs[0].codResp, QStringLiteral("MS0008"));
}

// Only the version part of the evtTotal namespace changes. The unknown version is neither
// dispatched nor dropped: its name, namespace and raw XML stay available.
TEST(LoteRetorno, UnknownReturnDocumentIsKeptButNotDispatched)
{
    QByteArray xml = lerDado(QStringLiteral("retornos/retorno-lote-r9001.xml"));
    xml.replace("schemas/evtTotal/v2_01_02", "schemas/evtTotal/v9_99_99");
    const RetornoLoteLido r = lerRetornoLote(xml);
    const EventoRetorno &e = r.lote.evento.at(0);
    EXPECT_FALSE(e.evtTotal.presente());
    EXPECT_EQ(e.rootName, QStringLiteral("evtTotal"));
    EXPECT_EQ(e.rootNamespace, QStringLiteral("http://www.reinf.esocial.gov.br/schemas/evtTotal/v9_99_99"));
    EXPECT_FALSE(e.XML.isEmpty());
}

TEST(LoteRetorno, UnreadableBodiesAreRefusedWithTheReason)
{
    // Each body must throw reinf::Error with a message containing the listed phrase. Half of a
    // valid fixture counts as truncated rather than malformed, and any DTD is refused even when it
    // only declares an internal entity.
    const QByteArray ok = lerDado(QStringLiteral("retornos/retorno-lote-r9001.xml"));
    struct Caso {
        QByteArray corpo;
        const char *trecho;
    } casos[] = {
        {"", "vazia"},
        {"   \n", "vazia"},
        {"<a><b></a>", "não é um XML bem formado"},
        {"<html><body>Bad gateway</body>", "não é um XML bem formado"},
        {"<Reinf><retornoLote", "truncada"},
        {"Service Unavailable", "não é XML"},
        {ok.left(ok.size() / 2), "truncada"},
        {"<?xml version=\"1.0\"?><Reinf xmlns=\"urn:outro\"><x/></Reinf>", "não é um retorno de lote"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>", "DTD"},
        {"<Reinf xmlns=\"http://www.reinf.esocial.gov.br/schemas/retornoLoteEventosAssincrono/v1_00_00\">"
         "<retornoLoteEventosAssincrono><status><cdResposta>x</cdResposta></status></retornoLoteEventosAssincrono></Reinf>",
         "código de resposta inválido"},
        {"<Reinf xmlns=\"http://www.reinf.esocial.gov.br/schemas/retornoLoteEventosAssincrono/v1_00_00\">"
         "<retornoLoteEventosAssincrono/></Reinf>",
         "não traz o status"},
    };
    for (const Caso &c : casos) {
        try {
            lerRetornoLote(c.corpo);
            // Uses ADD_FAILURE instead of FAIL so the loop goes on to the remaining bodies.
            ADD_FAILURE() << "aceitou: " << c.corpo.left(60).toStdString();
        } catch (const reinf::Error &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.trecho))) << e.message().toStdString();
        }
    }
}

TEST(LoteRetorno, DateTimeForms)
{
    struct Caso {
        const char *texto;
        QDateTime esperado;
    } casos[] = {
        {"2024-05-15T10:30:05", QDateTime(QDate(2024, 5, 15), QTime(10, 30, 5))},
        {"2024-05-15T10:30:05Z", QDateTime(QDate(2024, 5, 15), QTime(10, 30, 5), Qt::UTC)},
        {"2024-05-15T10:30:05.1-03:00", QDateTime(QDate(2024, 5, 15), QTime(13, 30, 5, 100), Qt::UTC)},
        {"2024-05-15T10:30:05.123456789+01:00", QDateTime(QDate(2024, 5, 15), QTime(9, 30, 5, 123), Qt::UTC)},
        {"15/05/2024 10:30", QDateTime()},
        {"", QDateTime()},
    };
    for (const Caso &c : casos) {
        const QDateTime dt = lerDataHoraXsd(QString::fromLatin1(c.texto));
        EXPECT_EQ(dt.isValid(), c.esperado.isValid()) << c.texto;
        if (c.esperado.isValid()) {
            // The values are compared as milliseconds since the epoch, so only the instant
            // matters, not the time spec of the result.
            EXPECT_EQ(dt.toMSecsSinceEpoch(), c.esperado.toMSecsSinceEpoch()) << c.texto;
        }
    }
}

// normalizacaoStatus returns null for codes it does not know for that call, and the same wire code
// can differ by call. Wire 2 maps to cdStatus 0 only at consultation, and 7 is known only at
// reception, as cdStatus 3. Codes 8, 9 and 99 are failures with cdStatus -1.
TEST(LoteStatus, WireCodesMapToTheTransmitterMeanings)
{
    struct Caso {
        ChamadaLote chamada;
        int wire;
        bool conhecido;
        DestinoStatus destino;
        int cdStatus;
    } casos[] = {
        {ChamadaLote::Recepcao, 1, true, DestinoStatus::Resultado, 2},
        {ChamadaLote::Recepcao, 7, true, DestinoStatus::Resultado, 3},
        {ChamadaLote::Recepcao, 99, true, DestinoStatus::Falha, -1},
        {ChamadaLote::Recepcao, 2, false, DestinoStatus::Falha, -1},   // "processed" is not a reception answer
        {ChamadaLote::Consulta, 1, true, DestinoStatus::Resultado, 2},
        {ChamadaLote::Consulta, 2, true, DestinoStatus::Resultado, 0},
        {ChamadaLote::Consulta, 3, true, DestinoStatus::Resultado, 3},
        {ChamadaLote::Consulta, 8, true, DestinoStatus::Falha, -1},
        {ChamadaLote::Consulta, 9, true, DestinoStatus::Falha, -1},
        {ChamadaLote::Consulta, 99, true, DestinoStatus::Falha, -1},
        {ChamadaLote::Consulta, 0, false, DestinoStatus::Falha, -1},
        {ChamadaLote::Consulta, 7, false, DestinoStatus::Falha, -1},
    };
    for (const Caso &c : casos) {
        const NormalizacaoStatus *n = normalizacaoStatus(c.chamada, c.wire);
        // A presence mismatch stops the test; an expected null skips to the next case.
        ASSERT_EQ(n != nullptr, c.conhecido) << c.wire;
        if (!n)
            continue;
        EXPECT_EQ(n->destino, c.destino) << c.wire;
        EXPECT_EQ(n->cdStatus, c.cdStatus) << c.wire;
        // Each known entry must carry a non-empty meaning text.
        EXPECT_NE(QString::fromUtf8(n->significado), QString()) << c.wire;
    }
}
