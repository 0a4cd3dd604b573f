// Builds the sandbox's answers as text: fixed element order, escaped values, one declaration.
#include "ReturnBuilder.h"

#include "Tempo.h"
#include "Totalizacao.h"
#include "XmlUtil.h"

#include <cstdio>

namespace reinf::sandbox::retorno {

namespace {

// One namespace for the lot answer and one for each of the four event returns; kFormas pairs each
// return with its namespace and root element.
const char *kNsLote = "http://www.reinf.esocial.gov.br/schemas/retornoLoteEventosAssincrono/v1_00_00";
const char *kNsTotal = "http://www.reinf.esocial.gov.br/schemas/evtTotal/v2_01_02";
const char *kNsRet = "http://www.reinf.esocial.gov.br/schemas/evtRet/v2_01_02";
const char *kNsTotalContrib = "http://www.reinf.esocial.gov.br/schemas/evtTotalContrib/v2_01_02";
const char *kNsRetCons = "http://www.reinf.esocial.gov.br/schemas/evtRetCons/v2_01_02";

// The four returns: R-9001 and R-9005 per event, R-9011 and R-9015 for the closings.
enum class Retorno { R9001, R9005, R9011, R9015 };
struct FormaRetorno {
    Retorno tipo;
    const char *ns;
    const char *elemento;
};
const FormaRetorno kFormas[] = {
    {Retorno::R9001, kNsTotal, "evtTotal"},
    {Retorno::R9005, kNsRet, "evtRet"},
    {Retorno::R9011, kNsTotalContrib, "evtTotalContrib"},
    {Retorno::R9015, kNsRetCons, "evtRetCons"},
};

// A closing overrides the per-event choice: R-2099 answers with R-9011 and R-4099 with R-9015,
// whatever retornoR9005 says. Every Retorno value has a row in kFormas, so the final return is
// reached only if a row is removed.
const FormaRetorno &formaDe(const ResultadoEvento &r)
{
    Retorno t = r.retornoR9005() ? Retorno::R9005 : Retorno::R9001;
    if (r.tipo == xml::TipoEvento::R2099)
        t = Retorno::R9011;
    else if (r.tipo == xml::TipoEvento::R4099)
        t = Retorno::R9015;
    for (const auto &f : kFormas)
        if (f.tipo == t)
            return f;
    return kFormas[0];
}

// Escapes the value but not the element name, so nome must be a literal tag name.
void el(std::string &out, const char *nome, const std::string &valor)
{
    out += '<';
    out += nome;
    out += '>';
    out += escape(valor);
    out += "</";
    out += nome;
    out += '>';
}

// Opens the declaration, the Reinf root in the lot namespace and ideContribuinte. Each caller
// appends its own parts and closes with kFim.
std::string cabecalho(const Contribuinte8 &c)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Reinf xmlns=\"";
    s += kNsLote;
    s += "\"><retornoLoteEventosAssincrono><ideContribuinte>";
    el(s, "tpInsc", std::to_string(c.tpInsc));
    el(s, "nrInsc", c.nrInsc);
    s += "</ideContribuinte>";
    return s;
}

// Descriptions and locations are cut to 2048 bytes. The ocorrencias block is written only when
// there is at least one occurrence, and an empty location is left out.
void statusXml(std::string &s, int cd, const std::string &desc, const std::vector<Ocorrencia> &ocs)
{
    s += "<status>";
    el(s, "cdResposta", std::to_string(cd));
    el(s, "descResposta", desc.substr(0, 2048));
    if (!ocs.empty()) {
        s += "<ocorrencias>";
        for (const auto &o : ocs) {
            s += "<ocorrencia>";
            el(s, "codigo", o.codigo);
            el(s, "descricao", o.descricao.substr(0, 2048));
            el(s, "tipo", std::to_string(o.tipo));
            if (!o.localizacao.empty())
                el(s, "localizacao", o.localizacao.substr(0, 2048));
            s += "</ocorrencia>";
        }
        s += "</ocorrencias>";
    }
    s += "</status>";
}

void recepcaoXml(std::string &s, const std::string &protocolo, const std::string &dhRecepcao)
{
    s += "<dadosRecepcaoLote>";
    el(s, "dhRecepcao", dhRecepcao);
    el(s, "versaoAplicativoRecepcao", kVersaoAplicativo);
    el(s, "protocoloEnvio", protocolo);
    s += "</dadosRecepcaoLote>";
}

const char *kFim = "</retornoLoteEventosAssincrono></Reinf>";

// Cuts to a maximum length at a UTF-8 character boundary.
std::string limitar(const std::string &t, size_t max)
{
    if (t.size() <= max)
        return t;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80)
        --n;
    return t.substr(0, n);
}

} // namespace

std::string status(const Contribuinte8 &c, int cd, const std::string &desc, const std::vector<Ocorrencia> &ocs)
{
    std::string s = cabecalho(c);
    statusXml(s, cd, desc, ocs);
    s += kFim;
    return s;
}

// A reception answer: cdResposta 1, no occurrences, followed by the reception data with the
// protocol.
std::string recebido(const Contribuinte8 &c, const std::string &protocolo, const std::string &dhRecepcao)
{
    std::string s = cabecalho(c);
    statusXml(s, 1, "Lote recebido com sucesso, aguardando processamento.", {});
    recepcaoXml(s, protocolo, dhRecepcao);
    s += kFim;
    return s;
}

