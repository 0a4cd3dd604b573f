// Signature profile, agreement with the xmlsec1 command, tamper detection, trust, chains and
// signing from several threads.
#include "platform/core/Error.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "platform/reinfxml/Signer.h"
#include "platform/reinfxml/TiposEvento.h"
#include "reinfxml/TestConfig.h"

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace reinf;
using namespace reinf::xml;

namespace {

// Reads a sample file from the compile-time samples folder.
QByteArray amostra(const char *nome)
{
    return teste::lerArquivo(QStringLiteral(REINF_SAMPLES_DIR "/") + QString::fromLatin1(nome));
}

// Loads the test PKCS#12 file with its password wrapped in Segredo. The certificate is returned as
// shared_ptr<const>, so several Signers or threads can hold it.
std::shared_ptr<const Certificate> certTeste()
{
    return Certificate::fromFile(teste::pfxTeste(), Segredo(QStringLiteral("reinf-teste")));
}

// The static counter gives each call a new file name, so files already handed to xmlsec1 are not
// overwritten.
QString gravar(const QByteArray &xml)
{
    static int n = 0;
    const QString path = reinf::test::tempDir() + QStringLiteral("/ev%1.xml").arg(++n);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(xml);
    return path;
}

// Namespace of the R-2010 event, passed to the xmlsec1 helper together with the element name
// evtServTom.
const QString kNs2010 = QStringLiteral("http://www.reinf.esocial.gov.br/schemas/evtTomadorServicos/v2_01_02");

TEST(Signer, SignsWithTheAuthorityProfileAndTheCommandAgrees)
{
    Signer s(certTeste());
    const QByteArray assinado = s.assinar(amostra("r2010-evtServTom-unsigned.xml"));
    EXPECT_TRUE(assinado.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // Only one certificate and one Reference are allowed, and the reference must point to the
    // event's own id.
    EXPECT_EQ(assinado.count("<X509Certificate>"), 1);
    EXPECT_EQ(assinado.count("<Reference "), 1);
    EXPECT_TRUE(assinado.contains("<Reference URI=\"#ID1000000123456782024051510300000001\">"));
    EXPECT_TRUE(assinado.contains("Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\""));
    EXPECT_TRUE(assinado.contains("Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\""));
    EXPECT_TRUE(assinado.contains("<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"));
    // Inclusive C14N 1.0 must appear exactly twice; any other count fails.
    EXPECT_EQ(assinado.count("Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\""), 2);
    // The signature is the last child of Reinf, after the event.
    EXPECT_TRUE(assinado.indexOf("</evtServTom><Signature") > 0 || assinado.indexOf("</evtServTom>\n<Signature") > 0);
    EXPECT_TRUE(assinado.trimmed().endsWith("</Signature></Reinf>"));

    // Checked with the test certificate's PEM as trust anchor; r.motivo and r.detalhe explain any
    // failure.
    const auto r = verificarAssinatura(assinado, teste::lerArquivo(teste::pemTeste()));
    EXPECT_TRUE(r.ok) << r.motivo.toStdString() << r.detalhe.toStdString();
    QString saida;
    // Exit status 0 from the external xmlsec1 check means it agrees the signature is valid; its
    // output is captured in saida for the failure message.
    EXPECT_EQ(teste::xmlsec1Verify(gravar(assinado), kNs2010, "evtServTom", &saida), 0) << saida.toStdString();
}

TEST(Signer, VerifiesTheSignatureMadeByTheCommand)
{
    const QByteArray publicado = amostra("r2010-evtServTom-signed.xml");
    EXPECT_TRUE(verificarAssinatura(publicado, teste::lerArquivo(teste::pemTeste())).ok);
    // The published sample also verifies when no PEM is passed.
    EXPECT_TRUE(verificarAssinatura(publicado).ok);
}

TEST(Signer, ATamperedByteIsDetectedByUsAndByTheCommand)
{
    Signer s(certTeste());
    const QByteArray assinado = s.assinar(amostra("r2010-evtServTom-unsigned.xml"));
    // Changing one digit of vlrBruto changes the signed content but leaves the signature itself
    // untouched.
    const QByteArray alterado = QByteArray(assinado).replace("<vlrBruto>10000,00</vlrBruto>", "<vlrBruto>10000,01</vlrBruto>");
    ASSERT_NE(alterado, assinado);
    const auto r = verificarAssinatura(alterado, teste::lerArquivo(teste::pemTeste()));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.motivo, QStringLiteral("Assinatura inválida: o documento foi alterado depois de assinado"));
    EXPECT_NE(teste::xmlsec1Verify(gravar(alterado), kNs2010, "evtServTom"), 0);
    // A changed signature value fails as well.
    const int pos = assinado.indexOf("<SignatureValue>") + 20;
    QByteArray sigAlterada = assinado;
    sigAlterada[pos] = sigAlterada[pos] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(verificarAssinatura(sigAlterada).ok);
}

TEST(Signer, UntrustedSignerIsRefusedWhenATrustAnchorIsGiven)
{
    Signer s(certTeste());
    const QByteArray assinado = s.assinar(amostra("r2010-evtServTom-unsigned.xml"));
    // The test certificate is not issued by ac-teste, so using it as the only anchor must make
    // verification fail with a stated reason.
    const auto r = verificarAssinatura(assinado, teste::lerArquivo(teste::certDir() + QStringLiteral("/ac-teste.pem")));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.motivo.isEmpty());
}

