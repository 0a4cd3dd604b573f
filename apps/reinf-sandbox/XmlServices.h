// The sandbox's use of the EFD-Reinf component library: XSD validation with cached schemas,
// signature verification of received events and signing of the returns it produces.
#pragma once

#include "Ocorrencias.h"

#include "platform/reinfxml/TiposEvento.h"

#include <memory>
#include <string>
#include <vector>

namespace reinf::sandbox {

struct Assinatura {
    bool valida = false;
    std::string erro;        // Portuguese reason when not valid
    std::string titularCn;   // signer certificate CN ("NOME:14 digits"), when readable
};

class XmlServices {
public:
    // pathSchemas: folder with v2_01_02/ and lote/ (the component's PathSchemas).
    // confiaveis: PEM files whose certificates anchor the event signatures.
    // certificadoPem/chavePem: the sandbox's own key, used to sign the returns.
    XmlServices(const std::string &pathSchemas, const std::vector<std::string> &confiaveis,
                const std::string &certificadoPem, const std::string &chavePem);
    ~XmlServices();

    // Compiles every schema the sandbox uses, so that the first request pays nothing.
    void precompilar() const;

    // Empty when valid; one occurrence per schema error (localizacao = element path).
    std::vector<Ocorrencia> validar(const std::string &xml, xml::TipoEvento tipo,
                                    const char *codigoOcorrencia) const;

    // Verifies the enveloped signature of one event given as a document of its own.
    Assinatura verificar(const std::string &xml) const;

    // Signs a return document (Reinf/evtXxx[@id]) with the sandbox key; returns the document
    // without XML declaration, ready to be embedded.
    std::string assinar(const std::string &xml) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace reinf::sandbox
