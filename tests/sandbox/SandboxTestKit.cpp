// Test kit of the sandbox suite.
#include "SandboxTestKit.h"

#include "XmlUtil.h"
#include "support/TestEnv.h"

#include "platform/reinfxml/Certificate.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "platform/reinfxml/Signer.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace reinf::sandbox::test {

namespace {

// Builds the target namespace URI for an event schema by putting the given schema name between a
// fixed prefix and a fixed version suffix. Each event builder passes its own schema name, so the
// root Reinf element is validated against that event's schema.
std::string ns(const char *nome) { return std::string("http://www.reinf.esocial.gov.br/schemas/") + nome + "/v2_01_02"; }

// Contributor identification block shared by every event builder. tpInsc is fixed to 1, and nrInsc
// is inserted exactly as given, without padding.
std::string ideContri(const std::string &nrInsc)
{
    return "<ideContri><tpInsc>1</tpInsc><nrInsc>" + nrInsc + "</nrInsc></ideContri>";
}

// ideEvento for table events such as R-1000 and R-9000. It has no perApur and no indRetif. tpAmb
// can be overridden, so a test can send an event marked for another environment.
std::string ideA(int tpAmb = 2)
{
    return "<ideEvento><tpAmb>" + std::to_string(tpAmb) + "</tpAmb><procEmi>1</procEmi><verProc>teste-1.0</verProc></ideEvento>";
}

// ideEvento with perApur but no indRetif, used by the closing and reopening events (R-2099,
// R-2098, R-4099).
std::string ideC(const std::string &per)
{
    return "<ideEvento><perApur>" + per + "</perApur><tpAmb>2</tpAmb><procEmi>1</procEmi><verProc>teste-1.0</verProc></ideEvento>";
}

// infoCadastro body shared by R-1000 inclusion and alteration. Only classTrib and the contact name
// vary; the other indicators and the contact CPF are fixed.
std::string cadastro(const std::string &classTrib, const std::string &nmCtt)
{
    return "<infoCadastro><classTrib>" + classTrib +
           "</classTrib><indEscrituracao>0</indEscrituracao><indDesoneracao>0</indDesoneracao>"
           "<indAcordoIsenMulta>0</indAcordoIsenMulta><contato><nmCtt>" + nmCtt +
           "</nmCtt><cpfCtt>12345678909</cpfCtt></contato></infoCadastro>";
}

// Function-local static, so the certificate file is loaded and the signer built only once, on
// first use. Later calls return that same instance. The C++ runtime makes the first initialisation
// thread-safe.
const reinf::xml::Signer &assinador()
{
    static const reinf::xml::Signer s(reinf::xml::Certificate::fromFile(
        reinf::test::dataDir() + QStringLiteral("/certs/teste-12345678000195.pfx"), reinf::xml::Segredo(QStringLiteral("reinf-teste"))));
    return s;
}

// Loaded once on first use, like the signer. It serves both the lote-return validation and the
// per-event validation in errosDeSchema.
const reinf::xml::SchemaValidator &validador()
{
    static const reinf::xml::SchemaValidator v(reinf::test::shareDir() + QStringLiteral("/schemas"));
    return v;
}

// libcurl write callback. It appends each received chunk to the std::string passed as WRITEDATA.
// It returns t*n so curl sees every byte as consumed; returning a smaller count would make curl
// abort the transfer.
size_t escrever(char *p, size_t t, size_t n, void *u)
{
    static_cast<std::string *>(u)->append(p, t * n);
    return t * n;
}

} // namespace

// The sequence counter is atomic, so calls from several threads still get distinct suffixes. The
// counter wraps after 99999, so suffixes repeat from the 100000th call onward.
std::string novoId(const std::string &nrInsc)
{
    static std::atomic<int> seq{0};
    char buf[8];
    // Five zero-padded digits plus the terminator fit in buf[8]. For example, the first call gives
    // "00001".
    std::snprintf(buf, sizeof buf, "%05d", ++seq % 100000);
    // Left-pads the registration number with zeros to 14 digits. An 8-digit root gets 6 zeros. The
    // result is "ID1" + 14 digits + a fixed 14-digit timestamp + 5 digits = 36 characters, which
    // is the length idDe later extracts.
    const std::string nr = std::string(14 - nrInsc.size(), '0') + nrInsc;
    return "ID1" + nr + "20261216080000" + buf;
}

