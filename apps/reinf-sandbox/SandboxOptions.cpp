// Command line of reinf-sandbox: options, defaults and help text.
#include "SandboxOptions.h"

#include "platform/reinfxml/Configuracoes.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>
#include <unistd.h>

namespace reinf::sandbox {

namespace {

// Accepts only a whole decimal string within [min, max]. A value with trailing text ("80x"), one
// that std::stoi cannot convert or that overflows int, and one outside the range all end in the
// same invalid_argument naming the option.
int numero(const std::string &opcao, const std::string &v, int min, int max)
{
    try {
        size_t pos = 0;
        const int n = std::stoi(v, &pos);
        // pos == v.size() rejects a value with trailing characters, such as "12abc", which
        // std::stoi would otherwise read as 12.
        if (pos == v.size() && n >= min && n <= max)
            return n;
    } catch (const std::exception &) {
    }
    // Reached both when the checks above fail and when std::stoi threw, so every bad value gets
    // this one message.
    throw std::invalid_argument("valor inválido para " + opcao + ": " + v);
}

// Default CA folder when --ca-dir is not given. It sits under XDG_RUNTIME_DIR, or Qt's temporary
// path when that is unset, and carries the user id, so users on one machine do not share a CA.
// Example: uid 1000 with XDG_RUNTIME_DIR=/run/user/1000 gives
// /run/user/1000/reinf-sandbox-1000/ca.
std::string pastaPadraoCa()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString base = runtime.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(runtime);
    return (base + QStringLiteral("/reinf-sandbox-") + QString::number(getuid()) + QStringLiteral("/ca")).toStdString();
}

} // namespace

// The option list here must be kept in step with the branches of interpretarLinha below.
std::string textoAjuda()
{
    return R"(reinf-sandbox: serviço local de lotes assíncronos da EFD-Reinf (testes, demonstração e treino)

Uso: reinf-sandbox [opções]

  --port N              porta em 127.0.0.1 (padrão: uma porta livre)
  --ca-dir DIR          pasta da AC de teste (ca.pem, server.pem ...), criada se faltar
  --client-ca ARQ       certificado(s) PEM confiáveis para o certificado do cliente (repetível);
                        padrão: ca.pem da sandbox e o certificado de teste em share/reinf/certs
  --signer-ca ARQ       certificado(s) PEM confiáveis para as assinaturas dos eventos (repetível);
                        padrão: os mesmos de --client-ca
  --ambiente 1|2        tpAmb aceito: 2 produção restrita (padrão) ou 1 produção
  --delay-ms N          espera antes de processar um lote recebido (padrão 300; 0 permitido)
  --event-delay-ms N    espera a mais por evento do lote antes de processá-lo (padrão 0)
  --latency-ms N        atraso de cada requisição de recepção ou consulta (padrão 0)
  --state ARQ           guarda o estado em JSON (gravação atômica após cada mudança)
  --schemas DIR         pasta dos XSD (padrão: share/reinf/schemas)
  --fault ESPEC         falha ativa desde o início (repetível), ex. tipo=http503,alvo=recepcao,vezes=2
  --tls-refuse          recusa certificado ausente ou não confiável no handshake TLS
                        (padrão: aceita o handshake e responde HTTP 496/495)
  --skip-owner-check    não exige que o certificado pertença ao contribuinte (raiz do CNPJ)
  --max-events N        eventos por lote (padrão 50)
  --threads N           threads HTTP (padrão 8; cada conexão persistente ocupa uma)
  --quiet               sem a linha de log por requisição
  --help                esta ajuda

Saída padrão, uma linha cada, na partida:
  ca <caminho do ca.pem>
  listening https://127.0.0.1:<porta>

Administração (mesma porta, com certificado de cliente):
  POST   /_sandbox/faults   corpo "chave=valor,..." ou JSON: tipo, alvo, vezes, ms, pasta
  GET    /_sandbox/faults   falhas ativas
  DELETE /_sandbox/faults   remove todas as falhas
  POST   /_sandbox/reset    apaga estado, falhas e estatísticas
  GET    /_sandbox/stats    contagens (JSON)
)";
}

// Reads the arguments left to right. An option that takes a value consumes the next argument. A
// repeated single option keeps its last value, while --client-ca, --signer-ca and --fault
// accumulate. Defaults that depend on other options are resolved only after the loop, so option
// order does not matter for them.
OpcoesLinha interpretarLinha(const std::vector<std::string> &args)
{
    OpcoesLinha o;
    std::string caDir, schemas;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // valor() advances i past the value it returns, so the loop never treats a value as an
        // option; an option given last without its value throws.
        auto valor = [&]() -> std::string {
            if (i + 1 >= args.size())
                throw std::invalid_argument("falta o valor de " + a);
            return args[++i];
        };
        // --help only sets a flag and parsing goes on, so a bad option anywhere on the line still
        // throws.
        if (a == "--help" || a == "-h")
            o.ajuda = true;
        else if (a == "--port")
            o.cfg.porta = numero(a, valor(), 0, 65535);
        else if (a == "--ca-dir")
            caDir = valor();
        else if (a == "--client-ca")
            o.cfg.clientCas.push_back(valor());
        else if (a == "--signer-ca")
            o.cfg.signerCas.push_back(valor());
        else if (a == "--ambiente")
            o.cfg.ambiente = numero(a, valor(), 1, 2);
        else if (a == "--delay-ms")
            o.cfg.delayMs = numero(a, valor(), 0, 3600000);
        else if (a == "--event-delay-ms")
            o.cfg.delayPorEventoMs = numero(a, valor(), 0, 60000);
        else if (a == "--latency-ms")
            o.cfg.latenciaMs = numero(a, valor(), 0, 60000);
        else if (a == "--state")
            o.cfg.arquivoEstado = valor();
        else if (a == "--schemas")
            schemas = valor();
        else if (a == "--fault")
            o.cfg.falhas.push_back(valor());
        else if (a == "--tls-refuse")
            o.cfg.recusarNoHandshake = true;
        else if (a == "--skip-owner-check")
            o.cfg.verificarTitular = false;
        else if (a == "--max-events")
            o.cfg.maxEventos = numero(a, valor(), 1, 50);
        else if (a == "--threads")
            o.cfg.threads = numero(a, valor(), 2, 256);
        else if (a == "--quiet")
            o.cfg.logRequisicoes = false;
        else
            throw std::invalid_argument("opção desconhecida: " + a + " (veja --help)");
    }
    // CA folder and schema folder are resolved here, after every argument has been seen, because
    // the client-CA default below depends on both.
    o.cfg.caDir = caDir.empty() ? pastaPadraoCa() : caDir;
    o.cfg.pathSchemas = schemas.empty() ? xml::pathSchemasPadrao().toStdString() : schemas;
    // The client trust default applies only when no --client-ca was given. signerCas is
    // deliberately left empty; the server fills it from clientCas when it starts.
    if (o.cfg.clientCas.empty()) {
        o.cfg.clientCas.push_back(o.cfg.caDir + "/ca.pem");
        // The demo certificate's PEM, installed beside the schemas.
        const QString demo = QFileInfo(QString::fromStdString(o.cfg.pathSchemas)).dir().filePath(
            QStringLiteral("certs/teste-12345678000195-cert.pem"));
        // The demo certificate is looked for in the parent of the schema folder; for
        // /usr/share/reinf/schemas that is /usr/share/reinf/certs/... It is added only if the file
        // exists, otherwise only the sandbox's own ca.pem is trusted.
        if (QFileInfo::exists(demo))
            o.cfg.clientCas.push_back(demo.toStdString());
    }
    return o;
}

} // namespace reinf::sandbox