// The reserve is only a preallocation guess of about 4 KB per event. dadosProcessamentoLote and
// retornoEventos are written only when there are events.
std::string consulta(const Contribuinte8 &c, int cd, const std::string &desc, const std::string &protocolo,
                     const std::string &dhRecepcao, const std::vector<EventoRetornado> &eventos)
{
    std::string s = cabecalho(c);
    s.reserve(s.size() + 512 + eventos.size() * 4096);
    statusXml(s, cd, desc, {});
    recepcaoXml(s, protocolo, dhRecepcao);
    if (!eventos.empty()) {
        s += "<dadosProcessamentoLote>";
        el(s, "versaoAplicativoProcessamentoLote", kVersaoAplicativo);
        s += "</dadosProcessamentoLote><retornoEventos>";
        for (const auto &e : eventos) {
            s += "<evento Id=\"" + escape(e.id) + "\"";
            if (e.duplicado)
                s += " evtDupl=\"true\"";
            s += "><retornoEvento>";
            // Each event's return document is inserted as markup, not escaped.
            s += e.documento;
            s += "</retornoEvento></evento>";
        }
        s += "</retornoEventos>";
    }
    s += kFim;
    return s;
}

std::string idRetorno(int tpInsc, const std::string &nrInsc, int64_t agoraMs, uint64_t seq)
{
    // The inscription is left-padded with zeros to 14 characters, or cut to its first 14. The
    // sequence is taken modulo 100000 as five digits, so seq 123456 gives "23456". buf holds those
    // five digits plus the terminator.
    const std::string nr = nrInsc.size() >= 14 ? nrInsc.substr(0, 14) : std::string(14 - nrInsc.size(), '0') + nrInsc;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05llu", static_cast<unsigned long long>(seq % 100000ULL));
    return "ID" + std::to_string(tpInsc) + nr + carimbo14(agoraMs) + buf;
}

std::string eventoRetorno(const ResultadoEvento &r, const ContextoLote &lote, const std::string &idRet,
                          const std::string &dhProcess)
{
    // The root element and namespace come from formaDe. idRet goes into the id attribute without
    // escaping.
    const FormaRetorno &forma = formaDe(r);
    const char *elemento = forma.elemento;
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Reinf xmlns=\"";
    s += forma.ns;
    s += "\"><";
    s += elemento;
    s += " id=\"" + idRet + "\">";
    // R-9005 restricts perApur to AAAA-MM; R-9001 also takes a date. Table events have none.
    if (r.perApur.size() >= 7) {
        s += "<ideEvento>";
        el(s, "perApur", r.perApur.substr(0, 7));
        s += "</ideEvento>";
    }
    s += "<ideContri>";
    el(s, "tpInsc", std::to_string(r.tpInsc));
    // An empty inscription is written as "00000000" so the element is never empty.
    el(s, "nrInsc", r.nrInsc.empty() ? "00000000" : r.nrInsc);
    s += "</ideContri><ideRecRetorno><ideStatus>";
    el(s, "cdRetorno", r.aceito ? "0" : "1");
    // A special descRetorno takes precedence; otherwise the text follows aceito, as cdRetorno
    // does.
    el(s, "descRetorno", !r.descRetorno.empty() ? r.descRetorno : r.aceito ? "SUCESSO" : "ERRO");
    for (const auto &o : r.ocorrencias) {
        s += "<regOcorrs>";
        el(s, "tpOcorr", std::to_string(o.tipo));
        if (!o.localizacao.empty())
            el(s, "localErroAviso", limitar(o.localizacao, 200));
        el(s, "codResp", o.codigo);
        el(s, "dscResp", limitar(o.descricao, 999));
        s += "</regOcorrs>";
    }
    s += "</ideStatus></ideRecRetorno><infoRecEv>";
    switch (forma.tipo) {
    case Retorno::R9005:
    case Retorno::R9015:
        // nrRecArqBase is mandatory in R-9005 and R-9015; a refused event has no receipt.
        el(s, "nrRecArqBase", r.recibo);
        el(s, "nrProtLote", lote.protocolo);
        break;
    // When the event has no nrProtEntr of its own, the lot's protocol is used; the receipt is
    // optional.
    case Retorno::R9011:
        el(s, "nrProtEntr", r.nrProtEntr.empty() ? lote.protocolo : r.nrProtEntr);
        if (!r.recibo.empty())
            el(s, "nrRecArqBase", r.recibo);
        break;
    case Retorno::R9001:
        if (!r.recibo.empty())
            el(s, "nrRecArqBase", r.recibo);
        if (!r.nrProtEntr.empty())
            el(s, "nrProtEntr", r.nrProtEntr);
        break;
    }
    el(s, "dhRecepcao", lote.dhRecepcao);
    el(s, "dhProcess", dhProcess);
    el(s, "tpEv", r.codigoTipo);
    // An empty event id is written as "ID"; longer ids are cut to 36 bytes.
    el(s, "idEv", r.id.empty() ? std::string("ID") : limitar(r.id, 36));
    el(s, "hash", r.hash);
    if (forma.tipo == Retorno::R9015)
        el(s, "fechRet", r.fechRet.empty() ? "0" : r.fechRet);
    s += "</infoRecEv>";
    // Totals go only into accepted returns. The flag tells escreverInfoTotal whether the R-9005
    // form applies.
    if (r.aceito && r.totais)
        escreverInfoTotal(s, forma.tipo == Retorno::R9005, *r.totais);
    // The DCTFWeb bookkeeping the closing fed; the receipt stands for its identifier here.
    if (r.aceito && r.consolidado)
        escreverConsolidado(s, forma.tipo == Retorno::R9015, *r.consolidado,
                            limitar(r.recibo.size() >= 8 ? r.recibo : "00000000", 19));
    s += "</";
    s += elemento;
    s += "></Reinf>";
    return s;
}

} // namespace reinf::sandbox::retorno