// R-1000 inclusion for any registration number and environment. The event id is derived from the
// same nrInsc that goes into ideContri.
std::string r1000Inclusao(const std::string &iniValid, const std::string &classTrib, const std::string &nmCtt,
                          int tpAmb, const std::string &nrInsc)
{
    return "<Reinf xmlns=\"" + ns("evtInfoContribuinte") + "\"><evtInfoContri id=\"" + novoId(nrInsc) + "\">" +
           ideA(tpAmb) + ideContri(nrInsc) + "<infoContri><inclusao><idePeriodo><iniValid>" + iniValid +
           "</iniValid></idePeriodo>" + cadastro(classTrib, nmCtt) + "</inclusao></infoContri></evtInfoContri></Reinf>";
}

// R-1000 alteration. It always uses the kit's root number, the default environment and a fixed
// contact name; only the validity start and classTrib vary.
std::string r1000Alteracao(const std::string &iniValid, const std::string &classTrib)
{
    return "<Reinf xmlns=\"" + ns("evtInfoContribuinte") + "\"><evtInfoContri id=\"" + novoId() + "\">" + ideA() +
           ideContri(kRaiz) + "<infoContri><alteracao><idePeriodo><iniValid>" + iniValid + "</iniValid></idePeriodo>" +
           cadastro(classTrib, "FULANO DE TAL") + "</alteracao></infoContri></evtInfoContri></Reinf>";
}

// R-1070 inclusion with a single infoSusp that has no codSusp. Use r1070 when suspension codes or
// another operation element are needed.
std::string r1070Inclusao(const std::string &nrProc, const std::string &iniValid)
{
    return "<Reinf xmlns=\"" + ns("evtTabProcesso") + "\"><evtTabProcesso id=\"" + novoId() + "\">" + ideA() +
           ideContri(kRaiz) + "<infoProcesso><inclusao><ideProcesso><tpProc>1</tpProc><nrProc>" + nrProc +
           "</nrProc><iniValid>" + iniValid +
           "</iniValid><infoSusp><indSusp>92</indSusp><dtDecisao>2023-12-01</dtDecisao><indDeposito>N</indDeposito>"
           "</infoSusp></ideProcesso></inclusao></infoProcesso></evtTabProcesso></Reinf>";
}

// modo becomes the element that wraps ideProcesso, so the caller picks the operation by its
// element name. One infoSusp is emitted per entry in codSusp; an empty vector emits none.
std::string r1070(const std::string &modo, const std::string &nrProc, const std::vector<std::string> &codSusp,
                  const std::string &iniValid)
{
    std::string susp;
    for (const std::string &c : codSusp)
        susp += "<infoSusp><codSusp>" + c +
                "</codSusp><indSusp>92</indSusp><dtDecisao>2023-12-01</dtDecisao><indDeposito>N</indDeposito></infoSusp>";
    return "<Reinf xmlns=\"" + ns("evtTabProcesso") + "\"><evtTabProcesso id=\"" + novoId() + "\">" + ideA() +
           ideContri(kRaiz) + "<infoProcesso><" + modo + "><ideProcesso><tpProc>1</tpProc><nrProc>" + nrProc +
           "</nrProc><iniValid>" + iniValid + "</iniValid><indAutoria>1</indAutoria>" + susp + "</ideProcesso></" + modo +
           "></infoProcesso></evtTabProcesso></Reinf>";
}

// Precondition: nrProc must be non-empty. Otherwise r2010 emits no infoProcRetPr, "<valorPrinc>"
// is absent, and the find below returns npos. An empty codSusp leaves the event unchanged.
std::string r2010ComSuspensao(const std::string &per, const std::string &cnpjPrestador, const std::string &nrProc,
                              const std::string &codSusp)
{
    std::string ev = r2010(per, cnpjPrestador, {}, nrProc);
    if (!codSusp.empty())
        ev.insert(ev.find("<valorPrinc>"), "<codSuspPrinc>" + codSusp + "</codSuspPrinc>");
    return ev;
}

