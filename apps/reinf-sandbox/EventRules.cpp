// The sandbox's rule subset: the mistakes real senders make (order of events, duplicates,
// closed periods, exclusions), checked against the state of earlier lots.
#include "EventRules.h"

#include "Tempo.h"
#include "XmlServices.h"
#include "XmlUtil.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <algorithm>
#include <cctype>
#include <cstdio>

namespace reinf::sandbox {

using xml::TipoEvento;

namespace {

// Groups the event kinds for the checks below. Tabela holds R-1000 and R-1070, S2000 and S4000
// hold the periodic and closing kinds of each series, and Exclusao holds R-9000. Only the default
// case of aplicar reads the series, to choose the closed-period set and the message text.
enum class Serie { Tabela, S2000, S4000, Exclusao };

// How each kind takes part in the rules: its series, where its uniqueness key sits (paths below
// the event element; empty = no key), and which groups cite R-1070 processes.
struct CitacaoProcesso {
    const char *grupo;   // element holding the citation (searched anywhere in the event)
    const char *tp;      // its process-type child; null = any type
    const char *nr;      // its process-number child
    // An empty or absent code skips the suspension check in aplicar. A non-empty code must be in
    // the cited process's codSusp set when that process has codigosConhecidos set.
    const char *cod;     // its suspension-code child (optional in every layout)
};

// One row per accepted event kind, found by regraDe. A kind that has no row is rejected with
// EventoTipo in preanalisar, before any check that uses the state.
struct RegraTipo {
    TipoEvento tipo;
    Serie serie;
    // Paths read with textAt below the event element. aplicar joins their texts after the kind
    // code and the period with '|' to build chaveUnica. The texts are joined as read, so an absent
    // element adds an empty field rather than skipping the key.
    std::vector<const char *> chave;
    // Each citation is looked up in every matching group of the event, and each group must name an
    // R-1070 process whose validity covers the period.
    std::vector<CitacaoProcesso> processos;
};

// A function-local static, built on the first call and shared by every later call. regraDe scans
// it in order, and each kind appears once.
const std::vector<RegraTipo> &regras()
{
    static const std::vector<RegraTipo> t = {
        {TipoEvento::R1000, Serie::Tabela, {}, {}},
        {TipoEvento::R1070, Serie::Tabela, {}, {}},
        {TipoEvento::R2010, Serie::S2000,
         {"infoServTom/ideEstabObra/tpInscEstab", "infoServTom/ideEstabObra/nrInscEstab",
          "infoServTom/ideEstabObra/idePrestServ/cnpjPrestador"},
         {{"infoProcRetPr", "tpProcRetPrinc", "nrProcRetPrinc", "codSuspPrinc"},
          {"infoProcRetAd", "tpProcRetAdic", "nrProcRetAdic", "codSuspAdic"}}},
        {TipoEvento::R2050, Serie::S2000, {"infoComProd/ideEstab/tpInscEstab", "infoComProd/ideEstab/nrInscEstab"},
         {{"infoProc", "tpProc", "nrProc", "codSusp"}}},
        {TipoEvento::R2055, Serie::S2000,
         {"infoAquisProd/ideEstabAdquir/tpInscAdq", "infoAquisProd/ideEstabAdquir/nrInscAdq",
          "infoAquisProd/ideEstabAdquir/ideProdutor/tpInscProd", "infoAquisProd/ideEstabAdquir/ideProdutor/nrInscProd"},
         {{"infoProcJud", nullptr, "nrProcJud", "codSusp"}}},
        {TipoEvento::R2060, Serie::S2000, {"infoCPRB/ideEstab/tpInscEstab", "infoCPRB/ideEstab/nrInscEstab"},
         {{"infoProc", "tpProc", "nrProc", "codSusp"}}},
        {TipoEvento::R2098, Serie::S2000, {}, {}},
        {TipoEvento::R2099, Serie::S2000, {}, {}},
        {TipoEvento::R4010, Serie::S4000,
         {"ideEstab/tpInscEstab", "ideEstab/nrInscEstab", "ideEstab/ideBenef/cpfBenef", "ideEstab/ideBenef/ideEvtAdic"},
         {{"infoProcRet", "tpProcRet", "nrProcRet", "codSusp"}}},
        {TipoEvento::R4020, Serie::S4000,
         {"ideEstab/tpInscEstab", "ideEstab/nrInscEstab", "ideEstab/ideBenef/cnpjBenef", "ideEstab/ideBenef/ideEvtAdic"},
         {{"infoProcRet", "tpProcRet", "nrProcRet", "codSusp"}}},
        {TipoEvento::R4040, Serie::S4000, {}, {{"infoProcRet", "tpProcRet", "nrProcRet", "codSusp"}}},
        {TipoEvento::R4080, Serie::S4000, {"ideEstab/tpInscEstab", "ideEstab/nrInscEstab", "ideEstab/ideFont/cnpjFont"},
         {{"infoProcRet", "tpProcRet", "nrProcRet", "codSusp"}}},
        {TipoEvento::R4099, Serie::S4000, {}, {}},
        {TipoEvento::R9000, Serie::Exclusao, {}, {}},
    };
    return t;
}

// The value relations the authority states for the layout: in every `grupo` element of the event, the sum of
// the `parte` elements below it may be at most `limite` (hundredths of a percent) of `todo`. A
// missing amount counts as zero; an event without any `parte` is not checked.
struct RelacaoValor {
    // Rows whose tipo differs from the event's kind are skipped, so each event sees only its own
    // relations.
    TipoEvento tipo;
    const char *grupo;
    const char *parte;   // path below grupo; every match is summed
    const char *todo;    // path below grupo
    int limite;          // 10000 = 100%
    // The occurrence code that is reported, with texto as its message and the group and parte path
    // as its location.
    const char *codigo;
    const char *texto;
};

const RelacaoValor kRelacoesValor[] = {
    // R-2010: any retention rate is accepted up to 11% of the base.
    {TipoEvento::R2010, "infoTpServ", "vlrRetencao", "vlrBaseRet", 1100, codigo::RetencaoAcimaDe11,
     "O valor da retenção (vlrRetencao) não pode exceder 11% da base de cálculo (vlrBaseRet)."},
    {TipoEvento::R2010, "idePrestServ", "vlrTotalRetPrinc", "vlrTotalBaseRet", 1100, codigo::RetencaoAcimaDe11,
     "O total da retenção principal (vlrTotalRetPrinc) não pode exceder 11% do total da base de cálculo "
     "(vlrTotalBaseRet)."},
    // R-2050: suspended contributions within the rates of the revenue.
    {TipoEvento::R2050, "tipoCom", "infoProc/vlrCPSusp", "vlrRecBruta", 250, codigo::SuspensaoAcimaDoLimite,
     "A soma dos valores informados em vlrCPSusp não pode ser superior a 2,5% de vlrRecBruta."},
    {TipoEvento::R2050, "tipoCom", "infoProc/vlrRatSusp", "vlrRecBruta", 10, codigo::SuspensaoAcimaDoLimite,
     "A soma dos valores informados em vlrRatSusp não pode ser superior a 0,1% de vlrRecBruta."},
    {TipoEvento::R2050, "tipoCom", "infoProc/vlrSenarSusp", "vlrRecBruta", 25, codigo::SuspensaoAcimaDoLimite,
     "A soma dos valores informados em vlrSenarSusp não pode ser superior a 0,25% de vlrRecBruta."},
    // R-4010: the gross income includes the taxable one, which is the base of the tax withheld.
    {TipoEvento::R4010, "infoPgto", "vlrRendTrib", "vlrRendBruto", 10000, codigo::TributavelAcimaDoBruto,
     "O rendimento tributável (vlrRendTrib) não pode ser superior ao rendimento bruto (vlrRendBruto)."},
    {TipoEvento::R4010, "infoPgto", "vlrIR", "vlrRendTrib", 10000, codigo::ImpostoAcimaDaBase,
     "O imposto retido (vlrIR) não pode ser superior ao rendimento tributável (vlrRendTrib)."},
    // R-4020: each withheld amount against its own base.
    {TipoEvento::R4020, "retencoes", "vlrIR", "vlrBaseIR", 10000, codigo::ImpostoAcimaDaBase,
     "O imposto de renda retido (vlrIR) não pode ser superior à sua base de cálculo (vlrBaseIR)."},
    {TipoEvento::R4020, "retencoes", "vlrAgreg", "vlrBaseAgreg", 10000, codigo::ImpostoAcimaDaBase,
     "A retenção agregada (vlrAgreg) não pode ser superior à sua base de cálculo (vlrBaseAgreg)."},
    {TipoEvento::R4020, "retencoes", "vlrCSLL", "vlrBaseCSLL", 10000, codigo::ImpostoAcimaDaBase,
     "A CSLL retida (vlrCSLL) não pode ser superior à sua base de cálculo (vlrBaseCSLL)."},
    {TipoEvento::R4020, "retencoes", "vlrCofins", "vlrBaseCofins", 10000, codigo::ImpostoAcimaDaBase,
     "A COFINS retida (vlrCofins) não pode ser superior à sua base de cálculo (vlrBaseCofins)."},
    {TipoEvento::R4020, "retencoes", "vlrPP", "vlrBasePP", 10000, codigo::ImpostoAcimaDaBase,
     "O PIS/PASEP retido (vlrPP) não pode ser superior à sua base de cálculo (vlrBasePP)."},
    // R-4040: the base is the net amount grossed up (net / 0,65).
    {TipoEvento::R4040, "infoPgto", "vlrLiq", "vlrBaseIR", 10000, codigo::BaseAbaixoDoLiquido,
     "A base de cálculo reajustada (vlrBaseIR = vlrLiq / 0,65) não pode ser inferior ao valor líquido (vlrLiq)."},
    {TipoEvento::R4040, "infoPgto", "vlrIR", "vlrBaseIR", 10000, codigo::ImpostoAcimaDaBase,
     "O imposto retido (vlrIR) não pode ser superior à base de cálculo (vlrBaseIR)."},
    {TipoEvento::R4080, "infoRec", "vlrIR", "vlrBaseIR", 10000, codigo::ImpostoAcimaDaBase,
     "O imposto retido (vlrIR) não pode ser superior à base de cálculo (vlrBaseIR)."},
};

// Every element at `steps` ("a/b") below `no`, all branches followed.
void coletar(xmlNode *no, std::string_view steps, std::vector<xmlNode *> &out)
{
    // Splits off the first step. For "infoProc/vlrCPSusp", nome is "infoProc" and the rest,
    // "vlrCPSusp", is searched again below each infoProc child, so matches in every branch are
    // gathered.
    const size_t barra = steps.find('/');
    const std::string nome(steps.substr(0, barra));
    // When no '/' is left, the children named by the last step are results. Otherwise each child
    // recurses with the remaining path. No matching children means nothing is added.
    for (xmlNode *f : children(no, nome.c_str())) {
        if (barra == std::string_view::npos)
            out.push_back(f);
        else
            coletar(f, steps.substr(barra + 1), out);
    }
}

// Linear search of the rule table. It returns nullptr for a kind that has no row, and preanalisar
// treats that as an unaccepted event.
const RegraTipo *regraDe(TipoEvento tipo)
{
    for (const auto &r : regras())
        if (r.tipo == tipo)
            return &r;
    return nullptr;
}

// The eight kinds that R-9000 may exclude. Their stored records keep the period. Table events
// (R-1000, R-1070) and closings are not in this list.
bool periodico(TipoEvento t)
{
    switch (t) {
    case TipoEvento::R2010: case TipoEvento::R2050: case TipoEvento::R2055: case TipoEvento::R2060:
    case TipoEvento::R4010: case TipoEvento::R4020: case TipoEvento::R4040: case TipoEvento::R4080:
        return true;
    default:
        return false;
    }
}

// SHA-256 of the raw event text, encoded as Base64. The 32-byte digest encodes to 44 characters,
// so the 64-byte buffer holds it with its terminator. aplicar compares this value to tell a resend
// of the same event from a different event that reuses the id.
std::string hashBase64(const std::string &bytes)
{
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), md);
    unsigned char out[64];
    const int n = EVP_EncodeBlock(out, md, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char *>(out), static_cast<size_t>(n));
}

