// Builds the event documents as compact UTF-8 text. Empty optional elements and groups are never
// written: a group opens only when its first child is written.
#include "platform/reinfxml/EventWriter.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/Texto.h"

#include <algorithm>
#include <map>
#include <vector>

namespace reinf::xml {

using namespace texto;

namespace {

class Out {
public:
    // Each Out writes one event into m_buf. Groups are pushed with begin and only reach the buffer
    // when a leaf or force needs them. Every begin must be paired with an end before finish. The
    // string passed to begin is stored as a pointer, not copied, so it must stay alive until its
    // end.
    explicit Out(bool semAcentos) : m_semAcentos(semAcentos) { m_buf.reserve(4096); }

    // Writes the Reinf root and the event element with its id attribute. Both values go through
    // toLatin1 without escaping, so they must already be plain attribute text. finish closes the
    // same two elements.
    void root(TipoEvento tipo, const QString &id)
    {
        m_buf += "<Reinf xmlns=\"";
        m_buf += namespaceDe(tipo).toLatin1();
        m_buf += "\"><";
        m_buf += infoTipo(tipo).elemento;
        m_buf += " id=\"";
        m_buf += id.toLatin1();
        m_buf += "\">";
    }
    // Closes what root opened and moves the buffer out, which leaves this Out empty. Call it once,
    // after every begin has been ended, or unclosed group tags will be missing from the result.
    QByteArray finish(TipoEvento tipo)
    {
        m_buf += "</";
        m_buf += infoTipo(tipo).elemento;
        m_buf += "></Reinf>";
        return std::move(m_buf);
    }

    // The frame starts closed. Nothing is written here, so a group whose children are all omitted
    // leaves no trace in the output.
    void begin(const char *name) { m_stack.push_back({name, false}); }
    // Pops the innermost frame and writes its closing tag only if flush opened it. Calling it with
    // no open group is not allowed.
    void end()
    {
        const Frame f = m_stack.back();
        m_stack.pop_back();
        if (f.open) {
            m_buf += "</";
            m_buf += f.name;
            m_buf += '>';
        }
    }
    // Mandatory groups open even when nothing inside is set, so that the schema names what is missing.
    void force() { flush(); }

    // Accents are removed only when the options asked for it. The result of ajustar (with maxLen)
    // is then tested, and an empty value omits the element. Escaping applies only to this path.
    void text(const char *name, const QString &v, int maxLen = 0)
    {
        const QString t = ajustar(m_semAcentos ? retirarAcentos(v) : v, maxLen);
        if (!t.isEmpty())
            raw(name, escaparXml(t));
    }
    // Keeps only what apenasDigitos returns and applies no length limit. For example, a number
    // given with punctuation is written as bare digits, and an input with no digits writes
    // nothing.
    void digits(const char *name, const QString &v) { text(name, apenasDigitos(v)); }
    // Writes codes as they are: no accent removal, no length limit and no escaping. Only an empty
    // value is skipped.
    void literal(const char *name, const QString &v)
    {
        if (!v.isEmpty())
            raw(name, v.toLatin1());
    }
    // obrigatorio decides whether zero is written. With false, a zero amount omits the element.
    // With true, a zero is still written in valor's format, so required amounts are always
    // present.
    void money(const char *name, Money m, bool obrigatorio)
    {
        if (!obrigatorio && m.isZero())
            return;
        raw(name, valor(m).toLatin1());
    }
    // An invalid date, including a default-constructed one, omits the element.
    void date(const char *name, const QDate &d)
    {
        if (d.isValid())
            raw(name, data(d).toLatin1());
    }
    // The element is omitted when periodo returns an empty string for the input.
    void per(const char *name, const QString &p) { literal(name, periodo(p)); }

private:
    // name is borrowed, not owned. open turns true once the start tag has been written to m_buf.
    struct Frame {
        const char *name;
        bool open;
    };
    // Walks the stack outermost first, so nested groups open in document order. Frames that are
    // already open are skipped, so repeated calls never duplicate a start tag.
    void flush()
    {
        for (Frame &f : m_stack)
            if (!f.open) {
                m_buf += '<';
                m_buf += f.name;
                m_buf += '>';
                f.open = true;
            }
    }
    // Flushes first, so every pending ancestor group opens before its first child. This is how a
    // group appears only when something inside it is written.
    void raw(const char *name, const QByteArray &escaped)
    {
        flush();
        m_buf += '<';
        m_buf += name;
        m_buf += '>';
        m_buf += escaped;
        m_buf += "</";
        m_buf += name;
        m_buf += '>';
    }