// With no nrRecibo, indRetif is 1 and nrRecibo is omitted. With a receipt number, indRetif is 2
// and the receipt follows, making the event a rectification of that receipt. An empty id uses a
// fresh novoId(); a given id lets a test resend an event under an id it already used.
std::string r2010(const std::string &per, const std::string &cnpjPrestador, const std::string &nrRecibo,
                  const std::string &nrProc, int tpAmb, const std::string &id)
{
    std::string ide = "<ideEvento><indRetif>" + std::string(nrRecibo.empty() ? "1" : "2") + "</indRetif>";
    if (!nrRecibo.empty())
        ide += "<nrRecibo>" + nrRecibo + "</nrRecibo>";
    ide += "<perApur>" + per + "</perApur><tpAmb>" + std::to_string(tpAmb) +
           "</tpAmb><procEmi>1</procEmi><verProc>teste-1.0</verProc></ideEvento>";
    // The process block is added only when nrProc is given. The invoice and retention values are
    // fixed, so only the period, provider, receipt, process, environment and id vary.
    std::string proc;
    if (!nrProc.empty())
        proc = "<infoProcRetPr><tpProcRetPrinc>1</tpProcRetPrinc><nrProcRetPrinc>" + nrProc +
               "</nrProcRetPrinc><valorPrinc>100,00</valorPrinc></infoProcRetPr>";
    return "<Reinf xmlns=\"" + ns("evtTomadorServicos") + "\"><evtServTom id=\"" + (id.empty() ? novoId() : id) + "\">" +
           ide + ideContri(kRaiz) + "<infoServTom><ideEstabObra><tpInscEstab>1</tpInscEstab><nrInscEstab>" + kEstab +
           "</nrInscEstab><indObra>0</indObra><idePrestServ><cnpjPrestador>" + cnpjPrestador +
           "</cnpjPrestador><vlrTotalBruto>10000,00</vlrTotalBruto><vlrTotalBaseRet>10000,00</vlrTotalBaseRet>"
           "<vlrTotalRetPrinc>1100,00</vlrTotalRetPrinc><indCPRB>0</indCPRB><nfs><serie>1</serie><numDocto>1001"
           "</numDocto><dtEmissaoNF>" + per + "-10</dtEmissaoNF><vlrBruto>10000,00</vlrBruto><infoTpServ><tpServico>"
           "100000003</tpServico><vlrBaseRet>10000,00</vlrBaseRet><vlrRetencao>1100,00</vlrRetencao></infoTpServ></nfs>" +
           proc + "</idePrestServ></ideEstabObra></infoServTom></evtServTom></Reinf>";
}

// R-2099 closing. It declares evtServTm as S and every other indicator as N.
std::string r2099(const std::string &per)
{
    return "<Reinf xmlns=\"" + ns("evtFechamento") + "\"><evtFechaEvPer id=\"" + novoId() + "\">" + ideC(per) +
           ideContri(kRaiz) +
           "<infoFech><evtServTm>S</evtServTm><evtServPr>N</evtServPr><evtAssDespRec>N</evtAssDespRec>"
           "<evtAssDespRep>N</evtAssDespRep><evtComProd>N</evtComProd><evtCPRB>N</evtCPRB><evtAquis>N</evtAquis>"
           "</infoFech></evtFechaEvPer></Reinf>";
}

// R-2098 reopening carries only the event header and the contributor.
std::string r2098(const std::string &per)
{
    return "<Reinf xmlns=\"" + ns("evtReabreEvPer") + "\"><evtReabreEvPer id=\"" + novoId() + "\">" + ideC(per) +
           ideContri(kRaiz) + "</evtReabreEvPer></Reinf>";
}

