// XSD validation of events, lots and returns against the official schemas, with compiled schemas
// cached for the life of the process and errors phrased for the user.
//
// Thread safety: a SchemaValidator may be used by several threads at once. Compiled schemas are
// shared read-only; each validation has its own libxml2 context.
#pragma once

#include "platform/reinfxml/TiposEvento.h"
#include "platform/reinfxml/XmlSupport.h"

#include <QString>
#include <vector>

namespace reinf::xml {

struct ErroSchema {
    QString caminho;      // "Reinf/evtServTom/ideEvento/perApur"
    QString tag;          // "perApur"
    QString tagNivel;     // parent path, "Reinf/evtServTom/ideEvento"
    QString descricao;    // the XSD's documentation of the element, when it has one
    QString mensagem;     // Portuguese (or libxml2's text when ExibirErroSchema is off)
    QString original;     // libxml2's text
    int linha = 0;
};

class SchemaValidator {
public:
    static QString formatoAlertaPadrao();

    // pathSchemas: the folder holding v2_01_02/ and lote/. Throws reinf::Error naming the folder
    // when it does not exist or cannot be read.
    explicit SchemaValidator(const QString &pathSchemas, bool emPortugues = true,
                             const QString &formatoAlerta = formatoAlertaPadrao());

    const QString &pathSchemas() const { return m_path; }
    QString arquivoSchema(TipoEvento tipo) const;

    // Compiles (or takes from the cache) the schema of `tipo`; throws reinf::Error when the file is
    // missing or does not compile.
    void precompilar(TipoEvento tipo) const;

    // Empty when valid.
    std::vector<ErroSchema> validar(xmlDoc *doc, TipoEvento tipo) const;
    std::vector<ErroSchema> validar(const QByteArray &xml, TipoEvento tipo) const;

    // Throws reinf::Error whose message has one formatted line per error.
    void exigirValido(xmlDoc *doc, TipoEvento tipo, const QString &idEvento = {}) const;

    // One error in the alert format: %TAGNIVEL% %ID% %TAG% %DESCRICAO% %MSG%.
    QString formatar(const ErroSchema &e, const QString &idEvento) const;

    // Portuguese text of a libxml2 schema message ("{ns}" prefixes removed).
    static QString traduzir(const QString &mensagemLibxml);

private:
    QString m_path;
    bool m_portugues;
    QString m_formato;
};

} // namespace reinf::xml