// Left-pads with zeros to 14 characters, so "12345678" becomes "00000012345678". Strings of 14
// characters or more are returned unchanged.
std::string pad14(const std::string &nr) { return nr.size() >= 14 ? nr : std::string(14 - nr.size(), '0') + nr; }

// True for an empty string, because all_of holds over no characters.
bool digitos(const std::string &s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }

// Any series other than S4000 gives "R-2000". Only the periodic default case calls it.
std::string serieTexto(Serie s) { return s == Serie::S4000 ? "R-4000" : "R-2000"; }

// Keeps the first seven characters of an R-9000 period. A shorter text is returned as it is.
std::string comoAviso(const std::string &perApur) { return perApur.size() >= 7 ? perApur.substr(0, 7) : perApur; }

// Collects occurrences; the first error decides the outcome but all are reported.
struct Coletor {
    // The result being built. The collector only appends to it, so it must outlive the Coletor.
    ResultadoEvento &r;
    // Keeps only the last 200 characters of an overlong location, so the end of the path, which
    // names the offending element, survives.
    void erro(const char *cod, std::string texto, std::string local = {})
    {
        if (local.size() > 200)
            local = local.substr(local.size() - 200);
        r.ocorrencias.push_back({1, cod, std::move(texto), std::move(local)});
    }
    // True only while no occurrence of any kind is recorded. Schema occurrences that preanalisar
    // stores directly count too, so any occurrence stops further checks.
    bool ok() const { return r.ocorrencias.empty(); }
};

} // namespace