// The payment date is per + "-10", as in r2010. Only the gross amount is filled; r4010Valores and
// r4010ComSuspensao add elements to this string afterwards.
std::string r4010(const std::string &per, const std::string &cpfBenef)
{
    return "<Reinf xmlns=\"" + ns("evt4010PagtoBeneficiarioPF") + "\"><evtRetPF id=\"" + novoId() +
           "\"><ideEvento><indRetif>1</indRetif><perApur>" + per +
           "</perApur><tpAmb>2</tpAmb><procEmi>1</procEmi><verProc>teste-1.0</verProc></ideEvento>" + ideContri(kRaiz) +
           "<ideEstab><tpInscEstab>1</tpInscEstab><nrInscEstab>" + kEstab + "</nrInscEstab><ideBenef><cpfBenef>" +
           cpfBenef + "</cpfBenef><idePgto><natRend>10001</natRend><infoPgto><dtFG>" + per +
           "-10</dtFG><vlrRendBruto>1000,00</vlrRendBruto></infoPgto></idePgto></ideBenef></ideEstab></evtRetPF></Reinf>";
}

// An empty codSusp omits the codSusp element but keeps the process block and its fixed
// non-withheld value.
std::string r4010ComSuspensao(const std::string &per, const std::string &cpfBenef, const std::string &nrProc,
                              const std::string &codSusp)
{
    std::string ev = r4010(per, cpfBenef);
    const std::string proc = "<infoProcRet><tpProcRet>1</tpProcRet><nrProcRet>" + nrProc + "</nrProcRet>" +
                             (codSusp.empty() ? std::string() : "<codSusp>" + codSusp + "</codSusp>") +
                             "<vlrNRetido>10,00</vlrNRetido></infoProcRet>";
    // The process block is inserted just before the closing infoPgto tag, after the amounts
    // already inside infoPgto.
    ev.insert(ev.find("</infoPgto>"), proc);
    return ev;
}

namespace {

// ideEvento of a periodic event that is not a rectification.
std::string ideB(const std::string &per)
{
    return "<ideEvento><indRetif>1</indRetif><perApur>" + per +
           "</perApur><tpAmb>2</tpAmb><procEmi>1</procEmi><verProc>teste-1.0</verProc></ideEvento>";
}

// Generic wrapper for periodic events. It builds the namespace and root element, then adds a fresh
// id, ideB for the period and the contributor block, followed by the caller's body.
std::string evento(const char *nomeNs, const char *elemento, const std::string &per, const std::string &corpo)
{
    return "<Reinf xmlns=\"" + ns(nomeNs) + "\"><" + elemento + " id=\"" + novoId() + "\">" + ideB(per) + ideContri(kRaiz) +
           corpo + "</" + elemento + "></Reinf>";
}

// Establishment inscription pair without the enclosing ideEstab tags; callers add those
// themselves.
std::string ideEstab() { return std::string("<tpInscEstab>1</tpInscEstab><nrInscEstab>") + kEstab + "</nrInscEstab>"; }

} // namespace

// R-2050 with one commercialisation type and one process. The process suspends exactly the same
// CP, RAT and SENAR amounts that were assessed.
std::string r2050(const std::string &per, const std::string &nrProc)
{
    return evento("evtInfoProdRural", "evtComProd", per,
                  "<infoComProd><ideEstab>" + ideEstab() +
                      "<vlrRecBrutaTotal>10000,00</vlrRecBrutaTotal><vlrCPApur>170,00</vlrCPApur><vlrRatApur>10,00"
                      "</vlrRatApur><vlrSenarApur>25,00</vlrSenarApur><tipoCom><indCom>1</indCom><vlrRecBruta>10000,00"
                      "</vlrRecBruta><infoProc><tpProc>1</tpProc><nrProc>" + nrProc +
                      "</nrProc><vlrCPSusp>170,00</vlrCPSusp><vlrRatSusp>10,00</vlrRatSusp><vlrSenarSusp>25,00"
                      "</vlrSenarSusp></infoProc></tipoCom></ideEstab></infoComProd>");
}

