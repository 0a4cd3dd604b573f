// Totals per revenue code as the authority computes them from the events it received. The codes
// come from the module's one revenue-code table (database/CodigosReceita).
#include "Totalizacao.h"

#include "XmlUtil.h"

#include "database/CodigosReceita.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <tuple>

namespace reinf::sandbox {

using database::Parcela;
using xml::TipoEvento;

namespace {

// The sum of every element at `steps` below `no` ("a/b/c", every branch followed).
int64_t somar(xmlNode *no, std::string_view steps)
{
    // An empty path adds up to zero, which gives rows without a base (R-2010 additional retention)
    // a base of 0. For "idePrestServ/vlrTotalBaseRet", each vlrTotalBaseRet under each
    // idePrestServ is converted to cents and summed.
    if (!no || steps.empty())
        return 0;
    const size_t barra = steps.find('/');
    const std::string nome(steps.substr(0, barra));
    int64_t total = 0;
    for (xmlNode *f : children(no, nome.c_str()))
        total += barra == std::string_view::npos ? centavos(text(f)) : somar(f, steps.substr(barra + 1));
    return total;
}

// Like somar, this follows every branch of the path, but it returns the nodes found at its last
// step instead of adding up their values.
std::vector<xmlNode *> todos(xmlNode *no, std::string_view steps)
{
    std::vector<xmlNode *> out;
    if (!no)
        return out;
    const size_t barra = steps.find('/');
    const std::string nome(steps.substr(0, barra));
    for (xmlNode *f : children(no, nome.c_str())) {
        if (barra == std::string_view::npos) {
            out.push_back(f);
        } else {
            auto mais = todos(f, steps.substr(barra + 1));
            out.insert(out.end(), mais.begin(), mais.end());
        }
    }
    return out;
}

// 2000 series: one revenue code per amount of the establishment's group.
struct Parte2000 {
    TipoEvento tipo;
    const char *estab, *tpInsc, *nrInsc;   // establishment element and its inscription
    const char *grupo;                     // group of the R-9001
    const char *inscricao;                 // RTom: the provider
    Parcela parcela;
    const char *base, *valor, *suspenso;   // paths below the establishment
};

// Each row yields one revenue code for an event type. R-2010 has two rows, principal and
// additional retention, that read the same establishment. R-2050 and R-2055 have one row each for
// contribution, GILRAT and SENAR.
const Parte2000 kPartes2000[] = {
    {TipoEvento::R2010, "infoServTom/ideEstabObra", "tpInscEstab", "nrInscEstab", "RTom", "idePrestServ/cnpjPrestador",
     Parcela::RetencaoPrincipal, "idePrestServ/vlrTotalBaseRet", "idePrestServ/vlrTotalRetPrinc",
     "idePrestServ/vlrTotalNRetPrinc"},
    {TipoEvento::R2010, "infoServTom/ideEstabObra", "tpInscEstab", "nrInscEstab", "RTom", "idePrestServ/cnpjPrestador",
     Parcela::RetencaoAdicional, "", "idePrestServ/vlrTotalRetAdic", "idePrestServ/vlrTotalNRetAdic"},
    {TipoEvento::R2050, "infoComProd/ideEstab", "tpInscEstab", "nrInscEstab", "RComl", "", Parcela::Contribuicao,
     "vlrRecBrutaTotal", "vlrCPApur", "vlrCPSuspTotal"},
    {TipoEvento::R2050, "infoComProd/ideEstab", "tpInscEstab", "nrInscEstab", "RComl", "", Parcela::Gilrat,
     "vlrRecBrutaTotal", "vlrRatApur", "vlrRatSuspTotal"},
    {TipoEvento::R2050, "infoComProd/ideEstab", "tpInscEstab", "nrInscEstab", "RComl", "", Parcela::Senar,
     "vlrRecBrutaTotal", "vlrSenarApur", "vlrSenarSuspTotal"},
    {TipoEvento::R2055, "infoAquisProd/ideEstabAdquir", "tpInscAdq", "nrInscAdq", "RAquis", "", Parcela::Contribuicao,
     "ideProdutor/detAquis/vlrBruto", "ideProdutor/detAquis/vlrCPDescPR", "ideProdutor/detAquis/infoProcJud/vlrCPNRet"},
    {TipoEvento::R2055, "infoAquisProd/ideEstabAdquir", "tpInscAdq", "nrInscAdq", "RAquis", "", Parcela::Gilrat,
     "ideProdutor/detAquis/vlrBruto", "ideProdutor/detAquis/vlrRatDescPR", "ideProdutor/detAquis/infoProcJud/vlrRatNRet"},
    {TipoEvento::R2055, "infoAquisProd/ideEstabAdquir", "tpInscAdq", "nrInscAdq", "RAquis", "", Parcela::Senar,
     "ideProdutor/detAquis/vlrBruto", "ideProdutor/detAquis/vlrSenarDesc",
     "ideProdutor/detAquis/infoProcJud/vlrSenarNRet"},
    {TipoEvento::R2060, "infoCPRB/ideEstab", "tpInscEstab", "nrInscEstab", "RCPRB", "", Parcela::Cprb,
     "vlrRecBrutaTotal", "vlrCPApurTotal", "vlrCPRBSuspTotal"},
};

// 4000 series: per nature of income and payment, one revenue code per tribute (Anexo I).
struct Parte4000 {
    TipoEvento tipo;
    const char *beneficiario;   // path below the event; empty = not identified
    const char *natureza;       // the elements that carry natRend
    const char *pagamento;      // child of the nature element with dtFG and the amounts
    Parcela parcela;
    const char *base, *valor;   // paths below the payment
};

// R-4020 has one row per tribute, from IR to PP, all read from the same payments. R-4040 has no
// beneficiary path, so nrInscBenef stays empty.
const Parte4000 kPartes4000[] = {
    {TipoEvento::R4010, "ideEstab/ideBenef/cpfBenef", "ideEstab/ideBenef/idePgto", "infoPgto", Parcela::IR,
     "vlrRendTrib", "vlrIR"},
    {TipoEvento::R4020, "ideEstab/ideBenef/cnpjBenef", "ideEstab/ideBenef/idePgto", "infoPgto", Parcela::IR,
     "retencoes/vlrBaseIR", "retencoes/vlrIR"},
    {TipoEvento::R4020, "ideEstab/ideBenef/cnpjBenef", "ideEstab/ideBenef/idePgto", "infoPgto", Parcela::Agregado,
     "retencoes/vlrBaseAgreg", "retencoes/vlrAgreg"},
    {TipoEvento::R4020, "ideEstab/ideBenef/cnpjBenef", "ideEstab/ideBenef/idePgto", "infoPgto", Parcela::CSLL,
     "retencoes/vlrBaseCSLL", "retencoes/vlrCSLL"},
    {TipoEvento::R4020, "ideEstab/ideBenef/cnpjBenef", "ideEstab/ideBenef/idePgto", "infoPgto", Parcela::COFINS,
     "retencoes/vlrBaseCofins", "retencoes/vlrCofins"},
    {TipoEvento::R4020, "ideEstab/ideBenef/cnpjBenef", "ideEstab/ideBenef/idePgto", "infoPgto", Parcela::PP,
     "retencoes/vlrBasePP", "retencoes/vlrPP"},
    {TipoEvento::R4040, "", "ideEstab/ideNat", "infoPgto", Parcela::IR, "vlrBaseIR", "vlrIR"},
    {TipoEvento::R4080, "ideEstab/ideFont/cnpjFont", "ideEstab/ideFont/ideRend", "infoRec", Parcela::IR, "vlrBaseIR",
     "vlrIR"},
};

// The R-9005 group of a frequency and the part of the month a day falls in.
struct GrupoFrequencia {
    database::Frequencia f;
    const char *sufixo;
    int (*parte)(int dia);
};
// parte maps a day of the month to its period number. Quinzenal gives 2 for day 16, Decendial
// gives 3 for day 21, and Semanal gives 2 for day 8 and 5 for day 29. The monthly group has no
// part.
const GrupoFrequencia kGrupos[] = {
    {database::Frequencia::Mensal, "Men", nullptr},
    {database::Frequencia::Quinzenal, "Qui", [](int d) { return d <= 15 ? 1 : 2; }},
    {database::Frequencia::Decendial, "Dec", [](int d) { return d <= 10 ? 1 : d <= 20 ? 2 : 3; }},
    {database::Frequencia::Semanal, "Sem", [](int d) { return (d - 1) / 7 + 1; }},
    {database::Frequencia::Diario, "Dia", [](int d) { return d; }},
};

// 2000-series groups are written in this order.
const char *kGrupos2000[] = {"RTom", "RComl", "RAquis", "RCPRB"};

// Only the value is escaped; element names come from this file's own literals.
void el(std::string &out, const std::string &nome, const std::string &valor)
{
    out += '<' + nome + '>' + escape(valor) + "</" + nome + '>';
}

// 4000-series items carry a frequency suffix ("Men", "Qui" and so on) as their group, while
// 2000-series items carry "RTom", "RComl", "RAquis" or "RCPRB". That difference is what sorts an
// item into its series.
bool serie4000(const TotalReceita &i)
{
    for (const auto &g : kGrupos)
        if (i.grupo == g.sufixo)
            return true;
    return false;
}

// R-9005 and R-9015 groups in the order their XSDs list them, by code and nature.
void escreverGrupos4000(std::string &s, const std::vector<TotalReceita> &itens, bool r9015)
{
    // Groups come out in kGrupos order. Within a group, items keep their insertion order.
    for (const auto &g : kGrupos) {
        const std::string x = g.sufixo;
        for (const TotalReceita &i : itens) {
            if (i.grupo != x)
                continue;
            s += "<totApur" + x + ">";
            // Only a group with parts writes perApur; monthly items leave periodo empty.
            if (g.parte)
                el(s, "perApur" + x, i.periodo);
            el(s, "CR" + x, i.codigo);
            // In R-9015 the same amount fills both the reported value and the DCTF value, and no
            // base is written.
            if (r9015) {
                el(s, "vlrCR" + x + "Inf", valorLeiaute(i.valor));
                el(s, "vlrCR" + x + "DCTF", valorLeiaute(i.valor));
                el(s, "natRend", i.natRend);
            } else {
                el(s, "vlrBaseCR" + x, valorLeiaute(i.base));
                el(s, "natRend", i.natRend);
                s += "<totApurTrib" + x + ">";
                el(s, "vlrCR" + x + "Inf", valorLeiaute(i.valor));
                s += "</totApurTrib" + x + ">";
            }
            s += "</totApur" + x + ">";
        }
    }
}

void escreverCodigo2000(std::string &s, const TotalReceita &i)
{
    // substr(1) drops the leading "R" to form the element suffix.
    const std::string sufixo = i.grupo.substr(1);   // "Tom", "Coml", "Aquis", "CPRB"
    // RTom codes are wrapped in infoCRTom inside an RTom element that the caller writes. Every
    // other group uses its own name as the element.
    if (i.grupo == "RTom")
        s += "<infoCRTom>";
    else
        s += "<" + i.grupo + ">";
    el(s, "CR" + sufixo, i.codigo);
    el(s, "vlrCR" + sufixo, valorLeiaute(i.valor));
    // The suspended amount is written only when it is nonzero.
    if (i.suspenso)
        el(s, "vlrCR" + sufixo + "Susp", valorLeiaute(i.suspenso));
    s += i.grupo == "RTom" ? std::string("</infoCRTom>") : "</" + i.grupo + ">";
}

// Adds `i` to the item of `lista` with the same group, part, code, nature and inscription.
void acumular(std::vector<TotalReceita> &lista, const TotalReceita &i)
{
    // A linear search keeps items in order of first appearance. Because the inscription is part of
    // the key, two providers with the same code stay separate.
    for (TotalReceita &x : lista)
        if (x.grupo == i.grupo && x.periodo == i.periodo && x.codigo == i.codigo && x.natRend == i.natRend &&
            x.inscricao == i.inscricao) {
            x.base += i.base;
            x.valor += i.valor;
            x.suspenso += i.suspenso;
            return;
        }
    lista.push_back(i);
}

} // namespace

std::string valorLeiaute(int64_t c)
{
    char buf[32];
    // The value is in cents, split into whole part and two decimals with a comma; for example,
    // 12345 becomes "123,45".
    std::snprintf(buf, sizeof buf, "%lld,%02lld", static_cast<long long>(c / 100), static_cast<long long>(c % 100));
    return buf;
}

TotaisEvento totalizar(TipoEvento tipo, xmlNode *evt, bool classTrib85)
{
    TotaisEvento t;
    // Hyphens are removed from the event code before it is used to look up codigoReceita.
    const QString codigoTipo = xml::codigoDe(tipo).remove(u'-');
    for (const Parte2000 &p : kPartes2000) {
        if (p.tipo != tipo)
            continue;
        xmlNode *estab = path(evt, p.estab);
        // Every matching row reads the same establishment, so these fields are simply rewritten
        // with the same values.
        t.tpInscEstab = textAt(estab, p.tpInsc);
        t.nrInscEstab = textAt(estab, p.nrInsc);
        TotalReceita i;
        i.grupo = p.grupo;
        // Only rows with a provider path (R-2010) record an inscription.
        i.inscricao = *p.inscricao ? textAt(estab, p.inscricao) : std::string();
        i.base = somar(estab, p.base);
        i.valor = somar(estab, p.valor);
        i.suspenso = somar(estab, p.suspenso);
        // A row whose value and suspended amount are both zero produces no item, even when it has
        // a base.
        if (!i.valor && !i.suspenso)
            continue;
        // When the table has no code, the item is still added with an empty code.
        if (auto c = database::codigoReceita(codigoTipo, p.parcela))
            i.codigo = c->codigo.toStdString();
        acumular(t.itens, i);
    }
    // A beneficiary abroad is marked on each of its payments.
    const bool exterior = !descendants(evt, "paisResidExt").empty();
    for (const Parte4000 &p : kPartes4000) {
        if (p.tipo != tipo)
            continue;
        t.tpInscEstab = textAt(evt, "ideEstab/tpInscEstab");
        t.nrInscEstab = textAt(evt, "ideEstab/nrInscEstab");
        if (*p.beneficiario)
            t.nrInscBenef = textAt(evt, p.beneficiario);
        for (xmlNode *nat : todos(evt, p.natureza)) {
            const std::string natRend = textAt(nat, "natRend");
            // natRend is read with atoll, so text that is not a number looks up nature 0.
            const auto c = database::codigoReceita(codigoTipo, p.parcela, std::atoll(natRend.c_str()), exterior,
                                                   classTrib85);
            if (!c)
                continue;   // the authority refuses such a nature; the sandbox just leaves it out
            for (xmlNode *pg : children(nat, p.pagamento)) {
                TotalReceita i;
                i.base = somar(pg, p.base);
                i.valor = somar(pg, p.valor);
                // Payments with neither a base nor a value are skipped.
                if (!i.base && !i.valor)
                    continue;
                i.codigo = c->codigo.toStdString();
                i.natRend = natRend;
                // The day is taken from characters 8 and 9 of dtFG ("AAAA-MM-DD"). A day that
                // parses to 0 is treated as day 1 when the period part is computed.
                const int dia = std::atoi(textAt(pg, "dtFG").substr(8, 2).c_str());
                // The code's frequency selects the group suffix. For a monthly code periodo stays
                // empty, so all of that nature's payments accumulate into one item.
                for (const auto &g : kGrupos)
                    if (g.f == c->frequencia) {
                        i.grupo = g.sufixo;
                        if (g.parte)
                            i.periodo = std::to_string(g.parte(dia > 0 ? dia : 1));
                    }
                acumular(t.itens, i);
            }
        }
    }
    return t;
}

void escreverInfoTotal(std::string &s, bool r9005, const TotaisEvento &t)
{
    // An event with no items writes no infoTotal at all.
    if (t.itens.empty())
        return;
    s += "<infoTotal><ideEstab>";
    el(s, "tpInsc", t.tpInscEstab);
    el(s, "nrInsc", t.nrInscEstab);
    if (r9005) {
        if (!t.nrInscBenef.empty())
            el(s, "nrInscBenef", t.nrInscBenef);
        escreverGrupos4000(s, t.itens, false);
    } else {
        for (const char *g : kGrupos2000) {
            if (std::string(g) == "RTom") {
                // One provider per R-2010: its base once, then one entry per code.
                const TotalReceita *primeiro = nullptr;
                int64_t base = 0;
                for (const TotalReceita &i : t.itens)
                    if (i.grupo == g) {
                        primeiro = primeiro ? primeiro : &i;
                        base += i.base;
                    }
                if (!primeiro)
                    continue;
                s += "<RTom>";
                el(s, "cnpjPrestador", primeiro->inscricao);
                el(s, "vlrTotalBaseRet", valorLeiaute(base));
                for (const TotalReceita &i : t.itens)
                    if (i.grupo == g)
                        escreverCodigo2000(s, i);
                s += "</RTom>";
                continue;
            }
            for (const TotalReceita &i : t.itens)
                if (i.grupo == g)
                    escreverCodigo2000(s, i);
        }
    }
    s += "</ideEstab></infoTotal>";
}

// Only items of the requested series are kept. Outside RTom the inscription is cleared and the
// base set to zero, so the same code (and nature) from different events merges into one item.
void escreverConsolidado(std::string &s, bool r9015, const std::vector<TotaisEvento> &eventos,
                         const std::string &identEscritDCTF)
{
    // R-9011 keeps one RTom per provider; every other group sums by code (and nature).
    std::vector<TotalReceita> soma;
    for (const TotaisEvento &e : eventos)
        for (TotalReceita i : e.itens) {
            if (serie4000(i) != r9015)
                continue;
            if (i.grupo != "RTom")
                i.inscricao.clear();
            i.base = i.grupo == "RTom" ? i.base : 0;
            acumular(soma, i);
        }
    s += r9015 ? "<infoCR_CNR>" : "<infoTotalContrib>";
    // indExistInfo is "3" when the series has no item and "1" otherwise.
    el(s, "indExistInfo", soma.empty() ? "3" : "1");
    el(s, "identEscritDCTF", identEscritDCTF);
    if (r9015) {
        escreverGrupos4000(s, soma, true);
    } else {
        // Providers are listed in the order they are first seen. Each RTom block sums the base
        // over that provider's codes only.
        std::vector<std::string> prestadores;
        for (const TotalReceita &i : soma)
            if (i.grupo == "RTom" && std::find(prestadores.begin(), prestadores.end(), i.inscricao) == prestadores.end())
                prestadores.push_back(i.inscricao);
        for (const std::string &p : prestadores) {
            int64_t base = 0;
            for (const TotalReceita &i : soma)
                if (i.grupo == "RTom" && i.inscricao == p)
                    base += i.base;
            s += "<RTom>";
            el(s, "cnpjPrestador", p);
            el(s, "vlrTotalBaseRet", valorLeiaute(base));
            for (const TotalReceita &i : soma)
                if (i.grupo == "RTom" && i.inscricao == p)
                    escreverCodigo2000(s, i);
            s += "</RTom>";
        }
        for (const char *g : {"RComl", "RAquis", "RCPRB"})
            for (const TotalReceita &i : soma)
                if (i.grupo == g)
                    escreverCodigo2000(s, i);
    }
    s += r9015 ? "</infoCR_CNR>" : "</infoTotalContrib>";
}

// The header line holds the establishment and beneficiary; each following line holds one item as
// eight '|'-separated fields. For example, an item with base 100000, value 11000 and nothing
// suspended ends in "|100000|11000|0".
std::string serializar(const TotaisEvento &t)
{
    std::string s = t.tpInscEstab + '|' + t.nrInscEstab + '|' + t.nrInscBenef + '\n';
    for (const TotalReceita &i : t.itens)
        s += i.grupo + '|' + i.periodo + '|' + i.codigo + '|' + i.natRend + '|' + i.inscricao + '|' +
             std::to_string(i.base) + '|' + std::to_string(i.valor) + '|' + std::to_string(i.suspenso) + '\n';
    return s;
}

// Empty text gives an empty TotaisEvento. The first line is always read as the header.
TotaisEvento desserializar(const std::string &texto)
{
    TotaisEvento t;
    std::istringstream in(texto);
    std::string linha;
    bool cabecalho = true;
    while (std::getline(in, linha)) {
        std::vector<std::string> c;
        std::istringstream l(linha);
        for (std::string campo; std::getline(l, campo, '|');)
            c.push_back(campo);
        // getline drops a trailing empty field, so a header ending in "|" yields only two fields.
        // Resizing to eight restores the missing ones as empty strings, and empty numeric fields
        // parse as 0.
        c.resize(8);
        if (cabecalho) {
            t.tpInscEstab = c[0];
            t.nrInscEstab = c[1];
            t.nrInscBenef = c[2];
            cabecalho = false;
            continue;
        }
        // The fields are taken in the same order that serializar writes them.
        t.itens.push_back({c[0], c[1], c[2], c[3], c[4], std::atoll(c[5].c_str()), std::atoll(c[6].c_str()),
                           std::atoll(c[7].c_str())});
    }
    return t;
}

} // namespace reinf::sandbox