    // Copied from OpcoesEscrita::retirarAcentos. It affects text only, not literal values.
    bool m_semAcentos;
    QByteArray m_buf;
    std::vector<Frame> m_stack;
};

// Decimal text of an int, used for the numeric codes written as literals.
QString n(int v) { return QString::number(v); }
// tpSim gives "S". Every other value gives "N".
QString sn(TSimNao v) { return v == tpSim ? QStringLiteral("S") : QStringLiteral("N"); }
// tpJudicial gives "2". Every other process type gives "1".
QString tpProcLit(TTipoProcesso v) { return v == tpJudicial ? QStringLiteral("2") : QStringLiteral("1"); }

// Selects the ideEvento contents. A writes no perApur. B adds indRetif and nrRecibo before
// perApur. C writes perApur without the rectification fields.
enum class Forma { A, B, C };

// Starts every event the same way: root element, then ideEvento, then ideContri, both forced. The
// writer then adds its own body to out and calls finish. out is declared first, so it is built
// before the constructor body uses it.
struct Inicio {
    Out out;
    QString id;
    TipoEvento tipo;
    Inicio(TipoEvento t, const IdeEvento &ev, const IdeContri &c, qint64 seq, const OpcoesEscrita &o, Forma forma)
        : out(o.retirarAcentos), tipo(t)
    {
        // The id combines the contributor's registration, o.agora and the sequence number. The
        // same id goes into the root attribute and into the returned XmlEvento.
        id = idEvento(c.tpInsc, c.nrInsc, o.agora, seq);
        out.root(t, id);
        out.begin("ideEvento");
        out.force();
        if (forma == Forma::B) {
            // trRetificacao gives "2". Any other indRetif gives "1". nrRecibo is skipped when
            // empty, which is the usual case for an original submission.
            out.literal("indRetif", ev.indRetif == trRetificacao ? QStringLiteral("2") : QStringLiteral("1"));
            out.text("nrRecibo", ev.NrRecibo);
        }
        if (forma != Forma::A)
            out.per("perApur", ev.perApur);
        out.literal("tpAmb", n(o.tpAmb));
        out.literal("procEmi", n(static_cast<int>(ev.procEmi)));
        // Capped at 20 characters through text, unlike tpAmb and procEmi, which are numeric
        // literals.
        out.text("verProc", ev.verProc, 20);
        out.end();
        out.begin("ideContri");
        out.force();
        out.literal("tpInsc", tpInscLiteral(c.tpInsc));
        out.literal("nrInsc", inscricaoContribuinte(c.tpInsc, c.nrInsc));
        out.end();
    }
    // Pairs the event type and id with the finished buffer. The writer must have ended all of its
    // own groups before calling this.
    XmlEvento finish() { return XmlEvento{tipo, id, out.finish(tipo)}; }
};

// The whole group is skipped when iniValid yields no period. Otherwise it is written even if
// fimValid is empty.
void periodoGrupo(Out &out, const char *name, const IdePeriodo &p)
{
    if (periodo(p.iniValid).isEmpty())
        return;
    out.begin(name);
    out.per("iniValid", p.iniValid);
    out.per("fimValid", p.fimValid);
    out.end();
}

void respInf(Out &out, const IdeRespInf &r)
{
    // This group is not forced, so it disappears when name, CPF, phone and e-mail are all empty.
    // The phone is reduced to digits before the 13-character cap.
    out.begin("ideRespInf");
    out.text("nmResp", r.nmResp, 70);
    out.digits("cpfResp", r.cpfResp);
    out.text("telefone", apenasDigitos(r.telefone), 13);
    out.text("email", r.email, 60);
    out.end();
}

// Chooses the operation element that wraps the record data in R-1000 and R-1070.
QString modoTag(TModoLancamento m)
{
    switch (m) {
    case toInclusao: return QStringLiteral("inclusao");
    case toAlteracao: return QStringLiteral("alteracao");
    case toExclusao: return QStringLiteral("exclusao");
    }
    // Reached only for a value outside the three cases. The caller then receives an empty name.
    return {};
}

} // namespace

// The enum's position indexes the table. For example, position 5 gives "06". A position outside
// the table gives an empty string, and the literal writer then omits classTrib.
QString literalClassTrib(TClassTrib v)
{
    static const char *const lit[] = {"00", "01", "02", "03", "04", "06", "07", "08", "10", "11",
                                      "13", "14", "21", "22", "60", "70", "80", "85", "99"};
    const int i = static_cast<int>(v);
    return i >= 0 && i < int(std::size(lit)) ? QString::fromLatin1(lit[i]) : QString();
}

QString literalIndSusp(TIndSusp v)
{
    // Same scheme as literalClassTrib. For example, position 11 gives "90", and out-of-range
    // positions give an empty string.
    static const char *const lit[] = {"01", "02", "03", "04", "05", "08", "09", "10", "11", "12", "13", "90", "92"};
    const int i = static_cast<int>(v);
    return i >= 0 && i < int(std::size(lit)) ? QString::fromLatin1(lit[i]) : QString();
}

XmlEvento escreverEvento(const EvtInfoContri &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R1000, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::A);
    Out &out = x.out;
    // Kept as a local QByteArray because begin stores only its pointer. It must outlive the
    // matching end at the end of this function.
    const QByteArray modo = modoTag(e.ModoLancamento).toLatin1();
    const InfoContribuinte &ic = e.infoContribuinte;
    out.begin("infoContri");
    out.force();
    out.begin(modo.constData());
    out.force();
    out.begin("idePeriodo");
    out.force();
    // idePeriodo is forced, so it is written even when both periods are empty, and this is the
    // only body group an exclusion carries.
    out.per("iniValid", ic.idePeriodo.iniValid);
    out.per("fimValid", ic.idePeriodo.fimValid);
    out.end();
    if (e.ModoLancamento != toExclusao) {
        const InfoCadastro &c = ic.infoCadastro;
        out.begin("infoCadastro");
        out.force();
        // If classTrib is out of range, literalClassTrib returns an empty string and the element
        // is left out.
        out.literal("classTrib", literalClassTrib(c.classTrib));
        out.literal("indEscrituracao", n(c.indEscrituracao));
        out.literal("indDesoneracao", n(c.indDesoneracao));
        out.literal("indAcordoIsenMulta", n(c.indAcordoIsenMulta));
        out.literal("indSitPJ", n(c.indSitPJ));
        out.begin("contato");
        out.force();
        out.text("nmCtt", c.contato.nmCtt, 70);
        out.digits("cpfCtt", c.contato.cpfCtt);
        out.text("foneFixo", apenasDigitos(c.contato.foneFixo), 13);
        out.text("foneCel", apenasDigitos(c.contato.foneCel), 13);
        out.text("email", c.contato.email, 60);
        out.end();
        // softHouse groups are not forced. An entry whose five fields are all empty produces
        // nothing.
        for (const auto &s : c.SoftwareHouse) {
            out.begin("softHouse");
            out.digits("cnpjSoftHouse", s.cnpjSoftHouse);
            out.text("nmRazao", s.nmRazao, 115);
            out.text("nmCont", s.nmCont, 70);
            out.text("telefone", apenasDigitos(s.telefone), 13);
            out.text("email", s.email, 60);
            out.end();
        }
        out.end();
        // novaValidade follows infoCadastro inside the alteracao element. It is skipped when no
        // new start period is given.
        if (e.ModoLancamento == toAlteracao)
            periodoGrupo(out, "novaValidade", ic.novaValidade);
    }
    // Closes the operation element, then infoContri.
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtTabProcesso &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R1070, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::A);
    Out &out = x.out;
    const IdeProcesso &p = e.infoProcesso.ideProcesso;
    const QByteArray modo = modoTag(e.ModoLancamento).toLatin1();
    out.begin("infoProcesso");
    out.force();
    out.begin(modo.constData());
    out.force();
    out.begin("ideProcesso");
    out.force();
    // ideProcesso stays open through the inclusion data below. infoSusp and dadosProcJud are
    // therefore written inside it, and it is closed by the end after the if.
    out.literal("tpProc", tpProcLit(p.tpProc));
    out.digits("nrProc", p.nrProc);
    out.per("iniValid", p.iniValid);
    out.per("fimValid", p.fimValid);
    if (e.ModoLancamento != toExclusao) {
        // taOutraEntidade gives "2". Any other authorship gives "1".
        out.literal("indAutoria", p.indAutoria == taOutraEntidade ? QStringLiteral("2") : QStringLiteral("1"));
        for (const auto &s : p.infoSusp) {
            out.begin("infoSusp");
            out.force();
            out.digits("codSusp", s.codSusp);
            out.literal("indSusp", literalIndSusp(s.indSusp));
            out.date("dtDecisao", s.dtDecisao);
            out.literal("indDeposito", sn(s.indDeposito));
            out.end();
        }
        // Court data belong to judicial processes only; the loader fills them for every process.
        if (p.tpProc == tpJudicial) {
            out.begin("dadosProcJud");
            // The state is uppercased before the 2-character cap. The group is not forced, so it
            // vanishes when all three fields are empty.
            out.text("ufVara", p.dadosProcJud.ufVara.toUpper(), 2);
            out.digits("codMunic", p.dadosProcJud.codMunic);
            out.digits("idVara", p.dadosProcJud.idVara);
            out.end();
        }
    }
    out.end();
    // novaValidade is a sibling of ideProcesso inside alteracao. It is written after ideProcesso
    // has been closed.
    if (e.ModoLancamento == toAlteracao)
        periodoGrupo(out, "novaValidade", e.infoProcesso.novaValidade);
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtServTom &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R2010, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::B);
    Out &out = x.out;
    const IdeEstabObra &est = e.infoServTom.ideEstabObra;
    const IdePrestServ &p = est.idePrestServ;
    // infoServTom is not forced, but forcing ideEstabObra opens it too, because flush opens every
    // pending frame.
    out.begin("infoServTom");
    out.begin("ideEstabObra");
    out.force();
    out.literal("tpInscEstab", tpInscLiteral(est.tpInscEstab));
    out.digits("nrInscEstab", est.nrInscEstab);
    out.literal("indObra", n(static_cast<int>(est.indObra)));
    out.begin("idePrestServ");
    out.force();
    // Written as a literal, so it is always present. Zero-padded on the left: the digits
    // "1234567800019" (13) become "01234567800019". Longer strings are not cut.
    out.literal("cnpjPrestador", apenasDigitos(p.cnpjPrestador).rightJustified(14, QLatin1Char('0')));
    out.money("vlrTotalBruto", p.vlrTotalBruto, true);
    out.money("vlrTotalBaseRet", p.vlrTotalBaseRet, true);
    out.money("vlrTotalRetPrinc", p.vlrTotalRetPrinc, true);
    out.money("vlrTotalRetAdic", p.vlrTotalRetAdic, false);
    out.money("vlrTotalNRetPrinc", p.vlrTotalNRetPrinc, false);
    out.money("vlrTotalNRetAdic", p.vlrTotalNRetAdic, false);
    out.literal("indCPRB", n(static_cast<int>(p.indCPRB)));
    for (const auto &nf : p.nfs) {
        out.begin("nfs");
        out.force();
        // An invoice without series goes as "0".
        const QString serie = ajustar(nf.serie, 5);
        out.text("serie", serie.isEmpty() ? QStringLiteral("0") : serie, 5);
        out.text("numDocto", nf.numDocto, 15);
        out.date("dtEmissaoNF", nf.dtEmissaoNF);
        out.money("vlrBruto", nf.vlrBruto, true);
        out.text("obs", nf.obs, 250);
        for (const auto &t : nf.infoTpServ) {
            out.begin("infoTpServ");
            out.force();
            out.digits("tpServico", t.tpServico);
            out.money("vlrBaseRet", t.vlrBaseRet, true);
            out.money("vlrRetencao", t.vlrRetencao, true);
            out.money("vlrRetSub", t.vlrRetSub, false);
            out.money("vlrNRetPrinc", t.vlrNRetPrinc, false);
            out.money("vlrServicos15", t.vlrServicos15, false);
            out.money("vlrServicos20", t.vlrServicos20, false);
            out.money("vlrServicos25", t.vlrServicos25, false);
            out.money("vlrAdicional", t.vlrAdicional, false);
            out.money("vlrNRetAdic", t.vlrNRetAdic, false);
            out.end();
        }
        out.end();
    }
    // Main and additional suspension processes go to separate repeating groups, with the same four
    // fields under different names.
    for (const auto &pr : p.infoProcRetPr) {
        out.begin("infoProcRetPr");
        out.force();
        out.literal("tpProcRetPrinc", tpProcLit(pr.tpProcRetPrinc));
        out.digits("nrProcRetPrinc", pr.nrProcRetPrinc);
        out.digits("codSuspPrinc", pr.codSuspPrinc);
        out.money("valorPrinc", pr.valorPrinc, true);
        out.end();
    }
    for (const auto &pr : p.infoProcRetAd) {
        out.begin("infoProcRetAd");
        out.force();
        out.literal("tpProcRetAdic", tpProcLit(pr.tpProcRetAdic));
        out.digits("nrProcRetAdic", pr.nrProcRetAdic);
        out.digits("codSuspAdic", pr.codSuspAdic);
        out.money("valorAdic", pr.valorAdic, true);
        out.end();
    }
    // These three ends close idePrestServ, ideEstabObra and infoServTom, in that order.
    out.end();
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtComProd &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R2050, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::B);
    Out &out = x.out;
    const IdeEstab2050 &est = e.infoComProd.ideEstab;
    // Indexed by the enum position of indCom.
    static const char *const indCom[] = {"1", "8", "9"};
    out.begin("infoComProd");
    out.begin("ideEstab");
    out.force();
    out.literal("tpInscEstab", tpInscLiteral(est.tpInscEstab));
    out.digits("nrInscEstab", est.nrInscEstab);
    out.money("vlrRecBrutaTotal", est.vlrRecBrutaTotal, true);
    out.money("vlrCPApur", est.vlrCPApur, true);
    out.money("vlrRatApur", est.vlrRatApur, true);
    out.money("vlrSenarApur", est.vlrSenarApur, true);
    out.money("vlrCPSuspTotal", est.vlrCPSuspTotal, false);
    out.money("vlrRatSuspTotal", est.vlrRatSuspTotal, false);
    out.money("vlrSenarSuspTotal", est.vlrSenarSuspTotal, false);
    for (const auto &t : est.tipoCom) {
        out.begin("tipoCom");
        out.force();
        const int ic = static_cast<int>(t.indCom);
        // Positions 0 to 2 read the table, so position 1 gives "8". Any other position is written
        // as its own number, so position 5 gives "5".
        out.literal("indCom", ic >= 0 && ic < 3 ? QString::fromLatin1(indCom[ic]) : n(ic));
        out.money("vlrRecBruta", t.vlrRecBruta, true);
        for (const auto &p : t.infoProc) {
            out.begin("infoProc");
            out.force();
            out.literal("tpProc", tpProcLit(p.tpProc));
            out.digits("nrProc", p.nrProc);
            out.digits("codSusp", p.codSusp);
            out.money("vlrCPSusp", p.vlrCPSusp, false);
            out.money("vlrRatSusp", p.vlrRatSusp, false);
            out.money("vlrSenarSusp", p.vlrSenarSusp, false);
            out.end();
        }
        out.end();
    }
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtAqProd &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R2055, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::B);
    Out &out = x.out;
    const IdeEstabAdquir &a = e.infoAquisProd.ideEstabAdquir;
    out.begin("infoAquisProd");
    out.begin("ideEstabAdquir");
    out.force();
    out.literal("tpInscAdq", tpInscLiteral(a.tpInscAdq));
    out.digits("nrInscAdq", a.nrInscAdq);
    out.begin("ideProdutor");
    out.force();
    // The loader's type code is ambiguous; the number's length is not: 11 digits CPF, else CNPJ.
    const QString prod = apenasDigitos(a.nrInscProd);
    out.literal("tpInscProd", prod.size() == 11 ? QStringLiteral("2") : QStringLiteral("1"));
    out.literal("nrInscProd", prod);
    // Written only for S after trimming and uppercasing, so " s " counts. Any other value omits
    // the element.
    if (a.indOpcCP.trimmed().toUpper() == QLatin1String("S"))
        out.literal("indOpcCP", QStringLiteral("S"));
    for (const auto &d : a.detAquis) {
        out.begin("detAquis");
        out.force();
        // Shifts the zero-based enum to the layout's numbering, so position 0 is written as "1".
        out.literal("indAquis", n(static_cast<int>(d.indAquis) + 1));
        out.money("vlrBruto", d.vlrBruto, true);
        out.money("vlrCPDescPR", d.vlrCPDescPR, true);
        out.money("vlrRatDescPR", d.vlrRatDescPR, true);
        out.money("vlrSenarDesc", d.vlrSenarDesc, true);
        // Each infoProc entry is written under the element infoProcJud, with its nrProc as
        // nrProcJud.
        for (const auto &p : d.infoProc) {
            out.begin("infoProcJud");
            out.force();
            out.digits("nrProcJud", p.nrProc);
            out.digits("codSusp", p.codSusp);
            out.money("vlrCPNRet", p.vlrCPNRet, false);
            out.money("vlrRatNRet", p.vlrRatNRet, false);
            out.money("vlrSenarNRet", p.vlrSenarNRet, false);
            out.end();
        }
        out.end();
    }
    // Closes ideProdutor, ideEstabAdquir and infoAquisProd.
    out.end();
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtCPRB &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R2060, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::B);
    Out &out = x.out;
    const IdeEstab2060 &est = e.infoCPRB.ideEstab;
    out.begin("infoCPRB");
    out.begin("ideEstab");
    out.force();
    out.literal("tpInscEstab", tpInscLiteral(est.tpInscEstab));
    out.digits("nrInscEstab", est.nrInscEstab);
    out.money("vlrRecBrutaTotal", est.vlrRecBrutaTotal, true);
    out.money("vlrCPApurTotal", est.vlrCPApurTotal, true);
    out.money("vlrCPRBSuspTotal", est.vlrCPRBSuspTotal, false);
    for (const auto &t : est.tipoCod) {
        out.begin("tipoCod");
        out.force();
        out.digits("codAtivEcon", t.codAtivEcon);
        out.money("vlrRecBrutaAtiv", t.vlrRecBrutaAtiv, true);
        out.money("vlrExcRecBruta", t.vlrExcRecBruta, true);
        out.money("vlrAdicRecBruta", t.vlrAdicRecBruta, true);
        out.money("vlrBcCPRB", t.vlrBcCPRB, true);
        out.money("vlrCPRBapur", t.vlrCPRBapur, false);
        for (const auto &a : t.tipoAjuste) {
            out.begin("tipoAjuste");
            out.force();
            // taAcrescimo gives "1". Every other adjustment type gives "0".
            out.literal("tpAjuste", a.tpAjuste == taAcrescimo ? QStringLiteral("1") : QStringLiteral("0"));
            // Zero-based enum plus one, so the first code is written as "1".
            out.literal("codAjuste", n(static_cast<int>(a.codAjuste) + 1));
            out.money("vlrAjuste", a.vlrAjuste, true);
            out.text("descAjuste", a.descAjuste, 20);
            // The adjustment date goes through the period format, not the full-date format.
            out.per("dtAjuste", a.dtAjuste);
            out.end();
        }
        for (const auto &p : t.infoProc) {
            out.begin("infoProc");
            out.force();
            out.literal("tpProc", tpProcLit(p.tpProc));
            out.digits("nrProc", p.nrProc);
            out.digits("codSusp", p.codSusp);
            out.money("vlrCPRBSusp", p.vlrCPRBSusp, true);
            out.end();
        }
        out.end();
    }
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtReabreEvPer &e, const OpcoesEscrita &o)
{
    // The event has only the forced ideEvento and ideContri groups. Nothing from e beyond those is
    // written.
    Inicio x(TipoEvento::R2098, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::C);
    return x.finish();
}

