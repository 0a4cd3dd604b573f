// A throw-away certificate authority for the sandbox: CA, server certificate for 127.0.0.1 and
// localhost, and client certificates for tests ("NOME:CNPJ" common names, as e-CNPJ carry).
#pragma once

#include <string>

namespace reinf::sandbox {

struct ArquivosCa {
    std::string dir;
    std::string ca;             // ca.pem: clients trust this to verify the sandbox
    std::string caChave;        // ca-key.pem
    std::string servidor;       // server.pem (SAN IP:127.0.0.1, DNS:localhost)
    std::string servidorChave;  // server-key.pem
};

// Creates DIR and the files that are missing (a new CA also renews the server certificate).
// Throws std::runtime_error with a Portuguese message on failure.
ArquivosCa garantirCa(const std::string &dir);

// Issues a client certificate signed by the CA of `ca` with subject CN `cn`, and writes it as
// PEM (certificate, key) and, when `pfx` is given, as a PKCS#12 file protected by `senha`.
void emitirCertificadoCliente(const ArquivosCa &ca, const std::string &cn, const std::string &certPem,
                              const std::string &chavePem, const std::string &pfx = {},
                              const std::string &senha = {});

} // namespace reinf::sandbox