// True for the R-4000 series kinds, including the R-4099 closing, and false for any other kind or
// when the kind was never recognised.
bool ResultadoEvento::retornoR9005() const
{
    if (!tipo)
        return false;
    switch (*tipo) {
    case TipoEvento::R4010: case TipoEvento::R4020: case TipoEvento::R4040: case TipoEvento::R4080:
    case TipoEvento::R4099:
        return true;
    default:
        return false;
    }
}

// The id is "ID" followed by 34 digits: one tpInsc digit at index 2, the 14-digit zero-padded
// registration at index 3, a 14-digit timestamp at index 17, and five more digits that are not
// checked. It returns an empty string when every part agrees, or else the message of the first
// mismatch.
std::string conferirComposicaoId(const std::string &id, int tpInsc, const std::string &nrInsc)
{
    if (id.size() != 36 || id.compare(0, 2, "ID") != 0 || !digitos(id.substr(2)))
        return "O identificador do evento deve ter a forma ID seguido de 34 dígitos.";
    // The digit's numeric value is compared with tpInsc. For example, '1' against a tpInsc of 1
    // passes.
    if (id[2] - '0' != tpInsc)
        return "O tipo de inscrição contido no identificador do evento (posição 3) difere de ideContri/tpInsc.";
    // With nrInsc "12345678", index 3 to 16 must read "00000012345678".
    if (id.substr(3, 14) != pad14(nrInsc))
        return "A inscrição contida no identificador do evento (posições 4 a 17) difere de ideContri/nrInsc "
               "completado com zeros à esquerda.";
    const std::string ts = id.substr(17, 14);
    // std::stoi cannot throw here, because the whole tail was already checked to be digits.
    const int ano = std::stoi(ts.substr(0, 4)), mes = std::stoi(ts.substr(4, 2)), dia = std::stoi(ts.substr(6, 2));
    const int hora = std::stoi(ts.substr(8, 2)), min = std::stoi(ts.substr(10, 2)), seg = std::stoi(ts.substr(12, 2));
    // February accepts day 29 in every year. The year is only required to be 2000 or later, and no
    // lower bound is needed for hour, minute or second, because digits cannot be negative.
    static const int diasMes[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (ano < 2000 || mes < 1 || mes > 12 || dia < 1 || dia > diasMes[mes - 1] || hora > 23 || min > 59 || seg > 59)
        return "A data e hora de geração contidas no identificador do evento (posições 18 a 31, AAAAMMDDHHMMSS) "
               "são inválidas.";
    return {};
}

// Example: seq 5, tpAmb 2, "R-2010" and "2403" give ev "2010". The check is (5*7919+104729) %
// 100000 = 44324, so the receipt is "5-02-2010-2403-44324". A kind code shorter than six
// characters gives "0000".
std::string formatarRecibo(uint64_t seq, int tpAmb, const std::string &codigoTipo, const std::string &aamm)
{
    const std::string ev = codigoTipo.size() >= 6 ? codigoTipo.substr(2, 4) : "0000";
    char buf[80];
    // The last group is a check number derived from the sequence, so receipts do not look serial.
    std::snprintf(buf, sizeof buf, "%llu-%02d-%s-%s-%05llu", static_cast<unsigned long long>(seq), tpAmb,
                  ev.c_str(), aamm.c_str(), static_cast<unsigned long long>((seq * 7919ULL + 104729ULL) % 100000ULL));
    return buf;
}

// Runs both phases back to back. Callers may also call preanalisar on its own first, since it does
// not touch the state, and call aplicar later, in the order the events must take effect.
ResultadoEvento EventRules::processar(const std::string &xml, const ContextoLote &lote, SandboxState &st) const
{
    PreAnalise p = preanalisar(xml);
    return aplicar(p, lote, st);
}

// Builds a result for an event refused with a given occurrence. It fills whatever id, kind,
// registration and period can be read. When the text does not parse, only the hash and the
// occurrence are set.
ResultadoEvento EventRules::rejeitado(const std::string &xml, const Ocorrencia &o)
{
    ResultadoEvento r;
    r.hash = hashBase64(xml);
    if (auto doc = parseXml(xml)) {
        xmlNode *evt = firstElement(rootElement(doc.get()));
        r.id = attribute(evt, "id");
        if (auto t = xml::tipoPorNamespace(QString::fromStdString(namespaceOf(rootElement(doc.get()))))) {
            r.tipo = t;
            r.codigoTipo = xml::codigoDe(*t).toStdString();
        }
        // A missing or non-numeric tpInsc makes atoi return 0, which is raised to 1.
        r.tpInsc = std::max(1, std::atoi(textAt(evt, "ideContri/tpInsc").c_str()));
        r.nrInsc = textAt(evt, "ideContri/nrInsc");
        r.perApur = textAt(evt, "ideEvento/perApur");
    }
    r.ocorrencias.push_back(o);
    return r;
}

// The checks that need no sandbox state: parsing, kind, schema, signature, signer and id
// composition. Each early return leaves completa false, and aplicar then reports only what was
// collected here.
PreAnalise EventRules::preanalisar(const std::string &xmlEvento) const
{
    PreAnalise p;
    ResultadoEvento &r = p.r;
    Coletor c{r};
    // Hashed before parsing, so even text that is not XML gets a hash in its result.
    r.hash = hashBase64(xmlEvento);

    std::string erroXml;
    p.doc = parseXml(xmlEvento, &erroXml);
    xmlNode *raiz = rootElement(p.doc.get());
    xmlNode *evt = firstElement(raiz);
    p.evt = evt;
    if (!raiz || !evt) {
        c.erro(codigo::EventoSchema, "O evento não é um documento XML válido: " + erroXml);
        return p;
    }
    r.id = attribute(evt, "id");
    // Same floor as in rejeitado: tpInsc is at least 1.
    r.tpInsc = std::max(1, std::atoi(textAt(evt, "ideContri/tpInsc").c_str()));
    r.nrInsc = textAt(evt, "ideContri/nrInsc");

    const auto tipo = xml::tipoPorNamespace(QString::fromStdString(namespaceOf(raiz)));
    const RegraTipo *regra = tipo ? regraDe(*tipo) : nullptr;
    // The kind comes from the root's namespace, and the root element itself must be named "Reinf".
    // Either failure ends the analysis with EventoTipo.
    if (!regra || localName(raiz) != "Reinf") {
        c.erro(codigo::EventoTipo,
               "O namespace do evento (" + namespaceOf(raiz) +
                   ") não corresponde a um evento aceito por este ambiente (leiaute 2.01.02).",
               localName(raiz));
        return p;
    }
    r.tipo = tipo;
    r.codigoTipo = xml::codigoDe(*tipo).toStdString();
    // R-9000 carries its period under infoExclusao and keeps only its first seven characters.
    // Every other kind reads ideEvento/perApur as it is.
    if (tipo == TipoEvento::R9000)
        r.perApur = comoAviso(textAt(evt, "infoExclusao/perApur"));
    else
        r.perApur = textAt(evt, "ideEvento/perApur");

    // Structure first: a schema error stops the other checks, as the authority does.
    r.ocorrencias = m_xml.validar(xmlEvento, *tipo, codigo::EventoSchema);
    // validar returns the schema occurrences, which become the result's list. Any one of them
    // stops the signature and id checks.
    if (!c.ok())
        return p;

    const Assinatura ass = m_xml.verificar(xmlEvento);
    if (!ass.valida) {
        c.erro(codigo::EventoAssinatura, "A assinatura digital do evento é inválida: " + ass.erro, "Signature");
        return p;
    }
    // Only for tpInsc 1. The part of the certificate CN after its last ':' must be 14 characters
    // long to be compared, and only its first eight characters are matched against nrInsc. A CN
    // without ':' or of another length is not checked.
    if (m_cfg.verificarTitular && r.tpInsc == 1) {
        const size_t sep = ass.titularCn.rfind(':');
        const std::string doc14 = sep == std::string::npos ? std::string() : ass.titularCn.substr(sep + 1);
        if (doc14.size() == 14 && doc14.substr(0, 8) != r.nrInsc.substr(0, 8))
            c.erro(codigo::EventoAssinante,
                   "O certificado que assinou o evento (CNPJ " + doc14 +
                       ") não pertence ao contribuinte informado em ideContri/nrInsc (" + r.nrInsc + ").",
                   "Signature/KeyInfo");
    }

    // The id check runs even after a signer error, so both occurrences can be reported together.
    if (std::string e = conferirComposicaoId(r.id, r.tpInsc, r.nrInsc); !e.empty())
        c.erro(codigo::EventoId, e, localName(evt) + "/@id");

    // Set even when the signer or id check recorded an error. aplicar still runs its duplicate and
    // id-reuse check for such events, and then stops on c.ok().
    p.completa = true;
    return p;
}

ResultadoEvento EventRules::aplicar(PreAnalise &p, const ContextoLote &lote, SandboxState &st) const
{
    // Moves the result out of p, so p.r is left moved-from. p.doc still owns the tree that evt
    // points into, so p must stay alive for the whole call.
    ResultadoEvento r = std::move(p.r);
    Coletor c{r};
    xmlNode *evt = p.evt;
    // Parsing or kind failures leave no kind or no event element. Their collected errors are
    // returned without touching the state.
    if (!r.tipo || !evt)
        return r;
    const auto tipo = r.tipo;
    const RegraTipo *regra = regraDe(*tipo);
    const std::string chaveContrib = SandboxState::chaveContribuinte(r.tpInsc, r.nrInsc);

    // A second send of the very same event answers with the first result (evtDupl). When both
    // arrive in one processing round the first one's return is not signed yet (empty here); the
    // caller copies it once it is.
    if (auto it = st.contribuintes.find(chaveContrib); it != st.contribuintes.end()) {
        // The lookup is by event id within the contributor. It runs before the completa check, so
        // a reused id is detected even for an event that failed schema or signature.
        if (auto ev = it->second.eventos.find(r.id); ev != it->second.eventos.end()) {
            // The same id with the same hash returns the earlier receipt and protocol, marked
            // duplicado. No sequence number is consumed and the state does not change.
            if (ev->second.hash == r.hash) {
                r.aceito = true;
                r.duplicado = true;
                r.retornoAnterior = ev->second.retorno;
                r.recibo = ev->second.recibo;
                r.nrProtEntr = ev->second.nrProtEntr;
                return r;
            }
            // The same id with different content discards any earlier occurrences, so the id-reuse
            // error is the only one reported.
            r.ocorrencias.clear();
            c.erro(codigo::EventoIdRepetido,
                   "O identificador " + r.id + " já foi utilizado por outro evento deste contribuinte, com "
                   "conteúdo diferente. Gere um novo identificador.", "evento/@id");
            return r;
        }
    }

    // Structure, signature and id were checked without the state; their errors stop here.
    if (!p.completa || !c.ok())
        return r;

    // Restricted production's "remove contributor" R-1000 (lot manual 6.3) is recognised before the
    // environment check, because its answer in production is a message of its own.
    const std::string tpAmb = textAt(evt, "ideEvento/tpAmb");
    // Removal is recognised when "RemoverContribuinte" appears as any softHouse nmRazao or as
    // contato/nmCtt, together with classTrib "00" and tpAmb "2".
    if (tipo == TipoEvento::R1000 && c.ok()) {
        xmlNode *modo = firstElement(path(evt, "infoContri"));
        xmlNode *cad = child(modo, "infoCadastro");
        bool remover = false;
        for (xmlNode *sh : children(cad, "softHouse"))
            remover = remover || textAt(sh, "nmRazao") == "RemoverContribuinte";
        remover = remover || textAt(cad, "contato/nmCtt") == "RemoverContribuinte";
        if (remover && textAt(cad, "classTrib") == "00" && tpAmb == "2") {
            // This is checked before the state, so a service configured for any environment other
            // than 2 refuses the removal even if the contributor exists.
            if (m_cfg.ambiente != 2) {
                c.erro(codigo::RemocaoAmbiente, "Esta funcionalidade não está disponível para este ambiente.");
                return r;
            }
            auto it = st.contribuintes.find(chaveContrib);
            if (it == st.contribuintes.end() || it->second.vazio()) {
                c.erro(codigo::RemocaoSemDados,
                       "Não existem informações deste contribuinte, na base de dados, para serem excluídas.");
                return r;
            }
            // Drops every record of the contributor. The method returns before a receipt is
            // numbered, so the result has no recibo.
            st.contribuintes.erase(it);
            r.aceito = true;
            r.descRetorno = "Sucesso.";
            return r;
        }
    }

    // The comparison is textual, so a tpAmb of "02" differs from a configured 2.
    if (tpAmb != std::to_string(m_cfg.ambiente))
        c.erro(codigo::EventoAmbiente,
               "O ambiente informado em tpAmb (" + tpAmb + ") difere do ambiente deste serviço (" +
                   std::to_string(m_cfg.ambiente) +
                   (m_cfg.ambiente == 2 ? " - Produção Restrita)." : " - Produção)."),
               localName(evt) + "/ideEvento/tpAmb");
    if (!c.ok())
        return r;

    // operator[] creates an empty contributor when none exists. The failure path below erases it
    // again if it is still empty.
    Contribuinte &ct = st.contribuintes[chaveContrib];
    // True when any stored R-1000 validity contains the given period.
    auto cadastroVigente = [&](const std::string &per) {
        return std::any_of(ct.cadastro.begin(), ct.cadastro.end(),
                           [&](const InfoCadastro &i) { return i.validade.contem(per); });
    };
    const std::string local = localName(evt);
    std::string chaveUnica;
    std::string substituido;   // event id replaced by a rectification, or excluded by an R-9000

    // Applied only once every check passed; runs with the receipt already assigned.
    std::function<void()> aplicar;

    switch (*tipo) {
    case TipoEvento::R1000: {
        xmlNode *modo = firstElement(path(evt, "infoContri"));
        const std::string nomeModo = localName(modo);
        Periodo p{textAt(modo, "idePeriodo/iniValid"), textAt(modo, "idePeriodo/fimValid")};
        const std::string classTrib = textAt(modo, "infoCadastro/classTrib");
        // An empty fim means the validity is open-ended. Periods are compared as text.
        if (!p.fim.empty() && p.fim < p.ini) {
            c.erro(codigo::CadastroConflitante, "O fim da validade é anterior ao início.",
                   local + "/infoContri/" + nomeModo + "/idePeriodo/fimValid");
            break;
        }
        auto mesmoInicio = std::find_if(ct.cadastro.begin(), ct.cadastro.end(),
                                        [&](const InfoCadastro &i) { return i.validade.ini == p.ini; });
        if (nomeModo == "inclusao") {
            for (const auto &i : ct.cadastro)
                if (i.validade.sobrepoe(p)) {
                    c.erro(codigo::CadastroConflitante,
                           "Já existem informações do contribuinte com validade a partir de " + i.validade.ini +
                               " que se sobrepõem ao período informado. Para mudá-las envie uma alteração.",
                           local + "/infoContri/inclusao/idePeriodo");
                    // This break leaves only the for loop, so the first overlapping validity is
                    // the one reported.
                    break;
                }
            if (c.ok())
                aplicar = [&ct, p, classTrib, &r] { ct.cadastro.push_back({p, classTrib, r.recibo}); };
        } else if (mesmoInicio == ct.cadastro.end()) {
            // Alteration and exclusion both need an existing validity that starts on exactly the
            // same iniValid.
            c.erro(codigo::CadastroInexistente,
                   "Não existem informações do contribuinte com início de validade em " + p.ini +
                       " para " + (nomeModo == "alteracao" ? "alterar" : "excluir") + ".",
                   local + "/infoContri/" + nomeModo + "/idePeriodo/iniValid");
        } else if (nomeModo == "alteracao") {
            // Without novaValidade the validity stays as it is, and only classTrib changes.
            Periodo nova = mesmoInicio->validade;
            if (xmlNode *nv = child(modo, "novaValidade"))
                nova = {textAt(nv, "iniValid"), textAt(nv, "fimValid")};
            // Every other validity that overlaps the new one is reported, with no break, while the
            // entry being altered is skipped.
            for (const auto &i : ct.cadastro)
                if (&i != &*mesmoInicio && i.validade.sobrepoe(nova))
                    c.erro(codigo::CadastroConflitante,
                           "A nova validade se sobrepõe às informações com início em " + i.validade.ini + ".",
                           local + "/infoContri/alteracao/novaValidade");
            // An index is captured instead of the iterator. The vector is not changed before the
            // lambda runs.
            const size_t idx = static_cast<size_t>(mesmoInicio - ct.cadastro.begin());
            if (c.ok())
                aplicar = [&ct, idx, nova, classTrib] {
                    ct.cadastro[idx].validade = nova;
                    ct.cadastro[idx].classTrib = classTrib;
                };
        } else {
            // Exclusion removes the entry without looking at processes or events that fall in its
            // period.
            const size_t idx = static_cast<size_t>(mesmoInicio - ct.cadastro.begin());
            aplicar = [&ct, idx] { ct.cadastro.erase(ct.cadastro.begin() + static_cast<long>(idx)); };
        }
        break;
    }
    case TipoEvento::R1070: {
        xmlNode *modo = firstElement(path(evt, "infoProcesso"));
        const std::string nomeModo = localName(modo);
        xmlNode *ide = child(modo, "ideProcesso");
        // The process is built with every infoSusp code of the event. It is then used both for the
        // lookup and, in inclusion and alteration, as the stored entry.
        Processo p{std::atoi(textAt(ide, "tpProc").c_str()), textAt(ide, "nrProc"),
                   {textAt(ide, "iniValid"), textAt(ide, "fimValid")}, {}, true};
        for (xmlNode *s : children(ide, "infoSusp"))
            p.codSusp.insert(textAt(s, "codSusp"));
        // An R-1000 validity must cover the process's start of validity, or no other check runs.
        if (!cadastroVigente(p.validade.ini)) {
            c.erro(codigo::SemCadastro,
                   "Não há informações do contribuinte (R-1000) vigentes em " + p.validade.ini + ".",
                   local + "/infoProcesso/" + nomeModo + "/ideProcesso/iniValid");
            break;
        }
        // Alteration and exclusion target the process with the same type, number and start of
        // validity.
        auto mesmo = std::find_if(ct.processos.begin(), ct.processos.end(), [&](const Processo &x) {
            return x.tpProc == p.tpProc && x.nrProc == p.nrProc && x.validade.ini == p.validade.ini;
        });
        if (nomeModo == "inclusao") {
            // Inclusion is refused when the same type and number already has an overlapping
            // validity. The break stops at the first one found.
            for (const auto &x : ct.processos)
                if (x.tpProc == p.tpProc && x.nrProc == p.nrProc && x.validade.sobrepoe(p.validade)) {
                    c.erro(codigo::ProcessoConflitante,
                           "O processo " + p.nrProc + " já está cadastrado com validade que se sobrepõe à informada.",
                           local + "/infoProcesso/inclusao/ideProcesso/nrProc");
                    break;
                }
            if (c.ok())
                aplicar = [&ct, p] { ct.processos.push_back(p); };
        } else if (mesmo == ct.processos.end()) {
            c.erro(codigo::ProcessoNaoEncontrado,
                   "O processo " + p.nrProc + " com início de validade em " + p.validade.ini + " não está cadastrado.",
                   local + "/infoProcesso/" + nomeModo + "/ideProcesso/nrProc");
        } else {
            const size_t idx = static_cast<size_t>(mesmo - ct.processos.begin());
            if (nomeModo == "alteracao") {
                // The alteration replaces the process's information, suspension list included.
                Processo novo = p;
                if (xmlNode *nv = child(modo, "novaValidade"))
                    novo.validade = {textAt(nv, "iniValid"), textAt(nv, "fimValid")};
                aplicar = [&ct, idx, novo] { ct.processos[idx] = novo; };
            } else {
                aplicar = [&ct, idx] { ct.processos.erase(ct.processos.begin() + static_cast<long>(idx)); };
            }
        }
        break;
    }
    case TipoEvento::R2098:
    case TipoEvento::R2099:
    case TipoEvento::R4099: {
        const std::string &per = r.perApur;
        if (!cadastroVigente(per)) {
            c.erro(codigo::SemCadastro, "Não há informações do contribuinte (R-1000) vigentes no período " + per + ".",
                   local + "/ideEvento/perApur");
            break;
        }
        const bool serie2000 = tipo != TipoEvento::R4099;
        std::set<std::string> &fechados = serie2000 ? ct.fechados2000 : ct.fechados4000;
        // R-2099 always closes. R-4099 closes only when fechRet is "0". R-2098, and R-4099 with
        // any other fechRet, reopen, which requires the period to be closed already.
        const bool fechar = tipo == TipoEvento::R2099 ||
                            (tipo == TipoEvento::R4099 && textAt(evt, "infoFech/fechRet") == "0");
        const std::string serie = serie2000 ? "R-2000" : "R-4000";
        if (fechar && fechados.count(per)) {
            c.erro(codigo::PeriodoJaFechado, "O período de apuração " + per + " já está fechado para os eventos da série " +
                                                 serie + ".", local + "/ideEvento/perApur");
        } else if (!fechar && !fechados.count(per)) {
            c.erro(codigo::PeriodoNaoFechado, "O período de apuração " + per + " não está fechado para os eventos da série " +
                                                  serie + "; não há o que reabrir.", local + "/ideEvento/perApur");
        } else if (fechar && tipo == TipoEvento::R4099) {
            // R-4099 closing needs at least one periodic event of the series in the period.
            const bool algum = std::any_of(ct.eventos.begin(), ct.eventos.end(), [&](const auto &kv) {
                const EventoRecebido &e = kv.second;
                return e.situacao == SituacaoEvento::Ativo && e.perApur == per && e.tipo.rfind("R-40", 0) == 0 &&
                       e.tipo != "R-4099";
            });
            if (!algum)
                c.erro(codigo::FechamentoSemEventos,
                       "Não há eventos da série R-4000 no período de apuração " + per + " para fechar.",
                       local + "/ideEvento/perApur");
        }
        // fechRet is copied to the result whether or not the closing is accepted.
        if (tipo == TipoEvento::R4099)
            r.fechRet = textAt(evt, "infoFech/fechRet");
        if (c.ok() && fechar) {
            // The period's current periodic events of the series, as their returns totalled them.
            std::vector<TotaisEvento> eventos;
            // Collects the stored totals of the period's active events in the series. Closing
            // events never store totals, so the !e.totais.empty() test leaves them out.
            for (const auto &[id, e] : ct.eventos)
                if (e.situacao == SituacaoEvento::Ativo && e.perApur == per && !e.totais.empty() &&
                    e.tipo.rfind(serie2000 ? "R-20" : "R-40", 0) == 0)
                    eventos.push_back(desserializar(e.totais));
            r.consolidado = std::move(eventos);
        }
        if (c.ok())
            aplicar = [&fechados, per, fechar] {
                if (fechar)
                    fechados.insert(per);
                else
                    fechados.erase(per);
            };
        break;
    }
    case TipoEvento::R9000: {
        const std::string tpEvento = textAt(evt, "infoExclusao/tpEvento");
        const std::string nrRecEvt = textAt(evt, "infoExclusao/nrRecEvt");
        // recibos maps a receipt number to the id of the event that received it.
        auto rec = ct.recibos.find(nrRecEvt);
        if (rec == ct.recibos.end()) {
            c.erro(codigo::ExclusaoReciboInexistente,
                   "O recibo " + nrRecEvt + " não corresponde a um evento recebido deste contribuinte.",
                   local + "/infoExclusao/nrRecEvt");
            break;
        }
        EventoRecebido &alvo = ct.eventos[rec->second];
        // Uppercasing lets "r-2010" match the stored kind code "R-2010".
        std::string tpUpper = tpEvento;
        for (auto &ch : tpUpper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const auto tipoAlvo = xml::tipoPorCodigo(QString::fromStdString(alvo.tipo));
        // The else-if chain reports only the first failing condition, in this order: already
        // excluded, rectified, kind mismatch, not excludable, period mismatch, closed period.
        if (alvo.situacao == SituacaoEvento::Excluido) {
            c.erro(codigo::ExclusaoJaExcluido, "O evento de recibo " + nrRecEvt + " já foi excluído.",
                   local + "/infoExclusao/nrRecEvt");
        } else if (alvo.situacao == SituacaoEvento::Retificado) {
            c.erro(codigo::ExclusaoJaExcluido,
                   "O evento de recibo " + nrRecEvt + " foi retificado; informe o recibo do evento retificador.",
                   local + "/infoExclusao/nrRecEvt");
        } else if (tpUpper != alvo.tipo) {
            c.erro(codigo::ExclusaoTipoDiferente,
                   "O tipo de evento informado (" + tpEvento + ") difere do tipo do evento do recibo (" + alvo.tipo + ").",
                   local + "/infoExclusao/tpEvento");
        } else if (!tipoAlvo || !periodico(*tipoAlvo)) {
            c.erro(codigo::ExclusaoNaoSeAplica,
                   "A exclusão (R-9000) não se aplica a eventos " + alvo.tipo + ".", local + "/infoExclusao/tpEvento");
        } else if (alvo.perApur != r.perApur) {
            c.erro(codigo::ExclusaoPeriodoDiferente,
                   "O período de apuração informado (" + r.perApur + ") difere do período do evento excluído (" +
                       alvo.perApur + ").", local + "/infoExclusao/perApur");
        } else {
            const bool s2000 = alvo.tipo.rfind("R-20", 0) == 0;
            if ((s2000 ? ct.fechados2000 : ct.fechados4000).count(alvo.perApur))
                c.erro(codigo::PeriodoFechado,
                       "O período de apuração " + alvo.perApur + " está fechado para os eventos da série " +
                           (s2000 ? "R-2000. Envie antes o R-2098." : "R-4000. Envie antes o R-4099 de reabertura."),
                       local + "/infoExclusao/perApur");
        }
        if (c.ok()) {
            const std::string idAlvo = alvo.id;
            // Marks the target as excluded and releases its uniqueness key, so a new event with
            // the same identity can be sent. Its receipt stays in recibos, so a second R-9000 for
            // it is refused as already excluded.
            aplicar = [&ct, idAlvo] {
                EventoRecebido &e = ct.eventos[idAlvo];
                e.situacao = SituacaoEvento::Excluido;
                if (!e.chave.empty()) {
                    auto k = ct.chaves.find(e.chave);
                    // The key is released only if it still points to this event.
                    if (k != ct.chaves.end() && k->second == idAlvo)
                        ct.chaves.erase(k);
                }
            };
        }
        break;
    }
    default: {
        // Periodic events of the R-2000 and R-4000 series.
        const std::string &per = r.perApur;
        // regra is never null here, because preanalisar sets r.tipo only after finding a rule for
        // the kind.
        const bool s2000 = regra->serie == Serie::S2000;
        if (!cadastroVigente(per)) {
            c.erro(codigo::SemCadastro,
                   "Não há informações do contribuinte (R-1000) vigentes no período de apuração " + per +
                       ". Envie antes o R-1000.", local + "/ideEvento/perApur");
            break;
        }
        if ((s2000 ? ct.fechados2000 : ct.fechados4000).count(per)) {
            c.erro(codigo::PeriodoFechado,
                   "O período de apuração " + per + " está fechado para os eventos da série " + serieTexto(regra->serie) +
                       (s2000 ? ". Envie antes o R-2098." : ". Envie antes o R-4099 de reabertura."),
                   local + "/ideEvento/perApur");
            break;
        }
        // Every occurrence of each citing group is checked against the processes valid in the
        // period. A tp of 0, which comes from a citation without a type child, accepts a process
        // of any type.
        for (const auto &cit : regra->processos)
            for (xmlNode *g : descendants(evt, cit.grupo)) {
                const std::string nr = textAt(g, cit.nr);
                const int tp = cit.tp ? std::atoi(textAt(g, cit.tp).c_str()) : 0;
                const auto proc = std::find_if(ct.processos.begin(), ct.processos.end(), [&](const Processo &p) {
                    return p.nrProc == nr && (tp == 0 || p.tpProc == tp) && p.validade.contem(per);
                });
                const std::string cod = textAt(g, cit.cod);
                if (proc == ct.processos.end())
                    c.erro(codigo::ProcessoInexistente,
                           "O processo " + nr + " não está cadastrado (R-1070) com validade no período " + per + ".",
                           local + "/.../" + cit.grupo + "/" + cit.nr);
                else if (!cod.empty() && proc->codigosConhecidos && !proc->codSusp.count(cod))
                    c.erro(codigo::SuspensaoInexistente,
                           "O código de suspensão " + cod + " não está cadastrado (R-1070) para o processo " + nr +
                               ". Envie antes o R-1070 de alteração do processo com esse código.",
                           local + "/.../" + cit.grupo + "/" + cit.cod);
            }
        for (const RelacaoValor &v : kRelacoesValor) {
            if (v.tipo != *tipo)
                continue;
            for (xmlNode *g : descendants(evt, v.grupo)) {
                std::vector<xmlNode *> partes;
                coletar(g, v.parte, partes);
                if (partes.empty())
                    continue;
                int64_t parte = 0;
                for (xmlNode *n : partes)
                    parte += centavos(text(n));
                if (parte * 10000 > centavos(textAt(g, v.todo)) * v.limite)
                    c.erro(v.codigo, v.texto, local + "/.../" + v.grupo + "/" + v.parte);
            }
        }
        // Citation and value errors are all reported together before the identity checks, which
        // stop at the first failure.
        if (!c.ok())
            break;

        // Example key: "R-2060|<period>|1|<nrInscEstab>", built from the kind code, the period and
        // the key texts in table order.
        if (!regra->chave.empty()) {
            chaveUnica = r.codigoTipo + "|" + per;
            for (const char *p : regra->chave)
                chaveUnica += "|" + textAt(evt, p);
        }
        const std::string indRetif = textAt(evt, "ideEvento/indRetif");
        const std::string nrRecibo = textAt(evt, "ideEvento/nrRecibo");
        // indRetif "2" rectifies. nrRecibo must name an active event of the same kind and period,
        // with the same key when the kind has one.
        if (indRetif == "2") {
            auto rec = ct.recibos.find(nrRecibo);
            // ct.eventos[...] is reached only when the receipt is known, and recibos only maps to
            // ids that are stored in eventos.
            const EventoRecebido *orig = rec == ct.recibos.end() ? nullptr : &ct.eventos[rec->second];
            if (nrRecibo.empty() || !orig || orig->situacao != SituacaoEvento::Ativo || orig->tipo != r.codigoTipo ||
                orig->perApur != per || (!chaveUnica.empty() && orig->chave != chaveUnica)) {
                c.erro(codigo::RetificacaoInvalida,
                       "A retificação deve informar em nrRecibo o recibo de um evento " + r.codigoTipo +
                           " ativo do mesmo período e da mesma identificação.",
                       local + "/ideEvento/nrRecibo");
                break;
            }
            substituido = orig->id;
        } else if (!chaveUnica.empty()) {
            if (auto k = ct.chaves.find(chaveUnica); k != ct.chaves.end()) {
                c.erro(codigo::EventoDuplicado,
                       "Já existe evento " + r.codigoTipo + " ativo para esta identificação no período " + per +
                           " (recibo " + ct.eventos[k->second].recibo +
                           "). Envie uma retificação (indRetif 2) com o recibo ou exclua-o com o R-9000.",
                       local);
                break;
            }
        }
        {
            // Searched from the end, so the last-stored R-1000 covering the period decides whether
            // classTrib "85" is passed to totalizar.
            const auto vigente = std::find_if(ct.cadastro.rbegin(), ct.cadastro.rend(),
                                               [&](const InfoCadastro &i) { return i.validade.contem(per); });
            r.totais = totalizar(*tipo, evt, vigente != ct.cadastro.rend() && vigente->classTrib == "85");
            // When the lot sets alterarTotal, the first total item of the result is raised by 100
            // before it is stored.
            if (lote.alterarTotal && !r.totais->itens.empty())
                r.totais->itens.front().valor += 100;
        }
        // A rectification marks the original as Retificado. Its key entry is then pointed at the
        // new event when the record is stored below.
        aplicar = [&ct, substituido] {
            if (!substituido.empty())
                ct.eventos[substituido].situacao = SituacaoEvento::Retificado;
        };
        break;
    }
    }

    // On any error, the contributor created by operator[] is removed again if it holds nothing, so
    // rejected events leave no empty entries.
    if (!c.ok()) {
        if (ct.vazio())
            st.contribuintes.erase(chaveContrib);
        return r;
    }

    const int tpAmbNum = m_cfg.ambiente;
    // The period "YYYY-MM" gives "YYMM", for example "2024-03" gives "2403". Events whose period
    // is shorter use the lot time from anoMes with its first two characters dropped.
    const std::string aamm = r.perApur.size() >= 7 ? r.perApur.substr(2, 2) + r.perApur.substr(5, 2)
                                                   : anoMes(lote.agoraMs).substr(2);
    // Pre-increment, so the first receipt uses sequence 1. Both counters advance only for
    // accepted, non-duplicate events.
    r.recibo = formatarRecibo(++st.seqRecibo, tpAmbNum, r.codigoTipo, aamm);
    r.nrProtEntr = std::to_string(tpAmbNum) + "." + anoMes(lote.agoraMs) + "." + std::to_string(++st.seqProtocolo);
    r.aceito = true;
    // Runs after the receipt exists, so an R-1000 inclusion stores the right receipt.
    if (aplicar)
        aplicar();

    EventoRecebido rec;
    rec.id = r.id;
    rec.tipo = r.codigoTipo;
    rec.recibo = r.recibo;
    rec.nrProtEntr = r.nrProtEntr;
    // Table events are stored without a period. Periodic, closing and exclusion events keep theirs
    // for the R-9000, R-4099 and consolidation checks.
    rec.perApur = periodico(*tipo) || tipo == TipoEvento::R2098 || tipo == TipoEvento::R2099 ||
                          tipo == TipoEvento::R4099 || tipo == TipoEvento::R9000
                      ? r.perApur
                      : std::string();
    rec.chave = chaveUnica;
    rec.hash = r.hash;
    if (r.totais)
        rec.totais = serializar(*r.totais);
    // Indexes the new receipt so that R-9000 and rectifications can find this event by it.
    ct.recibos[rec.recibo] = rec.id;
    if (!chaveUnica.empty())
        ct.chaves[chaveUnica] = rec.id;
    // Keyed by event id, which the duplicate and id-reuse check at the start of aplicar reads.
    ct.eventos[rec.id] = std::move(rec);
    return r;
}

} // namespace reinf::sandbox
