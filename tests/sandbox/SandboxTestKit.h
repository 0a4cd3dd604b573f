// Test kit of the sandbox suite: signed events built from small templates, lots, a libcurl client
// that keeps one connection, and an in-process sandbox fixture.
#pragma once

#include "SandboxServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace reinf::sandbox::test {

inline const char *kRaiz = "12345678";
inline const char *kEstab = "12345678000195";

// ---- events (unsigned XML, then signed with the test PFX) ----
std::string novoId(const std::string &nrInsc = kRaiz);
std::string r1000Inclusao(const std::string &iniValid = "2024-01", const std::string &classTrib = "99",
                          const std::string &nmCtt = "FULANO DE TAL", int tpAmb = 2,
                          const std::string &nrInsc = kRaiz);
std::string r1000Alteracao(const std::string &iniValid, const std::string &classTrib);
std::string r1070Inclusao(const std::string &nrProc, const std::string &iniValid = "2024-01");
// An R-1070 "inclusao" or "alteracao" of an administrative process with one infoSusp per code.
std::string r1070(const std::string &modo, const std::string &nrProc, const std::vector<std::string> &codSusp,
                  const std::string &iniValid = "2024-01");
std::string r2010(const std::string &perApur, const std::string &cnpjPrestador = "11222333000181",
                  const std::string &nrReciboRetificado = {}, const std::string &nrProc = {}, int tpAmb = 2,
                  const std::string &id = {});
// An R-2010 citing process nrProc with suspension code codSusp (empty: no code).
std::string r2010ComSuspensao(const std::string &perApur, const std::string &cnpjPrestador, const std::string &nrProc,
                              const std::string &codSusp);
std::string r2099(const std::string &perApur);
std::string r2098(const std::string &perApur);
std::string r4010(const std::string &perApur, const std::string &cpfBenef = "12345678909");
// An R-4010 whose payment cites process nrProc (administrative) with codSusp (empty: no code).
std::string r4010ComSuspensao(const std::string &perApur, const std::string &cpfBenef, const std::string &nrProc,
                              const std::string &codSusp);
std::string r4099(const std::string &perApur, bool reabrir);
// Events carrying every amount the value rules compare, with consistent defaults: R-2050 cites
// process nrProc (administrative, registered beforehand); R-4010 is r4010 with taxable income
// and tax; R-4020 has the five withholding pairs; R-4040 one grossed-up payment; R-4080 one receipt.
std::string r2050(const std::string &perApur, const std::string &nrProc);
std::string r4010Valores(const std::string &perApur, const std::string &cpfBenef = "12345678909");
std::string r4020(const std::string &perApur, const std::string &cnpjBenef = "11222333000181");
std::string r4040(const std::string &perApur);
std::string r4080(const std::string &perApur, const std::string &cnpjFont = "11222333000181");
// The event with the text of the first `elemento` replaced by `valor`.
std::string comValor(std::string evento, const std::string &elemento, const std::string &valor);
std::string r9000(const std::string &tpEvento, const std::string &nrRecEvt, const std::string &perApur);

// Signs with teste-12345678000195.pfx; returns the document without XML declaration.
std::string assinar(const std::string &xmlSemAssinatura);
std::string idDe(const std::string &evento);
// A lot with these signed events; contributor defaults to the test CNPJ root.
std::string lote(const std::vector<std::string> &eventosAssinados, const std::string &nrInsc = kRaiz);

// ---- return documents ----
struct RetornoEvento {
    std::string id;          // evento/@Id
    bool duplicado = false;
    std::string elemento;    // evtTotal / evtRet / evtTotalContrib / evtRetCons
    int cdRetorno = -1;
    std::vector<std::string> codigos;
    std::string recibo;
    std::string documento;   // the inner signed document
};
struct RetornoLote {
    int cdResposta = -1;
    std::string protocolo;
    std::vector<std::string> ocorrencias;   // lot-level codes
    std::vector<RetornoEvento> eventos;
    bool xmlValido = false;                 // well-formed
};
RetornoLote lerRetorno(const std::string &xml);
// Schema errors (empty = valid) of a lot return and of each inner return against its XSD.
std::vector<std::string> errosDeSchema(const std::string &retornoLote);
// Signature check of an inner return against the sandbox's CA file.
bool assinaturaRetornoValida(const std::string &documento, const std::string &caPem);

// ---- HTTP client (libcurl, one easy handle = one reused connection) ----
struct Resposta {
    CURLcode rc = CURLE_OK;
    long status = 0;
    std::string corpo;
    std::string erro;
};

struct CertCliente {
    std::string pfx;         // empty: no client certificate
    std::string senha;
};
CertCliente certTeste();     // the test PFX

class Cliente {
public:
    Cliente(std::string url, std::string caPem, CertCliente cert = certTeste());
    ~Cliente();
    Resposta post(const std::string &caminho, const std::string &corpo,
                  const std::string &contentType = "application/xml");
    Resposta get(const std::string &caminho);
    Resposta del(const std::string &caminho);
    void timeoutMs(long ms) { m_timeoutMs = ms; }

private:
    Resposta executar(const std::string &metodo, const std::string &caminho, const std::string *corpo,
                      const std::string &contentType);
    std::string m_url, m_ca;
    CertCliente m_cert;
    CURL *m_curl = nullptr;
    long m_timeoutMs = 10000;
};

// ---- in-process sandbox ----
SandboxConfig configTeste(int delayMs = 0);

class SandboxFixture : public ::testing::Test {
protected:
    void iniciar(SandboxConfig cfg = configTeste());
    void TearDown() override;

    // Sends one lot and waits until it is processed; fails the test when reception fails.
    RetornoLote enviarEProcessar(const std::vector<std::string> &eventosAssinados);
    RetornoEvento enviarUm(const std::string &eventoAssinado);
    RetornoLote consultar(const std::string &protocolo, long *status = nullptr);

    std::unique_ptr<SandboxServer> servidor;
    std::unique_ptr<Cliente> cliente;
    SandboxConfig cfg;
};

} // namespace reinf::sandbox::test