// Inserts taxable income and IR right after the gross amount. For example,
// "...<vlrRendBruto>1000,00</vlrRendBruto>" is followed by vlrRendTrib and vlrIR.
std::string r4010Valores(const std::string &per, const std::string &cpfBenef)
{
    std::string ev = r4010(per, cpfBenef);
    const std::string bruto = "</vlrRendBruto>";
    return ev.insert(ev.find(bruto) + bruto.size(), "<vlrRendTrib>1000,00</vlrRendTrib><vlrIR>150,00</vlrIR>");
}

// R-4020 with a full retencoes block. Every base is 1000,00, and each withheld amount is fixed.
std::string r4020(const std::string &per, const std::string &cnpjBenef)
{
    return evento("evt4020PagtoBeneficiarioPJ", "evtRetPJ", per,
                  "<ideEstab>" + ideEstab() + "<ideBenef><cnpjBenef>" + cnpjBenef +
                      "</cnpjBenef><idePgto><natRend>17001</natRend><infoPgto><dtFG>" + per +
                      "-10</dtFG><vlrBruto>1000,00</vlrBruto><retencoes><vlrBaseIR>1000,00</vlrBaseIR><vlrIR>15,00"
                      "</vlrIR><vlrBaseAgreg>1000,00</vlrBaseAgreg><vlrAgreg>46,50</vlrAgreg><vlrBaseCSLL>1000,00"
                      "</vlrBaseCSLL><vlrCSLL>10,00</vlrCSLL><vlrBaseCofins>1000,00</vlrBaseCofins><vlrCofins>30,00"
                      "</vlrCofins><vlrBasePP>1000,00</vlrBasePP><vlrPP>6,50</vlrPP></retencoes></infoPgto></idePgto>"
                      "</ideBenef></ideEstab>");
}

// R-4040 for an unidentified beneficiary, with fixed net, base and IR amounts.
std::string r4040(const std::string &per)
{
    return evento("evt4040PagtoBenefNaoIdentificado", "evtBenefNId", per,
                  "<ideEstab>" + ideEstab() + "<ideNat><natRend>19001</natRend><infoPgto><dtFG>" + per +
                      "-10</dtFG><vlrLiq>650,00</vlrLiq><vlrBaseIR>1000,00</vlrBaseIR><vlrIR>350,00</vlrIR>"
                      "<descr>PAGAMENTO</descr></infoPgto></ideNat></ideEstab>");
}

// R-4080 keyed by the paying source's CNPJ.
std::string r4080(const std::string &per, const std::string &cnpjFont)
{
    return evento("evt4080RetencaoRecebimento", "evtRetRec", per,
                  "<ideEstab>" + ideEstab() + "<ideFont><cnpjFont>" + cnpjFont +
                      "</cnpjFont><ideRend><natRend>20001</natRend><infoRec><dtFG>" + per +
                      "-10</dtFG><vlrBruto>1000,00</vlrBruto><vlrBaseIR>1000,00</vlrBaseIR><vlrIR>15,00</vlrIR>"
                      "</infoRec></ideRend></ideFont></ideEstab>");
}

// Takes ev by value and returns a copy with the text of the first element with that name replaced.
// For example, comValor(ev, "vlrIR", "0,00") turns "<vlrIR>15,00</vlrIR>" into
// "<vlrIR>0,00</vlrIR>". Only the first occurrence is changed.
std::string comValor(std::string ev, const std::string &elemento, const std::string &valor)
{
    const std::string abre = "<" + elemento + ">";
    const size_t i = ev.find(abre);
    // The closing tag is searched from the opening tag's position. If the opening tag is missing,
    // i is npos, this find also yields npos, and the check below throws.
    const size_t f = ev.find("</" + elemento + ">", i);
    if (i == std::string::npos || f == std::string::npos)
        throw std::invalid_argument("elemento ausente: " + elemento);
    return ev.replace(i + abre.size(), f - i - abre.size(), valor);
}

// fechRet is 1 when reabrir is true and 0 otherwise.
std::string r4099(const std::string &per, bool reabrir)
{
    return "<Reinf xmlns=\"" + ns("evt4099FechamentoDirf") + "\"><evtFech id=\"" + novoId() + "\">" + ideC(per) +
           ideContri(kRaiz) + "<infoFech><fechRet>" + (reabrir ? "1" : "0") + "</fechRet></infoFech></evtFech></Reinf>";
}

