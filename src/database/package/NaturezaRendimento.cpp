// The nature-of-income completion rule of R-4010 and R-4020 rows.
#include "database/package/NaturezaRendimento.h"

#include "database/package/PackageSupport.h"
#include "platform/data/Field.h"

#include <algorithm>

namespace reinf::package {

using data::Database;

// Returns the candidate tax types for an R-4010 row, in priority order. First come the retention
// types whose description starts with an item of the nature's comma-separated tributo list,
// keeping only items that contain "IR". Then come the nature's own linked types whose description
// contains "IR". For example, "IRRF, PP" turns PP into "PIS/PASEP" and drops it, so only retention
// types starting with "IRRF" remain from the first list.
std::vector<qint64> tiposImpostoR4010(const QString &tributoNatureza, const std::vector<TipoImposto> &tiposRetencao,
                                      const std::vector<TipoImposto> &tiposDaNatureza)
{
    std::vector<qint64> primeira;
    for (QString item : tributoNatureza.split(u',', Qt::SkipEmptyParts)) {
        item = item.trimmed();
        if (item.compare(QLatin1String("Agreg"), Qt::CaseInsensitive) == 0)
            item = QStringLiteral("IVA");
        else if (item.compare(QLatin1String("PP"), Qt::CaseInsensitive) == 0)
            item = QStringLiteral("PIS/PASEP");
        if (item.isEmpty() || !item.toUpper().contains(QLatin1String("IR")))
            continue;
        for (const TipoImposto &t : tiposRetencao) {
            if (t.descricao.startsWith(item, Qt::CaseInsensitive))
                primeira.push_back(t.codigo);
        }
    }
    // Within each list the order is by code, not by position in the tributo text.
    std::sort(primeira.begin(), primeira.end());
    primeira.erase(std::unique(primeira.begin(), primeira.end()), primeira.end());

    std::vector<qint64> segunda;
    for (const TipoImposto &t : tiposDaNatureza) {
        if (t.descricao.toUpper().contains(QLatin1String("IR")))
            segunda.push_back(t.codigo);
    }
    std::sort(segunda.begin(), segunda.end());
    segunda.erase(std::unique(segunda.begin(), segunda.end()), segunda.end());

    // The lists are joined without removing duplicates. A code found in both lists appears twice,
    // and its first position is the one that wins.
    primeira.insert(primeira.end(), segunda.begin(), segunda.end());
    return primeira;
}

// Sets the class flags from substrings of the type's description. CSLL together with COFINS or
// PIS/PASEP marks an aggregate retention: those three flags are cleared and agregado is kept. In
// every other case agregado is cleared. Example: "CSLL/COFINS/PIS" with a tributo containing
// "Agreg" gives only agregado.
ClassesR4020 classificarR4020(const QString &descricaoTipo, const QString &tributoNatureza)
{
    const QString d = descricaoTipo.toUpper();
    ClassesR4020 c;
    c.ir = d.contains(QLatin1String("IR"));
    c.agregado = d.contains(QLatin1String("IVA")) || tributoNatureza.toUpper().contains(QLatin1String("AGREG"));
    c.csll = d.contains(QLatin1String("CSLL"));
    c.cofins = d.contains(QLatin1String("COFINS"));
    c.pisPasep = d.contains(QLatin1String("PIS")) || d.contains(QLatin1String("PASEP"));
    if (c.csll && (c.pisPasep || c.cofins)) {
        c.csll = c.cofins = c.pisPasep = false;
    } else {
        c.agregado = false;
    }
    return c;
}

namespace {

// Column 0 of each row is the code and column 1 the description.
std::vector<TipoImposto> tipos(Database &db, const QString &sql, const QVariantMap &params = {})
{
    std::vector<TipoImposto> out;
    for (const QVariantList &r : detail::linhas(db, sql, params))
        out.push_back({data::variantToInt64(r.value(0)), r.value(1).toString()});
    return out;
}

std::vector<TipoImposto> tiposRetencao(Database &db)
{
    return tipos(db, QStringLiteral("SELECT CODIGO_TIPO_IMPOSTO, DESCRICAO FROM PELIX_FIS.TIPO_IMPOSTO "
                                    "WHERE RETENCAO_FONTE = 1 ORDER BY CODIGO_TIPO_IMPOSTO"));
}

std::vector<TipoImposto> tiposDaNatureza(Database &db, qint64 natureza)
{
    return tipos(db,
                 QStringLiteral("SELECT T.CODIGO_TIPO_IMPOSTO, T.DESCRICAO "
                                "FROM PELIX_FIS.NATUREZA_RENDIMENTOS_IMPOSTOS NI "
                                "JOIN PELIX_FIS.TIPO_IMPOSTO T ON T.CODIGO_TIPO_IMPOSTO = NI.CODIGO_TIPO_IMPOSTO "
                                "WHERE NI.CODIGO_NATUREZA_RENDIMENTO = :N ORDER BY T.CODIGO_TIPO_IMPOSTO"),
                 {{"N", natureza}});
}

// A nature with no TRIBUTO, or no row at all, gives an empty string. That yields no first-list
// candidates in tiposImpostoR4010.
QString tributo(Database &db, qint64 natureza)
{
    return db
        .scalar(QStringLiteral("SELECT TRIBUTO FROM PELIX_FIS.NATUREZA_RENDIMENTOS "
                               "WHERE CODIGO_NATUREZA_RENDIMENTO = :N"),
                {{"N", natureza}})
        .toString();
}

// True for an invalid, null or blank value. Callers then return default values without querying.
bool semNatureza(const QVariant &natureza)
{
    return !natureza.isValid() || natureza.isNull() || natureza.toString().trimmed().isEmpty();
}

} // namespace

// Tries each candidate type in order and uses the first one for which the note has a
// TRIBUTACAO_ENTRADA row. If no candidate matches, the default values are returned.
ValoresR4010 preencheImpostosR4010(Database &db, const QVariant &natureza, qint64 sequencialNotaEntrada)
{
    ValoresR4010 v;
    if (semNatureza(natureza))
        return v;
    const qint64 nat = data::variantToInt64(natureza);
    const std::vector<qint64> ordem = tiposImpostoR4010(tributo(db, nat), tiposRetencao(db), tiposDaNatureza(db, nat));
    for (qint64 tipo : ordem) {
        const auto r = detail::linhas(db,
                                      QStringLiteral("SELECT BASE_CALCULO, IMPOSTO_CREDITADO FROM PELIX_MAT.TRIBUTACAO_ENTRADA "
                                                     "WHERE SEQUENCIAL_NOTA_ENTRADA = :S AND CODIGO_TIPO_IMPOSTO = :T"),
                                      {{"S", sequencialNotaEntrada}, {"T", tipo}});
        if (!r.empty()) {
            v.rendimentoTributavel = data::Field({}, r[0].value(0)).asMoney();
            v.valorIr = data::Field({}, r[0].value(1)).asMoney();
            break;
        }
    }
    return v;
}

// Uses only `codigoTipoImposto`, and only when that type is linked to the nature. The base and
// value go into every class the type is flagged for, so one amount can fill several slots.
ValoresR4020 preencheImpostosR4020(Database &db, const QVariant &natureza, qint64 sequencialNotaEntrada,
                                   qint64 codigoTipoImposto)
{
    ValoresR4020 v;
    if (semNatureza(natureza))
        return v;
    const qint64 nat = data::variantToInt64(natureza);
    const QString trib = tributo(db, nat);
    for (const TipoImposto &t : tiposDaNatureza(db, nat)) {
        if (t.codigo != codigoTipoImposto)
            continue;
        const auto r = detail::linhas(db,
                                      QStringLiteral("SELECT BASE_CALCULO, IMPOSTO_CREDITADO FROM PELIX_MAT.TRIBUTACAO_ENTRADA "
                                                     "WHERE SEQUENCIAL_NOTA_ENTRADA = :S AND CODIGO_TIPO_IMPOSTO = :T"),
                                      {{"S", sequencialNotaEntrada}, {"T", codigoTipoImposto}});
        // If the note has no row for the type, the default values are returned.
        if (r.empty())
            break;
        const Money base = data::Field({}, r[0].value(0)).asMoney();
        const Money valor = data::Field({}, r[0].value(1)).asMoney();
        const ClassesR4020 c = classificarR4020(t.descricao, trib);
        if (c.ir) { v.baseIr = base; v.valorIr = valor; }
        if (c.agregado) { v.baseAgregado = base; v.valorAgregado = valor; }
        if (c.csll) { v.baseCsll = base; v.valorCsll = valor; }
        if (c.cofins) { v.baseCofins = base; v.valorCofins = valor; }
        if (c.pisPasep) { v.basePisPasep = base; v.valorPisPasep = valor; }
        break;
    }
    return v;
}

namespace detail {

// Writes tiposImpostoR4010's result into REGRA_R4010 for each nature, with ORDEM as the 0-based
// rank. This lets SQL pick the lowest-ranked type that has data. The retention types are read once
// for all natures.
void escreverRegraR4010(Database &db, const std::vector<qint64> &naturezas)
{
    tabelaTrabalho(db, QStringLiteral("REGRA_R4010"), QStringLiteral("NATUREZA BIGINT, TIPO BIGINT, ORDEM INTEGER"));
    const std::vector<TipoImposto> retencao = tiposRetencao(db);
    for (qint64 nat : naturezas) {
        const std::vector<qint64> ordem = tiposImpostoR4010(tributo(db, nat), retencao, tiposDaNatureza(db, nat));
        for (size_t i = 0; i < ordem.size(); ++i) {
            db.execute(QStringLiteral("INSERT INTO REGRA_R4010 (NATUREZA, TIPO, ORDEM) VALUES (:N, :T, :O)"),
                       {{"N", nat}, {"T", ordem[i]}, {"O", static_cast<int>(i)}});
        }
    }
}

// Writes one row per nature and linked type, with classificarR4020's five flags stored as 0 or 1.
void escreverRegraR4020(Database &db, const std::vector<qint64> &naturezas)
{
    tabelaTrabalho(db, QStringLiteral("REGRA_R4020"),
                   QStringLiteral("NATUREZA BIGINT, TIPO BIGINT, F_IR INTEGER, F_AGREG INTEGER, F_CSLL INTEGER, "
                                  "F_COFINS INTEGER, F_PIS INTEGER"));
    for (qint64 nat : naturezas) {
        const QString trib = tributo(db, nat);
        for (const TipoImposto &t : tiposDaNatureza(db, nat)) {
            const ClassesR4020 c = classificarR4020(t.descricao, trib);
            db.execute(QStringLiteral("INSERT INTO REGRA_R4020 (NATUREZA, TIPO, F_IR, F_AGREG, F_CSLL, F_COFINS, F_PIS) "
                                      "VALUES (:N, :T, :I, :G, :C, :F, :P)"),
                       {{"N", nat},
                        {"T", t.codigo},
                        {"I", c.ir ? 1 : 0},
                        {"G", c.agregado ? 1 : 0},
                        {"C", c.csll ? 1 : 0},
                        {"F", c.cofins ? 1 : 0},
                        {"P", c.pisPasep ? 1 : 0}});
        }
    }
}

} // namespace detail

} // namespace reinf::package
