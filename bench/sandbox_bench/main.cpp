// sandbox_bench: how many one-event lots per second the sandbox receives and processes when one
// client sends them over one reused HTTPS connection (the engine's pattern), with real XSD
// validation, signature verification and signed returns. Prints figures, one per line.
#include "SandboxServer.h"

#include "platform/reinfxml/Certificate.h"
#include "platform/reinfxml/Configuracoes.h"
#include "platform/reinfxml/Signer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <openssl/provider.h>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the user plus system CPU of the whole process in seconds, all threads included. For
// example, 1 s 500 000 µs of user time and 250 000 µs of system time gives 1.75.
double cpuSegundos()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Common namespace prefix; each document appends its own schema path and version.
const char *kNs = "http://www.reinf.esocial.gov.br/schemas/";

std::string id(int n)
{
    char buf[64];
    // The last seven characters come from n: n / 100000 in two digits, then n % 100000 in five. So
    // n = 123456 ends in "0123456", and each lot and event gets its own id.
    std::snprintf(buf, sizeof buf, "ID100000012345678202612160800%02d%05d", n / 100000, n % 100000);
    return buf;
}

// The contributor registration event, sent once before timing starts.
std::string r1000(int n)
{
    return std::string("<Reinf xmlns=\"") + kNs + "evtInfoContribuinte/v2_01_02\"><evtInfoContri id=\"" + id(n) +
           "\"><ideEvento><tpAmb>2</tpAmb><procEmi>1</procEmi><verProc>bench</verProc></ideEvento><ideContri><tpInsc>1"
           "</tpInsc><nrInsc>12345678</nrInsc></ideContri><infoContri><inclusao><idePeriodo><iniValid>2024-01</iniValid>"
           "</idePeriodo><infoCadastro><classTrib>99</classTrib><indEscrituracao>0</indEscrituracao><indDesoneracao>0"
           "</indDesoneracao><indAcordoIsenMulta>0</indAcordoIsenMulta><contato><nmCtt>BENCH</nmCtt><cpfCtt>12345678909"
           "</cpfCtt></contato></infoCadastro></inclusao></infoContri></evtInfoContri></Reinf>";
}

std::string r2010(int n)
{
    char cnpj[16];
    // The provider's number, zero-padded to 14 digits: n = 5 gives "00000010000005", so each event
    // differs.
    std::snprintf(cnpj, sizeof cnpj, "%014d", 10000000 + n);
    return std::string("<Reinf xmlns=\"") + kNs + "evtTomadorServicos/v2_01_02\"><evtServTom id=\"" + id(n) +
           "\"><ideEvento><indRetif>1</indRetif><perApur>2024-04</perApur><tpAmb>2</tpAmb><procEmi>1</procEmi><verProc>"
           "bench</verProc></ideEvento><ideContri><tpInsc>1</tpInsc><nrInsc>12345678</nrInsc></ideContri><infoServTom>"
           "<ideEstabObra><tpInscEstab>1</tpInscEstab><nrInscEstab>12345678000195</nrInscEstab><indObra>0</indObra>"
           "<idePrestServ><cnpjPrestador>" + cnpj + "</cnpjPrestador><vlrTotalBruto>10000,00</vlrTotalBruto>"
           "<vlrTotalBaseRet>10000,00</vlrTotalBaseRet><vlrTotalRetPrinc>1100,00</vlrTotalRetPrinc><indCPRB>0</indCPRB>"
           "<nfs><serie>1</serie><numDocto>1001</numDocto><dtEmissaoNF>2024-04-10</dtEmissaoNF><vlrBruto>10000,00"
           "</vlrBruto><infoTpServ><tpServico>100000003</tpServico><vlrBaseRet>10000,00</vlrBaseRet><vlrRetencao>1100,00"
           "</vlrRetencao></infoTpServ></nfs></idePrestServ></ideEstabObra></infoServTom></evtServTom></Reinf>";
}

// Wraps one signed event in a one-event lot whose evento Id equals the event's id.
std::string lote(const std::string &evento, int n)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Reinf xmlns=\"") + kNs +
           "envioLoteEventosAssincrono/v1_00_00\"><envioLoteEventos><ideContribuinte><tpInsc>1</tpInsc><nrInsc>12345678"
           "</nrInsc></ideContribuinte><eventos><evento Id=\"" + id(n) + "\">" + evento + "</evento></eventos>"
           "</envioLoteEventos></Reinf>";
}

// libcurl write callback. It appends each chunk of t*n bytes to the string given as
// CURLOPT_WRITEDATA, and returning the full count keeps the transfer going.
size_t escrever(char *p, size_t t, size_t n, void *u)
{
    static_cast<std::string *>(u)->append(p, t * n);
    return t * n;
}

std::string entre(const std::string &s, const std::string &a, const std::string &b)
{
    // Returns the text between the first a and the next b after it. The result is empty when a is
    // absent, and the rest of s when b is absent.
    const size_t i = s.find(a);
    if (i == std::string::npos)
        return {};
    const size_t j = s.find(b, i + a.size());
    return s.substr(i + a.size(), j - i - a.size());
}

} // namespace

