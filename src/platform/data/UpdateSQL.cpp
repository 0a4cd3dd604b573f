// Writing cached rows: parameters mapped to columns once per statement and field layout.
#include "platform/data/UpdateSQL.h"

#include "platform/core/Error.h"
#include "platform/data/DataSet.h"
#include "platform/data/Statement.h"

namespace reinf::data {

namespace {
QString kindName(UpdateSQL::Kind kind)
{
    switch (kind) {
    case UpdateSQL::Modify:
        return QStringLiteral("alteração");
    case UpdateSQL::Insert:
        return QStringLiteral("inclusão");
    case UpdateSQL::Delete:
        return QStringLiteral("exclusão");
    }
    return {};
}
} // namespace

UpdateSQL::UpdateSQL()
{
    // A change to one kind's text drops that kind's cached statement, so the next apply prepares
    // it again. The lambda captures this, so the object must not be copied.
    for (int k = 0; k < 3; ++k)
        m_lines[k].setOnChange([this, k] { m_prepared[k] = Prepared(); });
}

UpdateSQL::~UpdateSQL() = default;

UpdateSQL::Prepared &UpdateSQL::prepare(Kind kind, DataSet &ds, quint64 layout)
{
    Prepared &p = m_prepared[kind];
    // The cache is reused only for the same DataSet object, field layout and connection name; any
    // difference rebuilds it.
    if (p.statement && p.boundTo == &ds && p.layout == layout
        && p.statement->database().connectionName() == ds.database().connectionName())
        return p;
    const QString text = m_lines[kind].text();
    if (text.trimmed().isEmpty())
        throw Error(QStringLiteral("O objeto de atualização não tem a instrução de %1.").arg(kindName(kind)));
    auto statement = std::make_unique<detail::Statement>(ds.database());
    statement->setSql(text);
    statement->setGuarded(false); // applyUpdates holds a savepoint around the whole batch
    std::vector<Binding> bindings;
    for (const QString &name : statement->paramNames()) {
        // ":OLD_ID" binds the as-read value of field ID. If no field ID exists, the whole name is
        // looked up instead, so a field literally named OLD_ID binds its new value.
        const bool old = name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive);
        int col = old ? ds.fieldIndex(name.mid(4)) : -1;
        bool isOld = old && col >= 0;
        if (col < 0)
            col = ds.fieldIndex(name);
        // Thrown before p is touched, so a failure leaves the previous cache as it was.
        if (col < 0)
            throw Error(QStringLiteral("O parâmetro \"%1\" do objeto de atualização não corresponde a nenhum campo.")
                            .arg(name),
                        text);
        // One binding per unique parameter name, in paramNames order, which is the index setParam
        // expects.
        bindings.push_back({col, isOld});
    }
    p.statement = std::move(statement);
    p.bindings = std::move(bindings);
    p.boundTo = &ds;
    p.layout = layout;
    return p;
}

void UpdateSQL::apply(Kind kind, DataSet &ds, int slabRow, quint64 layout)
{
    Prepared &p = prepare(kind, ds, layout);
    detail::Statement &st = *p.statement;
    const Dialect &d = ds.database().dialect();
    // The slab is row-major: column c of row r sits at r * m_cols + c.
    const size_t base = static_cast<size_t>(slabRow) * ds.m_cols;
    for (size_t i = 0; i < p.bindings.size(); ++i) {
        const Binding &b = p.bindings[i];
        if (b.old)
            st.setParam(static_cast<int>(i), d.toDbValue(ds.originalValue(slabRow, b.column)));
        else
            st.setParam(static_cast<int>(i), d.toDbValue(ds.m_data[base + static_cast<size_t>(b.column)]));
    }
    st.execute(true);
    // Checked before finish. Insert is exempt since it does not match an existing row.
    if (m_checkRows && kind != Insert && st.query().numRowsAffected() == 0)
        throw Error(QStringLiteral("A %1 não encontrou o registro no banco de dados (alterado ou excluído por outro "
                                   "usuário).")
                        .arg(kindName(kind)),
                    st.sql());
    st.finish();
}

} // namespace reinf::data