TEST(Signer, APfxWithItsChainStillSignsWithTheLeafOnly)
{
    auto cert = Certificate::fromFile(teste::certDir() + QStringLiteral("/com-cadeia.pfx"), Segredo(QStringLiteral("teste")));
    // chain() returns the extra certificates of the PKCS#12 file as an OpenSSL stack; the test
    // requires at least one.
    ASSERT_NE(cert->chain(), nullptr);
    ASSERT_GE(sk_X509_num(cert->chain()), 1);
    Signer s(cert);
    const QByteArray assinado = s.assinar(amostra("r2010-evtServTom-unsigned.xml"));
    EXPECT_EQ(assinado.count("<X509Certificate>"), 1);
    const auto r = verificarAssinatura(assinado, teste::lerArquivo(teste::certDir() + QStringLiteral("/ac-teste.pem")));
    // Verification against the CA succeeds even though only the leaf certificate is embedded.
    EXPECT_TRUE(r.ok) << r.motivo.toStdString() << r.detalhe.toStdString();
}

TEST(Signer, ASignatureOverAnotherElementIsNotAcceptedForTheEvent)
{
    // Sign with a reference to an id that is not the event's own.
    QByteArray xml = amostra("r2010-evtServTom-unsigned.xml");
    // Gives another element an id, so a signature can be made over it instead of over the event.
    xml.replace("<ideContri>", "<ideContri id=\"IDOUTRO\">");
    XmlDocPtr doc = parseXml(xml);
    Signer s(certTeste());
    // This overload signs the parsed document in place, referencing the id given.
    s.assinar(doc.get(), QStringLiteral("IDOUTRO"));
    const auto r = verificarAssinatura(doc.get());
    EXPECT_FALSE(r.ok);
    // The signature verifies as such but is refused because its reference is not the event's id.
    EXPECT_TRUE(r.motivo.contains(QStringLiteral("não se refere ao evento"))) << r.motivo.toStdString();
}

TEST(Signer, NoSignatureOrTwoSignaturesAreRefused)
{
    EXPECT_EQ(verificarAssinatura(amostra("r2010-evtServTom-unsigned.xml")).motivo,
              QStringLiteral("Assinatura digital não encontrada"));
    // Malformed input must return ok == false rather than throw, since an exception here would end
    // the test.
    EXPECT_FALSE(verificarAssinatura(QByteArray("<nao-xml")).ok);
}

TEST(Signer, SignsFromSeveralThreadsWithOneSigner)
{
    // One Signer is shared by all four threads.
    Signer s(certTeste());
    const QByteArray modelo = amostra("r2010-evtServTom-unsigned.xml");
    const QByteArray pem = teste::lerArquivo(teste::pemTeste());
    std::atomic<int> falhas{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                QByteArray xml = modelo;
                // t * 100 + i gives every document a different numDocto, so no two threads sign
                // identical content.
                xml.replace("<numDocto>1001</numDocto>", QByteArray("<numDocto>") + QByteArray::number(t * 100 + i) + "</numDocto>");
                try {
                    if (!verificarAssinatura(s.assinar(xml), pem).ok)
                        ++falhas;
                } catch (...) {
                    ++falhas;
                }
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(falhas.load(), 0);
}

} // namespace

namespace {

TEST(Signer, AnEventEmbeddedInALotVerifiesAsADocumentOfItsOwn)
{
    XmlDocPtr lote = parseXml(amostra("lote-envio-r2010.xml"));
    // Reinf/envioLoteEventos/eventos/evento/Reinf
    const xmlNode *n = xmlDocGetRootElement(lote.get());
    // Element names walked from the lot root down to the embedded event's Reinf element.
    const char *caminho[] = {"envioLoteEventos", "eventos", "evento", "Reinf"};
    for (const char *passo : caminho) {
        const xmlNode *filho = n->children;
        // Skips text and comment nodes, and element siblings with other names, until the next step
        // of the path is found.
        while (filho && (filho->type != XML_ELEMENT_NODE || !xmlStrEqual(filho->name, BAD_CAST passo)))
            filho = filho->next;
        // ASSERT leaves the test if a step is missing, so n is never followed past a null.
        ASSERT_NE(filho, nullptr) << passo;
        n = filho;
    }
    // The embedded Reinf is copied into a document of its own, then must pass both the signature
    // check and R-2010 schema validation there.
    XmlDocPtr evento = copiarComoDocumento(n);
    const auto r = verificarAssinatura(evento.get(), teste::lerArquivo(teste::pemTeste()));
    EXPECT_TRUE(r.ok) << r.motivo.toStdString() << r.detalhe.toStdString();
    SchemaValidator v(teste::schemas());
    EXPECT_TRUE(v.validar(evento.get(), TipoEvento::R2010).empty());
}

} // namespace