int main(int argc, char **argv)
{
    // Once any provider is loaded explicitly, OpenSSL no longer loads the default one by itself,
    // so both are loaded here.
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    QCoreApplication app(argc, argv);
    // The lot count comes from the first argument, or 1000 when there is none.
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;

    // The certificates sit beside the default schema directory, one level up.
    const QString share = QFileInfo(reinf::xml::pathSchemasPadrao()).dir().path();
    const QString pfx = share + "/certs/teste-12345678000195.pfx";
    const QString certPem = share + "/certs/teste-12345678000195-cert.pem";
    QTemporaryDir tmp;

    reinf::sandbox::SandboxConfig cfg;
    // The sandbox's CA files go under the temporary directory and disappear with it.
    cfg.caDir = (tmp.path() + "/ca").toStdString();
    cfg.clientCas = {certPem.toStdString()};
    cfg.pathSchemas = reinf::xml::pathSchemasPadrao().toStdString();
    // No artificial delay and no request logging, so only real processing is measured.
    cfg.delayMs = 0;
    cfg.logRequisicoes = false;
    reinf::sandbox::SandboxServer servidor(cfg);
    servidor.iniciar();

    // Signing is the client's work; it is done before the clock starts.
    const reinf::xml::Signer assinador(reinf::xml::Certificate::fromFile(pfx, reinf::xml::Segredo(QStringLiteral("reinf-teste"))));
    // Strips the XML declaration from the signed event so it can be nested inside the lot
    // document.
    auto assinado = [&](const std::string &xml) {
        QByteArray s = assinador.assinar(QByteArray::fromStdString(xml));
        return s.mid(s.indexOf("?>") + 2).trimmed().toStdString();
    };
    std::vector<std::string> lotes;
    // Index 0 holds the R-1000 lot and indexes 1..n hold the R-2010 lots.
    lotes.reserve(static_cast<size_t>(n) + 1);
    lotes.push_back(lote(assinado(r1000(0)), 0));
    for (int i = 1; i <= n; ++i)
        lotes.push_back(lote(assinado(r2010(i)), i));

    // One easy handle serves every request, so libcurl keeps reusing the same TLS connection.
    CURL *c = curl_easy_init();
    std::string corpo;
    const std::string pfxPath = pfx.toStdString(), ca = servidor.arquivoCa();
    // The client trusts the sandbox's CA and authenticates with the PKCS#12 file whose certificate
    // the server lists among its client CAs.
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_SSLCERT, pfxPath.c_str());
    curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(c, CURLOPT_KEYPASSWD, "reinf-teste");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, escrever);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &corpo);
    curl_slist *hdr = curl_slist_append(nullptr, "Content-Type: application/xml");
    auto post = [&](const std::string &body) {
        corpo.clear();
        curl_easy_setopt(c, CURLOPT_URL, (servidor.url() + "/recepcao/lotes").c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdr);
        // Setting POSTFIELDS on each call switches the handle back to POST after consultar set
        // GET. The body is not copied, so it must outlive the perform.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        long status = 0;
        // The status is read only after a successful transfer, and anything other than 201 ends
        // the run.
        if (curl_easy_perform(c) != CURLE_OK || (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status), status != 201)) {
            std::fprintf(stderr, "sandbox_bench: recepção falhou (%ld)\n", status);
            std::exit(1);
        }
        return entre(corpo, "<protocoloEnvio>", "</protocoloEnvio>");
    };
    auto consultar = [&](const std::string &prot) {
        corpo.clear();
        curl_easy_setopt(c, CURLOPT_URL, (servidor.url() + "/consulta/lotes/" + prot).c_str());
        // Switches the reused handle to GET. A reply without cdResposta parses as 0.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_perform(c);
        return std::atoi(entre(corpo, "<cdResposta>", "</cdResposta>").c_str());
    };

    // Warm-up: the contributor's R-1000 (also opens the connection).
    std::string prot = post(lotes[0]);
    // Code 1 is treated as still pending and is polled every millisecond.
    while (consultar(prot) == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // CPU time and the wall clock start only after signing and the warm-up.
    const double cpu0 = cpuSegundos();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> protocolos;
    protocolos.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i)
        protocolos.push_back(post(lotes[static_cast<size_t>(i)]));
    // The reception phase ends once every post has returned its protocol.
    const auto t1 = std::chrono::steady_clock::now();
    // Lots are processed in order: the last one done means all are done. Then each is consulted once.
    int cd = 1;
    // Polls every 20 ms while the last lot still answers 1.
    while ((cd = consultar(protocolos.back())) == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int aceitos = 0;
    for (const auto &p : protocolos)
        aceitos += consultar(p) == 2;
    const auto t2 = std::chrono::steady_clock::now();
    const double cpu = cpuSegundos() - cpu0;
    const double sRecepcao = std::chrono::duration<double>(t1 - t0).count();
    const double sTotal = std::chrono::duration<double>(t2 - t0).count();
    // Throughput over the whole cycle: sending, processing and one consultation of each lot.
    const double lotesPorS = n / sTotal;

    std::printf("lots: %d (one R-2010 each, %d accepted)\n", n, aceitos);
    std::printf("reception_lots_per_s: %.1f\n", n / sRecepcao);
    std::printf("sandbox_lots_per_s (send + process + consult each): %.1f\n", lotesPorS);
    // CPU of this process (sandbox and client) per lot: what the figure would be on idle cores.
    std::printf("cpu_ms_per_lot (sandbox + client, all threads): %.2f\n", 1000.0 * cpu / n);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    // What the same CPU cost allows when the cores are not shared with other work.
    std::printf("sandbox_lots_per_s_if_cores_idle (estimate): %.0f\n",
                std::thread::hardware_concurrency() * 1000.0 / (1000.0 * cpu / n));
    std::printf("stats: %s\n", servidor.estatisticas().c_str());
    // The target is 200 lots/s, so 250 lots/s gives 0.80.
    std::printf("ratio sandbox_lots_per_s_target: %.2f (target <= 1.0)\n", 200.0 / lotesPorS);
    curl_slist_free_all(hdr);
    curl_easy_cleanup(c);
    servidor.parar();
    // The exit status is 1 unless every lot was accepted.
    return aceitos == n ? 0 : 1;
}
