// The revenue-code table and its Anexo I lookups, read once from the embedded seed files.
#include "database/CodigosReceita.h"

#include "database/Csv.h"

#include <map>
#include <tuple>

namespace reinf::database {

namespace {

// Anexo I lists 188902 (IRPF on accumulated income, RRA) beside the nature's own code for many
// R-4010 natures; the module sends no RRA payment, so the nature's own code applies.
const QString kCodigoRra = QStringLiteral("188902");

const std::vector<FonteCodigoReceita> kFontes = {
    {"R2010", Parcela::RetencaoPrincipal, "116201", nullptr, "manual do usuário, R-9001 item 1"},
    {"R2010", Parcela::RetencaoAdicional, "114106", nullptr, "manual do usuário, R-9001 item 1"},
    {"R2050", Parcela::Contribuicao, "165701", nullptr, "manual do usuário, R-9001 item 4 (pessoa jurídica)"},
    {"R2050", Parcela::Gilrat, "164605", nullptr, "manual do usuário, R-9001 item 4 (pessoa jurídica)"},
    {"R2050", Parcela::Senar, "121302", nullptr, "manual do usuário, R-9001 item 4 (pessoa jurídica)"},
    {"R2055", Parcela::Contribuicao, "165601", nullptr, "manual do usuário, R-9001 item 5 (adquirente PJ)"},
    {"R2055", Parcela::Gilrat, "164603", nullptr, "manual do usuário, R-9001 item 5 (adquirente PJ)"},
    {"R2055", Parcela::Senar, "121306", nullptr, "manual do usuário, R-9001 item 5 (adquirente PJ)"},
    {"R2060", Parcela::Cprb, "298501", nullptr, "manual do usuário, R-9001 item 6 (art. 7º)"},
    {"R4010", Parcela::IR, nullptr, "anexoI-codigos-receita-4010.csv", "Anexo I, R-4010"},
    {"R4020", Parcela::IR, nullptr, "anexoI-codigos-receita-4020.csv", "Anexo I, R-4020"},
    {"R4020", Parcela::CSLL, nullptr, "anexoI-codigos-receita-4020.csv", "Anexo I, R-4020"},
    {"R4020", Parcela::COFINS, nullptr, "anexoI-codigos-receita-4020.csv", "Anexo I, R-4020"},
    {"R4020", Parcela::PP, nullptr, "anexoI-codigos-receita-4020.csv", "Anexo I, R-4020"},
    {"R4020", Parcela::Agregado, nullptr, "anexoI-codigos-receita-4020.csv", "Anexo I, R-4020"},
    {"R4040", Parcela::IR, nullptr, "anexoI-codigos-receita-4040.csv", "Anexo I, R-4040"},
    {"R4080", Parcela::IR, nullptr, "anexoI-codigos-receita-4080.csv", "Anexo I, R-4080"},
};

// These names become the tribute part of the lookup key, so they must equal the upper-cased
// "Tributo" values in the Anexo files. An amount missing from this list yields an empty name.
const struct { Parcela parcela; const char *nome; } kNomes[] = {
    {Parcela::RetencaoPrincipal, "Retenção"}, {Parcela::RetencaoAdicional, "Retenção adicional"},
    {Parcela::Contribuicao, "CP"}, {Parcela::Gilrat, "GILRAT"}, {Parcela::Senar, "SENAR"},
    {Parcela::Cprb, "CPRB"}, {Parcela::IR, "IR"}, {Parcela::CSLL, "CSLL"}, {Parcela::COFINS, "COFINS"},
    {Parcela::PP, "PP"}, {Parcela::Agregado, "AGREGADO"},
};

// A row's frequency text must equal one of these exactly after trimming; anything else leaves the
// code monthly.
const struct { const char *texto; Frequencia f; } kFrequencias[] = {
    {"Mensal", Frequencia::Mensal}, {"Quinzenal", Frequencia::Quinzenal}, {"Decendial", Frequencia::Decendial},
    {"Semanal", Frequencia::Semanal}, {"Diário", Frequencia::Diario},
};

// (file, nature, tribute, abroad, class 85) -> candidates in file order. Absent columns
// match anything: "*" for the tribute, 2 for the yes/no columns.
using Chave = std::tuple<QString, qint64, QString, int, int>;

// "S…" maps to 1. "N…" maps to 0, except exactly "N/A". "N/A", blank or any other text maps to 2,
// which the lookup treats as fitting both answers.
int simNao(const QString &v)
{
    const QString t = v.trimmed();
    return t.startsWith(u'S', Qt::CaseInsensitive) ? 1 : t.startsWith(u'N', Qt::CaseInsensitive) && t != "N/A" ? 0 : 2;
}

// Returns the first column, in header order, whose trimmed header starts with any of the given
// names, ignoring case, or -1 if none does. For -1, the QStringList::value calls below return an
// empty string.
int coluna(const CsvTable &t, std::initializer_list<const char *> nomes)
{
    for (int i = 0; i < t.header.size(); ++i)
        for (const char *n : nomes)
            if (t.header[i].trimmed().startsWith(QString::fromUtf8(n), Qt::CaseInsensitive))
                return i;
    return -1;
}

// The function-local static is built on first use. If a seed file is missing, readSeedCsv throws
// during that build, and the next call tries again.
const std::map<Chave, std::vector<CodigoReceita>> &anexos()
{
    static const std::map<Chave, std::vector<CodigoReceita>> m = [] {
        std::map<Chave, std::vector<CodigoReceita>> out;
        QStringList lidos;
        for (const FonteCodigoReceita &f : kFontes) {
            if (!f.anexo || lidos.contains(f.anexo))
                continue;
            lidos << f.anexo;
            const CsvTable t = readSeedCsv(QString::fromUtf8(f.anexo));
            const int cNat = coluna(t, {"Cod NatRend", "CodNatRend"}), cTrib = coluna(t, {"Tributo"}),
                      cExt = coluna(t, {"Tributacao no Exterior"}), c85 = coluna(t, {"Classificação Tributária 85"}),
                      cCod = coluna(t, {"Código de Receita"}), cFreq = coluna(t, {"Frequencia", "Frequência"});
            for (const QStringList &r : t.rows) {
                // A missing code column gives an empty code. A missing frequency column leaves the
                // code monthly.
                CodigoReceita c{r.value(cCod).trimmed(), Frequencia::Mensal};
                for (const auto &fr : kFrequencias)
                    if (r.value(cFreq).trimmed() == QString::fromUtf8(fr.texto))
                        c.frequencia = fr.f;
                // A nature that is not a number parses as 0. Absent columns become "*" or 2, which
                // is how the lookup's wildcard values reach the key.
                const Chave k{QString::fromUtf8(f.anexo), r.value(cNat).trimmed().toLongLong(),
                              cTrib < 0 ? QStringLiteral("*") : r.value(cTrib).trimmed().toUpper(),
                              cExt < 0 ? 2 : simNao(r.value(cExt)), c85 < 0 ? 2 : simNao(r.value(c85))};
                // Rows with the same key pile up in file order, so the candidates keep the order
                // they have in the file.
                out[k].push_back(c);
            }
        }
        return out;
    }();
    return m;
}

} // namespace

const std::vector<FonteCodigoReceita> &fontesCodigoReceita() { return kFontes; }

QString nomeParcela(Parcela p)
{
    for (const auto &n : kNomes)
        if (n.parcela == p)
            return QString::fromUtf8(n.nome);
    return {};
}

// A file-based entry is tried under up to eight keys: the exact tribute, then "*"; for each, the
// caller's abroad answer, then 2; inside that, the class-85 answer, then 2. For example, exterior
// = true and classTrib85 = false try (IR,1,0), (IR,1,2), (IR,2,0), (IR,2,2) and only then the "*"
// keys. The first key found wins.
std::optional<CodigoReceita> codigoReceita(const QString &tipo, Parcela parcela, qint64 natureza, bool exterior,
                                           bool classTrib85)
{
    for (const FonteCodigoReceita &f : kFontes) {
        if (tipo != QLatin1String(f.tipo) || f.parcela != parcela)
            continue;
        if (f.codigo)
            return CodigoReceita{QString::fromUtf8(f.codigo), Frequencia::Mensal};
        const auto &m = anexos();
        const QString arquivo = QString::fromUtf8(f.anexo);
        // A row marked N/A (2) in a yes/no column applies to both answers.
        for (const QString &trib : {nomeParcela(parcela), QStringLiteral("*")})
            for (int ext : {exterior ? 1 : 0, 2})
                for (int c85 : {classTrib85 ? 1 : 0, 2}) {
                    auto it = m.find(Chave{arquivo, natureza, trib, ext, c85});
                    if (it == m.end())
                        continue;
                    // 188902 is passed over in favour of any other candidate under the same key.
                    // It is returned only when it is the only code listed there.
                    for (const CodigoReceita &c : it->second)
                        if (c.codigo != kCodigoRra)
                            return c;
                    return it->second.front();
                }
        // After the first matching entry, the search stops even if none of its keys exist, so
        // later table entries are never consulted.
        return std::nullopt;
    }
    // A kind or amount that the table does not list yields an empty result.
    return std::nullopt;
}

} // namespace reinf::database
