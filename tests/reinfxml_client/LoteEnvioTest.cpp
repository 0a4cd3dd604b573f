// The lot envelope: schema-valid, events embedded byte for byte, signatures still verifying.
#include "ServidorTeste.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/LoteEnvio.h"
#include "platform/reinfxml/Signer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace reinf::xml;
using reinf::test::lerDado;

namespace {

// Serves as evento/@Id in most lots here. The validation test shows that validarLote requires it
// to match the id inside the signed event.
const QString kId = QStringLiteral("ID1000000123456782024051510300000001");

QString schemas() { return reinf::test::shareDir() + QStringLiteral("/schemas"); }

QByteArray eventoAssinado() { return lerDado(QStringLiteral("r2010-evtServTom-signed.xml")); }

// The signed document minus its declaration line: what must appear verbatim in the lot.
QByteArray raizDoEvento()
{
    // Cuts after the first "?>" and trims, which removes the fixture's declaration and surrounding
    // blanks and leaves only the signed root.
    QByteArray x = eventoAssinado();
    x = x.mid(x.indexOf("?>") + 2);
    return x.trimmed();
}

} // namespace

TEST(LoteEnvio, LotIsSchemaValidAndEmbedsTheSignedEventByteForByte)
{
    // A punctuated CNPJ is accepted and reduced to its 8-digit root in nrInsc.
    const QByteArray lote = montarLote(ideContribuinteDe(QStringLiteral("12.345.678/0001-95")), {{kId, eventoAssinado()}});
    EXPECT_NO_THROW(validarLote(lote, schemas()));

    // One declaration, one namespace declaration on the lot root, 8-digit root as nrInsc.
    EXPECT_TRUE(lote.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Reinf xmlns=\""
                                "http://www.reinf.esocial.gov.br/schemas/envioLoteEventosAssincrono/v1_00_00\">"
                                "<envioLoteEventos><ideContribuinte><tpInsc>1</tpInsc><nrInsc>12345678</nrInsc>"));
    // The event's own declaration was dropped, leaving only the lot's.
    EXPECT_EQ(lote.count("<?xml"), 1);
    EXPECT_EQ(lote.count("xmlns:"), 0);
    const QByteArray esperado = "<evento Id=\"" + kId.toUtf8() + "\">" + raizDoEvento() + "</evento>";
    EXPECT_TRUE(lote.contains(esperado));

    // Cut back out of the lot, the event still verifies against the test certificate.
    const qsizetype ini = lote.indexOf("<evento Id=");
    // This is the same cut as eventoDoLote in the component test.
    const qsizetype a = lote.indexOf('>', ini) + 1;
    const QByteArray recortado = lote.mid(a, lote.indexOf("</evento>") - a);
    EXPECT_EQ(recortado, raizDoEvento());
    const ResultadoVerificacao v = verificarAssinatura(recortado, lerDado(QStringLiteral("certs/teste-12345678000195-cert.pem")));
    EXPECT_TRUE(v.ok) << v.motivo.toStdString();
}

TEST(LoteEnvio, MatchesThePublishedSampleLot)
{
    const QByteArray lote = montarLote(ideContribuinteDe(QStringLiteral("12345678000195")), {{kId, eventoAssinado()}});
    // Both sides are trimmed, so only leading and trailing whitespace may differ from the sample.
    EXPECT_EQ(lote.trimmed(), lerDado(QStringLiteral("lote-envio-r2010.xml")).trimmed());
}

TEST(LoteEnvio, FiftyEventsAtMost)
{
    std::vector<EventoParaLote> eventos;
    // A lot of exactly kMaxEventosPorLote events is accepted. One more throws with a message
    // naming 50, and an empty list throws too.
    for (int i = 0; i < kMaxEventosPorLote; ++i)
        eventos.push_back({kId, eventoAssinado()});
    EXPECT_NO_THROW(montarLote(ideContribuinteDe(QStringLiteral("12345678000195")), eventos));
    eventos.push_back({kId, eventoAssinado()});
    try {
        montarLote(ideContribuinteDe(QStringLiteral("12345678000195")), eventos);
        FAIL() << "aceitou 51 eventos";
    } catch (const reinf::Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no máximo 50"))) << e.message().toStdString();
    }
    EXPECT_THROW(montarLote(ideContribuinteDe(QStringLiteral("12345678000195")), {}), reinf::Error);
}

TEST(LoteEnvio, ContributorIdentification)
{
    struct Caso {
        const char *entrada;
        int tpInsc;
        const char *nrInsc;
    } casos[] = {
        {"12345678000195", 1, "12345678"},
        {"12.345.678/0001-95", 1, "12345678"},
        {"12345678", 1, "12345678"},
        {"012.345.678-90", 2, "01234567890"},
        {"00012345000100", 1, "00012345"},
    };
    // Fourteen digits, punctuated or not, and a bare 8-digit root all give tpInsc 1 with the first
    // 8 digits. An 11-digit number gives tpInsc 2 with all 11 digits, and leading zeros are kept
    // in both cases. Empty input and 13 digits throw.
    for (const Caso &c : casos) {
        const IdeContribuinteLote ide = ideContribuinteDe(QString::fromLatin1(c.entrada));
        EXPECT_EQ(ide.tpInsc, c.tpInsc) << c.entrada;
        EXPECT_EQ(ide.nrInsc, QString::fromLatin1(c.nrInsc)) << c.entrada;
    }
    EXPECT_THROW(ideContribuinteDe(QString()), reinf::Error);
    EXPECT_THROW(ideContribuinteDe(QStringLiteral("1234567800019")), reinf::Error);
}

TEST(LoteEnvio, DeclarationBomAndBlanksAreStrippedNothingElse)
{
    const QByteArray raiz = raizDoEvento();
    // An event that already lacks a declaration comes back unchanged. A BOM, a declaration, CRLF
    // and trailing newlines are removed. A DOCTYPE, a different root and an unterminated
    // declaration throw.
    EXPECT_EQ(eventoSemDeclaracao(raiz), raiz);
    EXPECT_EQ(eventoSemDeclaracao("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + raiz + "\n\n"), raiz);
    EXPECT_THROW(eventoSemDeclaracao("<?xml version=\"1.0\"?><!DOCTYPE x><Reinf/>"), reinf::Error);
    EXPECT_THROW(eventoSemDeclaracao("<ReinfX xmlns=\"a\"/>"), reinf::Error);
    EXPECT_THROW(eventoSemDeclaracao("<?xml version=\"1.0\""), reinf::Error);
}

TEST(LoteEnvio, ValidationCatchesWrongIdAndBrokenEvent)
{
    const IdeContribuinteLote ide = ideContribuinteDe(QStringLiteral("12345678000195"));
    // evento/@Id must be the id of the event it carries.
    const QByteArray outroId = montarLote(ide, {{QStringLiteral("ID1000000123456782024051510300000009"), eventoAssinado()}});
    try {
        validarLote(outroId, schemas());
        FAIL() << "id divergente aceito";
    } catch (const reinf::Error &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("difere"))) << e.message().toStdString();
    }
    // An Id that is not an xs:ID, and a truncated event, fail the lot.
    EXPECT_THROW(validarLote(montarLote(ide, {{QStringLiteral("1-invalido"), eventoAssinado()}}), schemas()), reinf::Error);
    QByteArray truncado = eventoAssinado();
    // Dropping the last 20 bytes leaves the event unterminated, which must fail the lot.
    truncado.chop(20);
    EXPECT_THROW(validarLote(montarLote(ide, {{kId, truncado}}), schemas()), reinf::Error);
}