// R-9000 exclusion of the event with receipt nrRecEvt. tpEvento and perApur are copied verbatim.
std::string r9000(const std::string &tpEvento, const std::string &nrRecEvt, const std::string &perApur)
{
    return "<Reinf xmlns=\"" + ns("evtExclusao") + "\"><evtExclusao id=\"" + novoId() + "\">" + ideA() + ideContri(kRaiz) +
           "<infoExclusao><tpEvento>" + tpEvento + "</tpEvento><nrRecEvt>" + nrRecEvt + "</nrRecEvt><perApur>" + perApur +
           "</perApur></infoExclusao></evtExclusao></Reinf>";
}

// Signs the event with the shared test certificate. It strips any leading XML declaration and
// following newlines, because lote embeds the result inside an evento element, where a second
// declaration would not be well-formed XML.
std::string assinar(const std::string &xml)
{
    QByteArray s = assinador().assinar(QByteArray::fromStdString(xml));
    if (s.startsWith("<?xml")) {
        s = s.mid(s.indexOf("?>") + 2);
        while (s.startsWith('\n'))
            s.remove(0, 1);
    }
    return s.toStdString();
}

// Returns the 36 characters after the first ` id="`, the length novoId produces. It returns an
// empty string when the event has no id attribute.
std::string idDe(const std::string &evento)
{
    const size_t p = evento.find(" id=\"");
    return p == std::string::npos ? std::string() : evento.substr(p + 5, 36);
}

// Wraps already built, and normally already signed, events in an asynchronous batch envelope. Each
// evento Id attribute repeats the event's own id, so the returns in lerRetorno can be matched back
// by id.
std::string lote(const std::vector<std::string> &eventos, const std::string &nrInsc)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Reinf xmlns=\"http://www.reinf.esocial.gov.br/schemas/"
                    "envioLoteEventosAssincrono/v1_00_00\"><envioLoteEventos><ideContribuinte><tpInsc>1</tpInsc><nrInsc>" +
                    nrInsc + "</nrInsc></ideContribuinte><eventos>";
    for (const auto &e : eventos)
        s += "<evento Id=\"" + idDe(e) + "\">" + e + "</evento>";
    return s + "</eventos></envioLoteEventos></Reinf>";
}

// Parses a reception or consultation response. If the XML does not parse, it returns a
// default-constructed RetornoLote, so callers can tell from xmlValido that the body was not XML.
RetornoLote lerRetorno(const std::string &xml)
{
    RetornoLote r;
    XmlDocPtr doc = parseXml(xml);
    if (!doc)
        return r;
    r.xmlValido = true;
    // The response's first child element carries status, dadosRecepcaoLote and retornoEventos.
    // Absent values parse as empty text, and atoi turns that into 0.
    xmlNode *ret = firstElement(rootElement(doc.get()));
    r.cdResposta = std::atoi(textAt(ret, "status/cdResposta").c_str());
    r.protocolo = textAt(ret, "dadosRecepcaoLote/protocoloEnvio");
    for (xmlNode *o : children(child(child(ret, "status"), "ocorrencias"), "ocorrencia"))
        r.ocorrencias.push_back(textAt(o, "codigo"));
    for (xmlNode *e : children(child(ret, "retornoEventos"), "evento")) {
        RetornoEvento ev;
        ev.id = attribute(e, "Id");
        ev.duplicado = attribute(e, "evtDupl") == "true";
        // Each evento holds a retornoEvento whose first element is a full Reinf document, and that
        // document's first element is the return event itself. The local name of that element is
        // what errosDeSchema uses to choose a schema.
        xmlNode *reinf = firstElement(child(e, "retornoEvento"));
        xmlNode *evt = firstElement(reinf);
        ev.elemento = localName(evt);
        xmlNode *status = path(evt, "ideRecRetorno/ideStatus");
        ev.cdRetorno = std::atoi(textAt(status, "cdRetorno").c_str());
        for (xmlNode *o : children(status, "regOcorrs"))
            ev.codigos.push_back(textAt(o, "codResp"));
        ev.recibo = textAt(evt, "infoRecEv/nrRecArqBase");
        // Keeps the embedded Reinf document serialised on its own, so it can be schema-checked and
        // its signature verified separately from the batch.
        ev.documento = dump(doc.get(), reinf);
        r.eventos.push_back(std::move(ev));
    }
    return r;
}

