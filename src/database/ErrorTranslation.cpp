// Recognition of constraint errors in the three databases' own words.
#include "database/ErrorTranslation.h"

#include "database/Ddl.h"
#include "database/Schema.h"

#include <QRegularExpression>

namespace reinf::database {

namespace {

struct Found {
    DbErrorKind kind = DbErrorKind::Other;
    QString object; // constraint, column or "TABLE.COLUMN" as the message names it
};

// Compiles a pattern that ignores case, so "unique constraint failed" in any capitalisation still
// matches.
QRegularExpression rx(const char *pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
}

// Returns the first non-empty capture group. Patterns without a group, such as SQLite's
// foreign-key text, give an empty object, and the message then has no " (name)" suffix.
QString firstCapture(const QRegularExpressionMatch &m)
{
    for (int i = 1; i <= m.lastCapturedIndex(); ++i) {
        if (!m.captured(i).isEmpty())
            return m.captured(i);
    }
    return {};
}

struct Pattern {
    DbErrorKind kind;
    QRegularExpression re;
};

// Built once, on first use. find() tries the patterns in this order and stops at the first match,
// so a text that fits two patterns takes the kind listed earlier. Each capture is the name the
// message gives. For example, "value too long for type character varying(30)" captures "character
// varying(30)", and an ORA-12899 text captures from its first quote up to the parenthesis.
const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> list = {
        // SQLite
        {DbErrorKind::UniqueKey, rx(R"re(UNIQUE constraint failed: ([^\n]+))re")},
        {DbErrorKind::ForeignKey, rx(R"re(FOREIGN KEY constraint failed)re")},
        {DbErrorKind::NotNull, rx(R"re(NOT NULL constraint failed: ([\w.]+))re")},
        {DbErrorKind::Check, rx(R"re(CHECK constraint failed: ([\w$]+))re")},
        {DbErrorKind::ValueTooLarge, rx(R"re(string or blob too big)re")},
        // PostgreSQL, English
        {DbErrorKind::UniqueKey, rx(R"re(duplicate key value violates unique constraint "([^"]+)")re")},
        {DbErrorKind::ForeignKeyHasChildren,
         rx(R"re(update or delete on table "[^"]+" violates foreign key constraint "([^"]+)")re")},
        {DbErrorKind::ForeignKeyMissingParent,
         rx(R"re(insert or update on table "[^"]+" violates foreign key constraint "([^"]+)")re")},
        {DbErrorKind::NotNull, rx(R"re(null value in column "([^"]+)"[^\n]*violates not-null constraint)re")},
        {DbErrorKind::Check, rx(R"re(violates check constraint "([^"]+)")re")},
        {DbErrorKind::ValueTooLarge, rx(R"re(value too long for type ([^\n]+))re")},
        {DbErrorKind::ValueTooLarge, rx(R"re(numeric field overflow)re")},
        // PostgreSQL, Portuguese
        {DbErrorKind::UniqueKey, rx(R"re(viola a restrição de unicidade "([^"]+)")re")},
        {DbErrorKind::ForeignKeyHasChildren,
         rx(R"re((?:atualização ou exclusão|exclusão ou atualização) em tabela "[^"]+" viola restrição de chave estrangeira "([^"]+)")re")},
        {DbErrorKind::ForeignKeyMissingParent,
         rx(R"re((?:inserção ou atualização|atualização ou inserção) em tabela "[^"]+" viola restrição de chave estrangeira "([^"]+)")re")},
        {DbErrorKind::NotNull, rx(R"re(valor nulo na coluna "([^"]+)"[^\n]*viola a restrição de não-nulo)re")},
        {DbErrorKind::Check, rx(R"re(viola restrição de verificação "([^"]+)")re")},
        {DbErrorKind::ValueTooLarge, rx(R"re(valor é muito longo para tipo ([^\n]+))re")},
        {DbErrorKind::ValueTooLarge, rx(R"re(estouro de campo numérico)re")},
        // Oracle, the host's own database
        {DbErrorKind::UniqueKey, rx(R"re(ORA-00001:[^(]*\(([^)]+)\))re")},
        {DbErrorKind::ForeignKeyMissingParent, rx(R"re(ORA-02291:[^(]*\(([^)]+)\))re")},
        {DbErrorKind::ForeignKeyHasChildren, rx(R"re(ORA-02292:[^(]*\(([^)]+)\))re")},
        {DbErrorKind::NotNull, rx(R"re(ORA-0140[07]:[^(]*\(([^)]+)\))re")},
        {DbErrorKind::Check, rx(R"re(ORA-02290:[^(]*\(([^)]+)\))re")},
        {DbErrorKind::ValueTooLarge, rx(R"re(ORA-12899: [^"]*("[^(]+))re")},
        {DbErrorKind::ValueTooLarge, rx(R"re(ORA-01438)re")},
    };
    return list;
}

// Compares the whole code exactly; the caller trims it first. An empty or unlisted code gives
// Other. PostgreSQL's 23503 maps to the plain ForeignKey kind because the code alone does not tell
// whether a parent is missing or children exist.
DbErrorKind kindOfCode(const QString &code)
{
    // SQLSTATEs (PostgreSQL) and SQLite's extended result codes.
    static const std::vector<std::pair<QString, DbErrorKind>> codes = {
        {"23505", DbErrorKind::UniqueKey},   {"23503", DbErrorKind::ForeignKey},
        {"23502", DbErrorKind::NotNull},     {"23514", DbErrorKind::Check},
        {"22001", DbErrorKind::ValueTooLarge}, {"22003", DbErrorKind::ValueTooLarge},
        {"2067", DbErrorKind::UniqueKey},    {"1555", DbErrorKind::UniqueKey},
        {"787", DbErrorKind::ForeignKey},    {"1299", DbErrorKind::NotNull},
        {"275", DbErrorKind::Check},         {"18", DbErrorKind::ValueTooLarge},
    };
    for (const auto &[c, k] : codes) {
        if (code == c)
            return k;
    }
    return DbErrorKind::Other;
}

// The text is tried before the native code because only the text names the constraint or column
// and tells the two foreign-key directions apart. The code, and then a SQLSTATE quoted in the
// text, serve only when no pattern matches; they give a kind with an empty object.
Found find(const QString &text, const QString &nativeCode)
{
    for (const Pattern &p : patterns()) {
        const QRegularExpressionMatch m = p.re.match(text);
        if (m.hasMatch())
            return {p.kind, firstCapture(m).trimmed()};
    }
    Found f;
    f.kind = kindOfCode(nativeCode.trimmed());
    if (f.kind == DbErrorKind::Other) {
        // A SQLSTATE quoted in the text, as some drivers and logs write it.
        static const QRegularExpression state(QStringLiteral(R"((?:SQLSTATE[\s\[:=]*|\()(2300[0-9]|2350[0-9]|23514|22001|22003)\b)"));
        const QRegularExpressionMatch m = state.match(text);
        if (m.hasMatch())
            f.kind = kindOfCode(m.captured(1));
    }
    return f;
}

// A named CHECK of the declaration: which table and column it guards.
struct Guarded {
    const Table *table = nullptr;
    const Column *column = nullptr;
    // True when the name is the column's text-length check rather than its list of coded values.
    // When no table of the catalog declares the name, both pointers stay null.
    bool isLength = false;
};

Guarded guardedBy(const QString &constraint)
{
    // Keeps only the part after the last dot and upper-cases it, so "pelix.ck_x" and "CK_X" find
    // the same declaration. Every column of every table is scanned on each call.
    const QString name = constraint.section(u'.', -1).toUpper();
    for (const Table &t : catalog().tables()) {
        for (const Column &c : t.columns) {
            // Only columns with coded values carry a value-list check. That name is tested before
            // the length name of the same column.
            if (!c.codes.empty() && checkConstraintName(t, c).toUpper() == name)
                return {&t, &c, false};
            if (c.type == ColumnType::Text && lengthConstraintName(t, c).toUpper() == name)
                return {&t, &c, true};
        }
    }
    return {};
}

// Lists the coded values for the message. For example, codes 1/"Sim" and 2/"Não" give "1 (Sim), 2
// (Não)".
QString accepted(const Column &c)
{
    QStringList items;
    for (const CodedValue &v : c.codes)
        items << QStringLiteral("%1 (%2)").arg(v.code, v.description);
    return items.join(QStringLiteral(", "));
}

// An empty object gives an empty string, so the sentence closes straight after the key word, as in
// "...com esta chave.".
QString suffix(const QString &object) { return object.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(object); }

} // namespace

DbErrorKind classifyDbError(const QString &text, const QString &nativeCode)
{
    Found f = find(text, nativeCode);
    // A CHECK that guards a text length is reported as ValueTooLarge, the same kind a driver's own
    // length error gets.
    if (f.kind == DbErrorKind::Check && guardedBy(f.object).isLength)
        return DbErrorKind::ValueTooLarge;
    return f.kind;
}

QString mensagemErro(const QString &text, const QString &nativeCode)
{
    // Unlike classifyDbError, the kind is not rewritten here; the Check branch below tells a
    // length check apart itself.
    const Found f = find(text, nativeCode);
    switch (f.kind) {
    case DbErrorKind::Other:
        return text;
    case DbErrorKind::UniqueKey:
        return QStringLiteral("Registro duplicado: já existe um registro com esta chave%1.").arg(suffix(f.object));
    case DbErrorKind::ForeignKeyMissingParent:
        return QStringLiteral("Registro relacionado não encontrado: o valor informado não existe no "
                              "cadastro de origem%1.")
            .arg(suffix(f.object));
    case DbErrorKind::ForeignKeyHasChildren:
        return QStringLiteral("O registro não pode ser excluído ou alterado porque existem registros "
                              "que dependem dele%1.")
            .arg(suffix(f.object));
    // Only reached from SQLite's text or from a bare code, neither of which says the direction,
    // hence the message covering both cases.
    case DbErrorKind::ForeignKey:
        return QStringLiteral("Operação não permitida: o registro faz referência a um registro "
                              "inexistente ou existem registros que dependem dele.");
    case DbErrorKind::NotNull:
        // The object is whatever the message named. From SQLite this is "TABLE.COLUMN", from
        // PostgreSQL the bare column.
        return f.object.isEmpty()
                   ? QStringLiteral("Campo obrigatório não preenchido.")
                   : QStringLiteral("Campo obrigatório não preenchido: %1.").arg(f.object);
    case DbErrorKind::Check: {
        // Three outcomes: a length check gives the declared maximum, a value-list check gives the
        // accepted codes, and an unknown name gives the generic rule message with the name.
        const Guarded g = guardedBy(f.object);
        if (g.column && g.isLength) {
            return QStringLiteral("Valor maior que o tamanho permitido para o campo %1 (máximo de %2 "
                                  "caracteres).")
                .arg(g.column->name)
                .arg(g.column->length);
        }
        if (g.column) {
            return QStringLiteral("Valor não permitido para o campo %1. Valores aceitos: %2.")
                .arg(g.column->name, accepted(*g.column));
        }
        return QStringLiteral("Valor não permitido: o registro não atende à regra de validação%1.")
            .arg(suffix(f.object));
    }
    case DbErrorKind::ValueTooLarge: {
        // Reads the width in parentheses. For PostgreSQL's "character varying(30)" the message
        // says "máximo de 30 caracteres". Any other object, such as an Oracle column name, goes
        // into the suffix instead.
        static const QRegularExpression width(QStringLiteral(R"(\((\d+)\))"));
        const QRegularExpressionMatch m = width.match(f.object);
        if (f.object.contains(QStringLiteral("character"), Qt::CaseInsensitive) && m.hasMatch()) {
            return QStringLiteral("Valor maior que o tamanho permitido para o campo (máximo de %1 "
                                  "caracteres).")
                .arg(m.captured(1));
        }
        return QStringLiteral("Valor maior que o tamanho permitido para o campo%1.").arg(suffix(f.object));
    }
    }
    // Reached only for a kind value that none of the cases above handles; the text comes back
    // unchanged.
    return text;
}

} // namespace reinf::database
