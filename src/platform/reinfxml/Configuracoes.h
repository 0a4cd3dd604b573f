// Settings of the EFD-Reinf component, grouped and named as the transmitter sets them.
// Nothing here is ever written to disk; the certificate password is never printed.
#pragma once

#include <QString>
#include <memory>
#include <mutex>

namespace reinf::xml {

class Certificate;

// Layout versions; the ordinals are what the database function returns.
enum class TVersaoReinf {
    v1_03_00 = 0,
    v1_03_02 = 1,
    v1_04_00 = 2,
    v1_05_00 = 3,
    v1_05_01 = 4,
    v2_01_01 = 5,
    v2_01_02 = 6,
};
// 2.x layouts (ordinal >= 5) are received asynchronously.
inline bool versaoAssincrona(TVersaoReinf v) { return static_cast<int>(v) >= 5; }
QString versaoTexto(TVersaoReinf v);                  // "2_01_02"
TVersaoReinf versaoFromOrdinal(int ordinal);          // throws reinf::Error for unknown ordinals

enum class TFormaEmissao { teNormal, teContingencia };
enum class TSSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3 };
enum class TSSLDgst { dgstMD5, dgstSHA, dgstSHA256, dgstSHA512 };
// Windows library choices of the original platform. Accepted so that configuration code can set
// them; this build always uses OpenSSL, libcurl, libxml2 and xmlsec1 whatever they say.
enum class TSSLLib { libNone, libOpenSSL, libCapicom, libWinCrypt, libCustom };
enum class TSSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum class TSSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum class TSSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };

// A secret kept out of every log, message and stream: no operator<<, no toString. Read it only
// through reveal() at the one place that hands it to OpenSSL or libcurl. Wiped on destruction.
class Segredo {
public:
    Segredo() = default;
    Segredo(const QString &value) { *this = value; }   // NOLINT: assignment-like on purpose
    Segredo(const Segredo &o) : m_value(o.m_value) { m_value.detach(); }
    Segredo &operator=(const Segredo &o);
    Segredo &operator=(const QString &value);
    ~Segredo() { wipe(); }

    bool isEmpty() const { return m_value.isEmpty(); }
    // UTF-8 bytes for the C libraries. Callers must not copy them anywhere lasting.
    const QByteArray &reveal() const { return m_value; }
    void clear() { wipe(); }

private:
    void wipe();
    QByteArray m_value;
};

struct ConfigCertificados {
    QString ArquivoPFX;              // path of the PKCS#12 (A1) file with key and certificate
    Segredo Senha;                   // its password: never logged, shown or stored by us
    bool VerificarValidade = true;   // refuse a certificate outside its validity period
};

struct ConfigGeral {
    TVersaoReinf VersaoDF = TVersaoReinf::v2_01_02;   // layout to build; 1.x is refused
    bool ExibirErroSchema = true;   // schema errors in Portuguese with element path (else libxml2's text)
    bool RetirarAcentos = true;     // strip accents from texts before writing them
    QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
                                    // one schema error: %TAGNIVEL% parent path, %ID% event id,
                                    // %TAG% element, %DESCRICAO% XSD documentation, %MSG% message
    TFormaEmissao FormaEmissao = TFormaEmissao::teNormal;   // only normal emission exists in Reinf
    bool Salvar = false;            // ignored: nothing is written to disk
    QString IdContribuinte;         // contributor CNPJ/CPF digits (the lot's ideContribuinte)
    TSSLLib SSLLib = TSSLLib::libOpenSSL;                   // ignored (see TSSLLib)
    TSSLHttpLib SSLHttpLib = TSSLHttpLib::httpOpenSSL;      // ignored
    TSSLCryptLib SSLCryptLib = TSSLCryptLib::cryOpenSSL;    // ignored
    TSSLXmlSignLib SSLXmlSignLib = TSSLXmlSignLib::xsXmlSec;// ignored
};

class ConfigSSL {
public:
    TSSLType SSLType = TSSLType::LT_TLSv1_2;   // lowest TLS version accepted (LT_all: library default)
    TSSLDgst SSLDgst = TSSLDgst::dgstSHA256;   // digest of the signature; only SHA-256 is built

    // Forgets the loaded certificate so that the next use reads the file again.
    void DescarregarCertificado();

private:
    friend class Configuracoes;
    std::mutex m_mutex;
    std::shared_ptr<const Certificate> m_certificado;
    QString m_carregadoDe;
};

struct ConfigWebServices {
    int Ambiente = 1;                    // 0 production, 1 restricted production (layout tpAmb 1 / 2)
    QString UF;                          // contributor's state; informative in Reinf
    bool Visualizar = false;             // ignored: no message boxes from the component
    bool Salvar = false;                 // ignored: nothing is written to disk
    bool AjustaAguardaConsultaRet = true;// wait longer before consulting a lot still in process
    int AguardarConsultaRet = 2000;      // ms to wait before the first consult of a lot
    int Tentativas = 2;                  // consult attempts while the lot is processing
    int IntervaloTentativas = 2000;      // ms between consult attempts
    int TimeOut = 5000;                  // ms for one HTTP request
    QString ProxyHost;                   // HTTP proxy host (empty: none)
    QString ProxyPort;                   // its port
    QString ProxyUser;                   // its user
    Segredo ProxyPass;                   // its password (never logged)
    QString URLRecepcao;                 // overrides the reception endpoint (else REINF_URL_RECEPCAO)
    QString URLConsulta;                 // overrides the consult base URL (else REINF_URL_CONSULTA)
    QString ArquivoCA;                   // PEM bundle trusted for the server (else REINF_CA_FILE)

    int tpAmb() const { return Ambiente == 0 ? 1 : 2; }
    // Effective endpoints: explicit setting, then environment variable, then the official URL.
    QString urlRecepcao() const;
    // The consult URL of one lot: base + "/" + protocol.
    QString urlConsulta(const QString &protocolo) const;
    QString arquivoCA() const;
};

struct ConfigArquivos {
    bool SepararPorCNPJ = false;    // ignored: nothing is written to disk
    bool Salvar = false;            // ignored
    bool SepararPorMes = false;     // ignored
    bool AdicionarLiteral = false;  // ignored
    QString PathSalvar;             // ignored
    QString PathSchemas;            // folder with v2_01_02/ and lote/ XSDs (empty: default below)

    // PathSchemas, or $REINF_SHARE_DIR/schemas, or <executable dir>/../share/reinf/schemas.
    QString pathSchemasEfetivo() const;
};

class Configuracoes {
public:
    ConfigCertificados Certificados;
    ConfigGeral Geral;
    ConfigSSL SSL;
    ConfigWebServices WebServices;
    ConfigArquivos Arquivos;

    // The certificate of Certificados, loaded once and kept until SSL.DescarregarCertificado()
    // or a change of ArquivoPFX. Checks validity when VerificarValidade is on. Thread-safe.
    std::shared_ptr<const Certificate> certificado();
    // Throws reinf::Error when VersaoDF is a 1.x layout.
    void exigirLeiaute2() const;
};

// Default schema folder when nothing is configured.
QString pathSchemasPadrao();

} // namespace reinf::xml