XmlEvento escreverEvento(const EvtFechaEvPer &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R2099, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::C);
    Out &out = x.out;
    // ideRespInf comes before infoFech and is omitted when all of its fields are empty.
    respInf(out, e.ideRespInf);
    const InfoFech2099 &f = e.infoFech;
    out.begin("infoFech");
    out.force();
    // Each flag is always written, as "S" only for tpSim and as "N" otherwise.
    out.literal("evtServTm", sn(f.evtServTm));
    out.literal("evtServPr", sn(f.evtServPr));
    out.literal("evtAssDespRec", sn(f.evtAssDespRec));
    out.literal("evtAssDespRep", sn(f.evtAssDespRep));
    out.literal("evtComProd", sn(f.evtComProd));
    out.literal("evtCPRB", sn(f.evtCPRB));
    out.literal("evtAquis", sn(f.evtAquis));
    // evtPgtos and compSemMovto have no element in layout 2.01.02.
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtRetPF &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R4010, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::B);
    Out &out = x.out;
    // b is used only after ideEstab and ideBenef have been forced open, so the beneficiary group
    // is present even when every field in it is empty.
    const IdeBenef4010 &b = e.ideEstab.ideBenef;
    out.begin("ideEstab");
    out.force();
    out.literal("tpInscEstab", tpInscLiteral(e.ideEstab.tpInscEstab));
    out.digits("nrInscEstab", e.ideEstab.nrInscEstab);
    out.begin("ideBenef");
    out.force();
    // "0" (no CPF on file) is no CPF: leave it out rather than send an invalid one.
    const QString cpf = apenasDigitos(b.cpfBenef);
    // An empty string or all zeros converts to 0, so the element is left out. Otherwise the digits
    // are padded: "123" becomes "00000000123". A digit run too long for a 64-bit integer also
    // converts to 0 and is omitted.
    if (cpf.toLongLong() != 0)
        out.literal("cpfBenef", cpf.rightJustified(11, QLatin1Char('0')));
    out.text("nmBenef", b.nmBenef, 70);
    out.text("ideEvtAdic", b.ideEvtAdic, 8);
    // Dependants come before payments. Both groups repeat once per item, in input order.
    for (const auto &d : b.ideDep) {
        out.begin("ideDep");
        out.force();
        out.digits("cpfDep", d.cpfDep);
        out.text("relDep", d.relDep);
        out.text("descrDep", d.descrDep, 30);
        out.end();
    }
    for (const auto &p : b.idePgto) {
        out.begin("idePgto");
        out.force();
        out.digits("natRend", p.natRend);
        out.text("observ", p.observ, 200);
        for (const auto &i : p.infoPgto) {
            out.begin("infoPgto");
            out.force();
            out.date("dtFG", i.dtFG);
            // Written only for a valid competence value. The period format is used, as with per.
            if (i.compFP.isValid())
                out.literal("compFP", periodo(i.compFP));
            // Written only when the flag trims and uppercases to "S". Otherwise the element is
            // omitted.
            if (i.indDecTerc.trimmed().toUpper() == QLatin1String("S"))
                out.literal("indDecTerc", QStringLiteral("S"));
            out.money("vlrRendBruto", i.vlrRendBruto, true);
            out.money("vlrRendTrib", i.vlrRendTrib, false);
            out.money("vlrIR", i.vlrIR, false);
            out.digits("paisResidExt", i.paisResidExt);
            out.date("dtEscrCont", i.dtEscrCont);
            out.text("observ", i.observ, 200);
            out.end();
        }
        out.end();
    }
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtRetPJ &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R4020, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::B);
    Out &out = x.out;
    const IdeBenef4020 &b = e.ideEstab.ideBenef;
    out.begin("ideEstab");
    out.force();
    out.literal("tpInscEstab", tpInscLiteral(e.ideEstab.tpInscEstab));
    out.digits("nrInscEstab", e.ideEstab.nrInscEstab);
    out.begin("ideBenef");
    out.force();
    // Same rule as the CPF in R-4010, with padding to 14 digits: "191" becomes "00000000000191".
    const QString cnpj = apenasDigitos(b.cnpjBenef);
    if (cnpj.toLongLong() != 0)
        out.literal("cnpjBenef", cnpj.rightJustified(14, QLatin1Char('0')));
    out.text("nmBenef", b.nmBenef, 70);
    // Only 2 and 3 exist in the layout: "none" is the element's absence.
    if (b.isenImun == tiiIsento)
        out.literal("isenImun", QStringLiteral("2"));
    else if (b.isenImun == tiiImune)
        out.literal("isenImun", QStringLiteral("3"));
    out.text("ideEvtAdic", b.ideEvtAdic, 8);
    for (const auto &p : b.idePgto) {
        out.begin("idePgto");
        out.force();
        out.digits("natRend", p.natRend);
        out.text("observ", p.observ, 200);
        for (const auto &i : p.infoPgto) {
            out.begin("infoPgto");
            out.force();
            out.date("dtFG", i.dtFG);
            out.money("vlrBruto", i.vlrBruto, true);
            // Passed through with whitespace trimmed only. An empty flag omits the element.
            out.literal("indFciScp", i.indFciScp.trimmed());
            out.digits("nrInscFciScp", i.nrInscFciScp);
            out.literal("indJud", i.indJud.trimmed().toUpper());
            out.digits("paisResidExt", i.paisResidExt);
            out.date("dtEscrCont", i.dtEscrCont);
            out.text("observ", i.observ, 200);
            const Retencoes4020 &r = i.retencoes;
            // Not forced, so retencoes disappears when all ten amounts are zero. The two ends
            // below close retencoes and then infoPgto.
            out.begin("retencoes");
            out.money("vlrBaseIR", r.vlrBaseIR, false);
            out.money("vlrIR", r.vlrIR, false);
            out.money("vlrBaseAgreg", r.vlrBaseAgreg, false);
            out.money("vlrAgreg", r.vlrAgreg, false);
            out.money("vlrBaseCSLL", r.vlrBaseCSLL, false);
            out.money("vlrCSLL", r.vlrCSLL, false);
            out.money("vlrBaseCofins", r.vlrBaseCofins, false);
            out.money("vlrCofins", r.vlrCofins, false);
            out.money("vlrBasePP", r.vlrBasePP, false);
            out.money("vlrPP", r.vlrPP, false);
            out.end();
            out.end();
        }
        out.end();
    }
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtBenefNId &e, const OpcoesEscrita &o)
{
    // The layout allows 3 natures with one payment entry per day (at most 31): rows are grouped
    // by nature, then by day, and summed, whatever shape the loader gave them.
    struct Dia {
        InfoPgto4040Item soma;
        QStringList descr;
    };
    // Natures keep the order in which they were first seen. Within a nature, std::map orders the
    // days by date ascending.
    std::vector<std::pair<QString, std::map<QDate, Dia>>> naturezas;
    for (const auto &nat : e.ideEstab.ideNat) {
        // The nature is compared as digits only, so "15.001" and "15001" fall into the same group.
        const QString codigo = apenasDigitos(nat.natRend);
        auto it = std::find_if(naturezas.begin(), naturezas.end(), [&](const auto &p) { return p.first == codigo; });
        if (it == naturezas.end()) {
            naturezas.push_back({codigo, {}});
            it = std::prev(naturezas.end());
        }
        for (const auto &pg : nat.infoPgto) {
            // operator[] creates an empty Dia the first time a date is seen. Every row with that
            // date, from any input entry of this nature, lands here.
            Dia &d = it->second[pg.dtFG];
            // This is true only for the first row of a fresh day. That row supplies dtFG and
            // dtEscrCont. Later rows only add amounts.
            if (d.descr.isEmpty() && d.soma.vlrBaseIR.isZero() && !d.soma.dtFG.isValid()) {
                d.soma.dtFG = pg.dtFG;
                d.soma.dtEscrCont = pg.dtEscrCont;
            }
            // Amounts are summed. For example, two rows on the same day with vlrBaseIR 100 and 50
            // produce a single infoPgto with 150.
            d.soma.vlrLiq += pg.vlrLiq;
            d.soma.vlrBaseIR += pg.vlrBaseIR;
            d.soma.vlrIR += pg.vlrIR;
            // A later row fills dtEscrCont only if no earlier row of that day had a valid one.
            if (!d.soma.dtEscrCont.isValid())
                d.soma.dtEscrCont = pg.dtEscrCont;
            const QString t = pg.descr.trimmed();
            // Descriptions are trimmed and deduplicated, keeping their first order. They are
            // joined with "; " and capped at 200 characters when written.
            if (!t.isEmpty() && !d.descr.contains(t))
                d.descr << t;
        }
    }
    // Both limits are checked before Inicio is built, so a failure throws before any output
    // exists.
    if (naturezas.size() > 3)
        throw Error(QStringLiteral("O evento R-4040 admite no máximo 3 naturezas de rendimento; foram informadas %1. Verifique!")
                        .arg(naturezas.size()));
    for (const auto &nat : naturezas)
        if (nat.second.size() > 31)
            throw Error(QStringLiteral("O evento R-4040 admite no máximo 31 pagamentos por natureza de rendimento (natureza %1). Verifique!")
                            .arg(nat.first));

    Inicio x(TipoEvento::R4040, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::B);
    Out &out = x.out;
    out.begin("ideEstab");
    out.force();
    out.literal("tpInscEstab", tpInscLiteral(e.ideEstab.tpInscEstab));
    out.digits("nrInscEstab", e.ideEstab.nrInscEstab);
    out.text("ideEvtAdic", e.ideEstab.ideEvtAdic, 8);
    for (const auto &nat : naturezas) {
        out.begin("ideNat");
        out.force();
        out.literal("natRend", nat.first);
        for (const auto &[dia, d] : nat.second) {
            out.begin("infoPgto");
            out.force();
            out.date("dtFG", d.soma.dtFG);
            // vlrLiq and vlrIR are optional and disappear when their sums are zero. vlrBaseIR is
            // always written.
            out.money("vlrLiq", d.soma.vlrLiq, false);
            out.money("vlrBaseIR", d.soma.vlrBaseIR, true);
            out.money("vlrIR", d.soma.vlrIR, false);
            out.date("dtEscrCont", d.soma.dtEscrCont);
            out.text("descr", d.descr.join(QStringLiteral("; ")), 200);
            out.end();
        }
        out.end();
    }
    // Closes ideEstab. Each ideNat has already been closed inside the loop.
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtRetRec &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R4080, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::B);
    Out &out = x.out;
    out.begin("ideEstab");
    out.force();
    out.literal("tpInscEstab", tpInscLiteral(e.ideEstab.tpInscEstab));
    out.digits("nrInscEstab", e.ideEstab.nrInscEstab);
    out.begin("ideFont");
    out.force();
    // Always written, zero-padded on the left to 14 digits.
    out.literal("cnpjFont", apenasDigitos(e.ideEstab.ideFont.cnpjFont).rightJustified(14, QLatin1Char('0')));
    // The loader makes one ideRend per row; rows of the same nature share one ideRend (at most
    // 100 ideRend, 999 infoRec each), so a source with many receipts stays valid.
    std::vector<std::pair<const IdeRendItem *, std::vector<const InfoRecItem *>>> rendimentos;
    for (const auto &r : e.ideEstab.ideFont.ideRend) {
        auto it = std::find_if(rendimentos.begin(), rendimentos.end(), [&](const auto &g) {
            // Entries merge when their nature digits match and their trimmed observ texts match.
            // Entries that differ in either one stay in separate ideRend groups.
            return apenasDigitos(g.first->natRend) == apenasDigitos(r.natRend) &&
                   g.first->observ.trimmed() == r.observ.trimmed();
        });
        if (it == rendimentos.end()) {
            rendimentos.push_back({&r, {}});
            it = std::prev(rendimentos.end());
        }
        // Receipts keep input order. Those of merged entries are appended after the receipts
        // already in the group.
        for (const auto &i : r.infoRec)
            it->second.push_back(&i);
    }
    for (const auto &[r, recebimentos] : rendimentos) {
        out.begin("ideRend");
        out.force();
        // natRend and observ come from the group's first entry. observ is written untrimmed, as
        // that entry holds it.
        out.digits("natRend", r->natRend);
        out.text("observ", r->observ, 200);
        for (const InfoRecItem *ip : recebimentos) {
            const InfoRecItem &i = *ip;
            out.begin("infoRec");
            out.force();
            out.date("dtFG", i.dtFG);
            // All three amounts are mandatory and are written even when zero.
            out.money("vlrBruto", i.vlrBruto, true);
            out.money("vlrBaseIR", i.vlrBaseIR, true);
            out.money("vlrIR", i.vlrIR, true);
            out.text("observ", i.observ, 200);
            out.end();
        }
        out.end();
    }
    // Closes ideFont, then ideEstab.
    out.end();
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtFech &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R4099, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::C);
    Out &out = x.out;
    // ideRespInf precedes infoFech, as in R-2099, and is omitted when empty.
    respInf(out, e.ideRespInf);
    out.begin("infoFech");
    out.force();
    // XSD: 0 closing, 1 reopening (1/2 is rejected by the schema).
    out.literal("fechRet", e.infoFech.fechRet == tfrReabertura ? QStringLiteral("1") : QStringLiteral("0"));
    out.end();
    return x.finish();
}

XmlEvento escreverEvento(const EvtExclusao &e, const OpcoesEscrita &o)
{
    Inicio x(TipoEvento::R9000, e.ideEvento, e.ideContri, e.Sequencial, o, Forma::A);
    Out &out = x.out;
    out.begin("infoExclusao");
    out.force();
    // Normalised before writing. For example, " r2010 " becomes "R2010" and then "R-2010". A value
    // that already has the hyphen, or does not fit the 5-character pattern, is left as trimmed and
    // uppercased.
    QString tp = e.infoExclusao.tpEvento.trimmed().toUpper();
    if (tp.size() == 5 && tp.startsWith(QLatin1Char('R')) && tp.at(1).isDigit())
        tp.insert(1, QLatin1Char('-'));
    out.literal("tpEvento", tp);
    // The receipt number is capped at 52 characters and omitted when empty.
    out.text("nrRecEvt", e.infoExclusao.nrRecEvt, 52);
    // The period comes from the field perApu and is written as perApur inside infoExclusao. The
    // Forma::A header has no perApur of its own.
    out.per("perApur", e.infoExclusao.perApu);
    out.end();
    return x.finish();
}

} // namespace reinf::xml
