// XSD validation: official samples pass, errors come out in the alert format in Portuguese with
// the element path, the schema folder is checked, and validation works from several threads.
#include "platform/core/Error.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "reinfxml/TestConfig.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace reinf;
using namespace reinf::xml;

namespace {

// REINF_SAMPLES_DIR is a string literal joined at compile time with "/", so only the file name
// varies per call.
QByteArray amostra(const char *nome)
{
    return teste::lerArquivo(QStringLiteral(REINF_SAMPLES_DIR "/") + QString::fromLatin1(nome));
}

TEST(SchemaValidator, OfficialSamplesAreValid)
{
    // The validator is built on the schema folder from the test configuration; validar returns one
    // entry per schema error, and an empty list means valid.
    SchemaValidator v(teste::schemas());
    EXPECT_TRUE(v.validar(amostra("r2010-evtServTom-signed.xml"), TipoEvento::R2010).empty());
    EXPECT_TRUE(v.validar(amostra("lote-envio-r2010.xml"), TipoEvento::LoteEnvio).empty());
    // The same validator handles the lot envelope and the lot return as well as the event, each
    // picked by its TipoEvento.
    EXPECT_TRUE(v.validar(amostra("retorno-lote-r9001.xml"), TipoEvento::LoteRetorno).empty());
    // The unsigned event lacks the mandatory ds:Signature.
    const auto erros = v.validar(amostra("r2010-evtServTom-unsigned.xml"), TipoEvento::R2010);
    // Exactly one error is expected: the missing signature is reported against the root element
    // Reinf, with the root's description in descricao.
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_EQ(erros[0].caminho, QStringLiteral("Reinf"));
    EXPECT_EQ(erros[0].descricao, QStringLiteral("Escrituracao Fiscal Digital de Retencoes e Outras Informacoes Fiscais (EFD-Reinf)"));
    EXPECT_TRUE(erros[0].mensagem.contains(QStringLiteral("Signature"))) << erros[0].mensagem.toStdString();
}

TEST(SchemaValidator, EverySchemaCompilesIncludingThePatchedReturns)
{
    SchemaValidator v(teste::schemas());
    // The loop treats TipoEvento as contiguous from 0 up to LoteRetorno, the last value.
    // precompilar throws on a schema that fails to compile, and the message names the xsd of that
    // type.
    for (int t = 0; t <= static_cast<int>(TipoEvento::LoteRetorno); ++t)
        EXPECT_NO_THROW(v.precompilar(static_cast<TipoEvento>(t))) << infoTipo(static_cast<TipoEvento>(t)).xsd;
}

TEST(SchemaValidator, ErrorsUseTheAlertFormatInPortugueseWithThePath)
{
    // Two faults are added. Year 2009 breaks the pattern 20([1-9][0-9]) because the digit after
    // "20" must be 1-9, not 0. Removing indCPRB leaves a mandatory element missing, so the element
    // that follows it is reported as unexpected.
    const QByteArray xml = amostra("r2010-evtServTom-unsigned.xml")
                               .replace("<perApur>2024-04</perApur>", "<perApur>2009-04</perApur>")
                               .replace("<indCPRB>0</indCPRB>", "");
    XmlDocPtr doc = parseXml(xml);
    SchemaValidator v(teste::schemas());
    const QString id = QStringLiteral("ID1000000123456782024051510300000001");
    try {
        // exigirValido throws an Error with one message line per schema error, each tagged with
        // the event id passed here.
        v.exigirValido(doc.get(), TipoEvento::R2010, id);
        FAIL() << "invalid event accepted";
    } catch (const Error &e) {
        const QStringList linhas = e.message().split(QLatin1Char('\n'));
        ASSERT_GE(linhas.size(), 2);
        // Line format: "TAG:" + parent path + " ID:" + id + "/" + element + "(" + description + ")
        // - " + message in Portuguese.
        EXPECT_EQ(linhas[0], QStringLiteral("TAG:Reinf/evtServTom/ideEvento ID:") + id +
                                 QStringLiteral("/perApur(Periodo de apuracao) - O valor '2009-04' não atende ao "
                                                "formato exigido (padrão '20([1-9][0-9])-(0[1-9]|1[0-2])')."));
        // The unexpected element is nfs, under idePrestServ; indCPRB is listed among the elements
        // expected in its place.
        EXPECT_TRUE(linhas[1].startsWith(QStringLiteral("TAG:Reinf/evtServTom/infoServTom/ideEstabObra/idePrestServ ID:") + id +
                                         QStringLiteral("/nfs(")))
            << linhas[1].toStdString();
        EXPECT_TRUE(linhas[1].contains(QStringLiteral("Elemento não esperado nesta posição. Esperado um de: vlrTotalRetAdic, vlrTotalNRetPrinc, vlrTotalNRetAdic, indCPRB.")))
            << linhas[1].toStdString();
        // libxml2's own text stays in the detail.
        EXPECT_TRUE(e.detail().contains(QStringLiteral("not accepted by the pattern")));
    }
    // With ExibirErroSchema off the library's text is kept.
    SchemaValidator ingles(teste::schemas(), false);
    const auto erros = ingles.validar(doc.get(), TipoEvento::R2010);
    ASSERT_FALSE(erros.empty());
    EXPECT_TRUE(erros[0].mensagem.contains(QStringLiteral("is not accepted by the pattern")));
}

TEST(SchemaValidator, TranslatesTheCommonLibxmlMessages)
{
    struct Caso {
        const char *libxml;
        const char *pt;
    };
    // In each pair, the expected Portuguese drops the "Element '...': " prefix and the "{urn:x}"
    // namespace from element names. The attribute case keeps "atributo 'Id': " from its prefix,
    // and the enumeration set {'0', '1'} is passed through unchanged.
    const Caso casos[] = {
        {"Element '{urn:x}ideContri': Missing child element(s). Expected is ( {urn:x}nrInsc ).",
         "Elemento(s) filho(s) obrigatório(s) ausente(s). Esperado: nrInsc"},
        {"Element '{urn:x}obs': This element is not expected. Expected is one of ( {urn:x}vlrBruto, {urn:x}serie ).",
         "Elemento não esperado nesta posição. Esperado um de: vlrBruto, serie"},
        {"Element '{urn:x}obs': This element is not expected.", "Elemento não esperado nesta posição"},
        {"Element '{urn:x}indObra': [facet 'enumeration'] The value '5' is not an element of the set {'0', '1'}.",
         "O valor '5' não está entre os valores permitidos {'0', '1'}"},
        {"Element '{urn:x}observ': [facet 'maxLength'] The value has a length of '250'; this exceeds the allowed maximum length of '200'.",
         "O valor tem 250 caracteres; o máximo permitido é 200"},
        {"Element '{urn:x}verProc': [facet 'minLength'] The value has a length of '0'; this underruns the allowed minimum length of '1'.",
         "O valor tem 0 caracteres; o mínimo exigido é 1"},
        {"Element '{urn:x}ufVara': [facet 'length'] The value has a length of '3'; this differs from the allowed length of '2'.",
         "O valor tem 3 caracteres; o tamanho exigido é 2"},
        {"Element '{urn:x}tpAmb': 'x' is not a valid value of the atomic type 'xs:unsignedByte'.",
         "Valor inválido: 'x' (tipo xs:unsignedByte)"},
        {"Element '{urn:x}perApur': '2024-13' is not a valid value of the local atomic type.", "Valor inválido: '2024-13'"},
        {"Element '{urn:x}evtServTom': The attribute 'id' is required but missing.", "O atributo obrigatório 'id' não foi informado"},
        {"Element '{urn:x}evtServTom', attribute 'Id': The attribute 'Id' is not allowed.",
         "atributo 'Id': O atributo 'Id' não é permitido"},
    };
    // traduzir is static, so the translation is checked without loading any schema.
    for (const auto &c : casos)
        EXPECT_EQ(SchemaValidator::traduzir(QString::fromUtf8(c.libxml)), QString::fromUtf8(c.pt)) << c.libxml;
}

TEST(SchemaValidator, MissingSchemaFolderOrFileIsNamed)
{
    try {
        // The constructor checks that the folder exists and throws at once, naming the path given.
        SchemaValidator v(QStringLiteral("/nao/existe/schemas"));
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Pasta de schemas da EFD-Reinf não encontrada (/nao/existe/schemas)! Verifique!"));
    }
    // An existing but empty folder passes the constructor; the missing schema file is only found
    // when validar looks it up.
    const QString vazia = reinf::test::tempDir();
    SchemaValidator v(vazia);
    try {
        v.validar(amostra("r2010-evtServTom-signed.xml"), TipoEvento::R2010);
        FAIL();
    } catch (const Error &e) {
        // The error names the expected location, a v2_01_02 subfolder and a file starting with
        // "R-2010-", so the user can see which schema is missing.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Schema da EFD-Reinf não encontrado (") + vazia +
                                           QStringLiteral("/v2_01_02/R-2010-")))
            << e.message().toStdString();
    }
}

TEST(SchemaValidator, ValidatesFromSeveralThreads)
{
    SchemaValidator v(teste::schemas());
    const QByteArray bom = amostra("r2010-evtServTom-signed.xml");
    // 7 is not in the allowed set for indObra, so every "ruim" document fails on that element.
    const QByteArray ruim = QByteArray(bom).replace("<indObra>0</indObra>", "<indObra>7</indObra>");
    // Atomic because four threads may increment it at the same time.
    std::atomic<int> falhas{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Parity of i + t makes each thread alternate valid and invalid documents, and
                // neighbouring threads run opposite ones at the same step, so both paths run
                // concurrently on the shared validator.
                const bool valido = (i + t) % 2 == 0;
                const auto erros = v.validar(valido ? bom : ruim, TipoEvento::R2010);
                // A failure is counted when the result's validity is wrong, or when an invalid
                // document's first error is not on indObra.
                if (erros.empty() != valido || (!valido && erros[0].tag != QLatin1String("indObra")))
                    ++falhas;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(falhas.load(), 0);
}

} // namespace
