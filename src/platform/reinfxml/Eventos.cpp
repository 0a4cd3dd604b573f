// The event collections and AssinarEventos: build, validate, sign, keep.
#include "platform/reinfxml/Eventos.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/Certificate.h"
#include "platform/reinfxml/Configuracoes.h"
#include "platform/reinfxml/EventWriter.h"
#include "platform/reinfxml/SchemaValidator.h"
#include "platform/reinfxml/Signer.h"

namespace reinf::xml {

// xml is kept without a declaration so that the lot can embed it byte for byte; this adds one for
// use as a standalone file.
QByteArray EventoAssinado::documento() const
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + xml;
}

Eventos::Eventos() = default;
Eventos::~Eventos() = default;

// Replaces every collection with a fresh empty set and drops the signed results. The cached signer
// and its certificate are kept, so the next AssinarEventos with the same certificate reuses them.
void Eventos::Clear()
{
    ReinfEventos = ReinfEventosColecoes{};
    m_assinados.clear();
}

// Sums the fourteen collections. AssinarEventos uses the total to return early on zero and to
// reserve exactly that many outputs.
int Eventos::Count() const
{
    const auto &r = ReinfEventos;
    return r.R1000.Count() + r.R1070.Count() + r.R2010.Count() + r.R2050.Count() + r.R2055.Count() +
           r.R2060.Count() + r.R2098.Count() + r.R2099.Count() + r.R4010.Count() + r.R4020.Count() +
           r.R4040.Count() + r.R4080.Count() + r.R4099.Count() + r.R9000.Count();
}

namespace {

// Runs one event through writing, parsing, the signature template, validation, signing and
// serialisation. Any step that throws stops the whole run, and saida only receives events that
// passed every step.
struct Pipeline {
    const SchemaValidator &validator;
    const Signer &signer;
    const OpcoesEscrita &opcoes;
    std::vector<EventoAssinado> &saida;

    template <typename Evt>
    void operator()(const Evt &evt)
    {
        XmlEvento x = escreverEvento(evt, opcoes);
        XmlDocPtr doc = parseXml(x.xml, codigoDe(x.tipo));
        // Validated with the signature template in place (the XSD requires ds:Signature), so a
        // schema error stops the event before the RSA work.
        xmlNode *modelo = Signer::adicionarModelo(doc.get(), x.id);
        validator.exigirValido(doc.get(), x.tipo, x.id);
        signer.assinarModelo(doc.get(), modelo);
        saida.push_back(EventoAssinado{x.tipo, x.id, serializeXml(doc.get(), false)});
    }
};

} // namespace

// The layout check throws before m_assinados is cleared, so a rejected layout keeps the previous
// results. After that, results gather in a local vector and replace m_assinados only when every
// event succeeded, so any later failure leaves it empty.
const std::vector<EventoAssinado> &Eventos::AssinarEventos(Configuracoes &config, const QDateTime &agora)
{
    config.exigirLeiaute2();
    m_assinados.clear();
    // With nothing loaded, neither the schema folder nor the certificate is touched.
    if (Count() == 0)
        return m_assinados;

    const SchemaValidator validator(config.Arquivos.pathSchemasEfetivo(), config.Geral.ExibirErroSchema,
                                    config.Geral.FormatoAlerta);
    // The signer is rebuilt when none exists or when config returns a different certificate
    // object. The comparison is by pointer, so an equal certificate loaded again as a new object
    // still gets a new signer.
    const std::shared_ptr<const Certificate> cert = config.certificado();
    // One signer (and its pool of keys) per loaded certificate.
    if (!m_signer || m_certUsado != cert) {
        m_signer = std::make_shared<Signer>(cert);
        m_certUsado = cert;
    }
    OpcoesEscrita opcoes;
    opcoes.tpAmb = config.WebServices.tpAmb();
    opcoes.retirarAcentos = config.Geral.RetirarAcentos;
    opcoes.agora = agora;

    std::vector<EventoAssinado> saida;
    saida.reserve(static_cast<size_t>(Count()));
    Pipeline run{validator, *m_signer, opcoes, saida};
    const auto &r = ReinfEventos;
    // Kinds run in a fixed order, with the R-9000 exclusions placed before the two closings, which
    // run after every other kind.
    for (const auto &i : r.R1000) run(i.evtInfoContri);
    for (const auto &i : r.R1070) run(i.evtTabProcesso);
    for (const auto &i : r.R2010) run(i.evtServTom);
    for (const auto &i : r.R2050) run(i.evtComProd);
    for (const auto &i : r.R2055) run(i.evtAqProd);
    for (const auto &i : r.R2060) run(i.evtCPRB);
    for (const auto &i : r.R2098) run(i.evtReabreEvPer);
    for (const auto &i : r.R4010) run(i.evtRetPF);
    for (const auto &i : r.R4020) run(i.evtRetPJ);
    for (const auto &i : r.R4040) run(i.evtBenefNId);
    for (const auto &i : r.R4080) run(i.evtRetRec);
    for (const auto &i : r.R9000) run(i.evtExclusao);
    // Closings last: the authority processes a lot in document order.
    for (const auto &i : r.R2099) run(i.evtFechaEvPer);
    for (const auto &i : r.R4099) run(i.evtFech);
    m_assinados = std::move(saida);
    return m_assinados;
}

} // namespace reinf::xml