// Validates the whole response against the batch-return schema first. It then validates each
// embedded event document against the schema chosen by its element name. Messages are prefixed
// with "lote" or the element name.
std::vector<std::string> errosDeSchema(const std::string &retornoLote)
{
    std::vector<std::string> out;
    for (const auto &e : validador().validar(QByteArray::fromStdString(retornoLote), reinf::xml::TipoEvento::LoteRetorno))
        out.push_back("lote: " + e.caminho.toStdString() + " " + e.mensagem.toStdString());
    for (const auto &ev : lerRetorno(retornoLote).eventos) {
        using reinf::xml::TipoEvento;
        // evtRet, evtTotalContrib and evtRetCons map to R9005, R9011 and R9015. Any other element
        // name falls back to R9001.
        const TipoEvento tipo = ev.elemento == "evtRet"            ? TipoEvento::R9005
                                : ev.elemento == "evtTotalContrib" ? TipoEvento::R9011
                                : ev.elemento == "evtRetCons"      ? TipoEvento::R9015
                                                                   : TipoEvento::R9001;
        for (const auto &e : validador().validar(QByteArray::fromStdString(ev.documento), tipo))
            out.push_back(ev.elemento + ": " + e.caminho.toStdString() + " " + e.mensagem.toStdString());
    }
    return out;
}

// Returns false when the CA file cannot be opened. Otherwise it returns the ok flag of the
// signature check against the CA's contents.
bool assinaturaRetornoValida(const std::string &documento, const std::string &caPem)
{
    QFile f(QString::fromStdString(caPem));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return reinf::xml::verificarAssinatura(QByteArray::fromStdString(documento), f.readAll()).ok;
}

// Same PFX and password that assinador loads, so the client authenticates with the certificate
// that also signs the events.
CertCliente certTeste()
{
    return {(reinf::test::dataDir() + QStringLiteral("/certs/teste-12345678000195.pfx")).toStdString(), "reinf-teste"};
}

// One curl easy handle is created per client and reused by every request until the destructor.
Cliente::Cliente(std::string url, std::string caPem, CertCliente cert)
    : m_url(std::move(url)), m_ca(std::move(caPem)), m_cert(std::move(cert)), m_curl(curl_easy_init())
{
}

Cliente::~Cliente() { curl_easy_cleanup(m_curl); }

Resposta Cliente::post(const std::string &caminho, const std::string &corpo, const std::string &ct)
{
    return executar("POST", caminho, &corpo, ct);
}
Resposta Cliente::get(const std::string &caminho) { return executar("GET", caminho, nullptr, {}); }
Resposta Cliente::del(const std::string &caminho) { return executar("DELETE", caminho, nullptr, {}); }

// Since the handle is reused, each call sets every option whose state could linger from an earlier
// request. Examples are the method flags, CUSTOMREQUEST and the header list. The client
// certificate is applied only when a PFX path is configured.
Resposta Cliente::executar(const std::string &metodo, const std::string &caminho, const std::string *corpo,
                           const std::string &ct)
{
    Resposta r;
    char erro[CURL_ERROR_SIZE] = "";
    CURL *c = m_curl;
    curl_easy_setopt(c, CURLOPT_URL, (m_url + caminho).c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, m_ca.c_str());
    if (!m_cert.pfx.empty()) {
        curl_easy_setopt(c, CURLOPT_SSLCERT, m_cert.pfx.c_str());
        curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
        curl_easy_setopt(c, CURLOPT_KEYPASSWD, m_cert.senha.c_str());
    }
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, m_timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, escrever);
    // The response body goes straight into r.corpo through escrever.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.corpo);
    curl_slist *hdrs = nullptr;
    if (corpo) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // POSTFIELDS stores only the pointer, so corpo must stay alive until curl_easy_perform
        // returns. Here it is a reference to the caller's string. An explicit size is set so no
        // strlen is used on the body.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(corpo->size()));
        hdrs = curl_slist_append(hdrs, ("Content-Type: " + ct).c_str());
        // Clears any DELETE left on the handle by an earlier del call, so this request goes out as
        // POST.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        // HTTPGET switches the handle back from POST. A non-GET method such as DELETE is then sent
        // as a custom request without a body.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo == "GET" ? nullptr : metodo.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);
    r.rc = curl_easy_perform(c);
    // If no response arrived, curl reports response code 0. Callers should check rc and erro
    // before relying on status.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // Detaches the header list from the handle before freeing it, so the handle never points at a
    // freed list.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(hdrs);
    r.erro = erro;
    return r;
}

// The client trust list holds the test certificate and the CA that the sandbox keeps in its
// temporary ca directory. delayMs is passed through to the server's delay setting.
SandboxConfig configTeste(int delayMs)
{
    SandboxConfig c;
    c.caDir = (reinf::test::tempDir() + QStringLiteral("/ca")).toStdString();
    c.clientCas = {(reinf::test::dataDir() + QStringLiteral("/certs/teste-12345678000195-cert.pem")).toStdString(),
                   c.caDir + "/ca.pem"};
    c.pathSchemas = (reinf::test::shareDir() + QStringLiteral("/schemas")).toStdString();
    c.delayMs = delayMs;
    c.logRequisicoes = false;
    return c;
}

// The server must be started before the client is created, because the client takes its URL and CA
// file from the running server.
void SandboxFixture::iniciar(SandboxConfig c)
{
    cfg = c;
    servidor = std::make_unique<SandboxServer>(c);
    servidor->iniciar();
    cliente = std::make_unique<Cliente>(servidor->url(), servidor->arquivoCa());
}

// The client is dropped before the server stops. It is safe to call even when iniciar never ran.
void SandboxFixture::TearDown()
{
    cliente.reset();
    if (servidor)
        servidor->parar();
    servidor.reset();
}

// status is optional; when non-null it receives the HTTP code, while the body is parsed as a batch
// return.
RetornoLote SandboxFixture::consultar(const std::string &protocolo, long *status)
{
    const Resposta r = cliente->get("/consulta/lotes/" + protocolo);
    if (status)
        *status = r.status;
    return lerRetorno(r.corpo);
}

// Sends one batch, then polls the consultation until cdResposta differs from 1, which the loop
// treats as still processing. It tries up to 2000 times with 5 ms sleeps, so at least about 10 s
// plus request time. The first final response is schema-checked and returned.
RetornoLote SandboxFixture::enviarEProcessar(const std::vector<std::string> &eventos)
{
    const Resposta r = cliente->post("/recepcao/lotes", lote(eventos));
    EXPECT_EQ(r.status, 201) << r.corpo;
    const RetornoLote rec = lerRetorno(r.corpo);
    for (int i = 0; i < 2000; ++i) {
        const Resposta c = cliente->get("/consulta/lotes/" + rec.protocolo);
        RetornoLote ret = lerRetorno(c.corpo);
        if (ret.cdResposta != 1) {
            const auto erros = errosDeSchema(c.corpo);
            // gtest evaluates the streamed message only when the expectation fails, so front() is
            // called only when erros is non-empty.
            EXPECT_TRUE(erros.empty()) << erros.front();
            return ret;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "o lote " << rec.protocolo << " não foi processado";
    return {};
}

// Single-event shortcut over enviarEProcessar. It records a failure and returns an empty
// RetornoEvento unless exactly one event return comes back.
RetornoEvento SandboxFixture::enviarUm(const std::string &evento)
{
    RetornoLote l = enviarEProcessar({evento});
    if (l.eventos.size() != 1) {
        ADD_FAILURE() << "retorno sem o evento";
        return {};
    }
    return l.eventos.front();
}

} // namespace reinf::sandbox::test
