// The statements that write a DataSet's cached changes: insert, modify and delete, using
// :FIELD for a row's new values and :OLD_FIELD for its values as read (so a changed key is
// still found). Each statement is prepared once per connection and reused for every row.
#pragma once

#include "platform/data/SqlLines.h"

#include <QString>
#include <memory>
#include <vector>

namespace reinf::data {

class DataSet;

namespace detail {
class Statement;
}

class UpdateSQL {
public:
    enum Kind { Modify = 0, Insert = 1, Delete = 2 };

    UpdateSQL();
    ~UpdateSQL();
    UpdateSQL(const UpdateSQL &) = delete;
    UpdateSQL &operator=(const UpdateSQL &) = delete;

    SqlLines &modifySql() { return m_lines[Modify]; }
    SqlLines &insertSql() { return m_lines[Insert]; }
    SqlLines &deleteSql() { return m_lines[Delete]; }
    SqlLines &sql(Kind kind) { return m_lines[kind]; }
    void setModifySql(const QString &text) { m_lines[Modify].setText(text); }
    void setInsertSql(const QString &text) { m_lines[Insert].setText(text); }
    void setDeleteSql(const QString &text) { m_lines[Delete].setText(text); }

    // A modify or delete that touches no row fails (the row was changed or removed by someone
    // else, or the :OLD_ key is wrong). On by default.
    bool checkRowsAffected() const { return m_checkRows; }
    void setCheckRowsAffected(bool on) { m_checkRows = on; }

private:
    friend class DataSet;
    struct Binding {
        int column;
        bool old;
    };
    struct Prepared {
        std::unique_ptr<detail::Statement> statement;
        std::vector<Binding> bindings; // per parameter index
        const DataSet *boundTo = nullptr;
        quint64 layout = 0;
    };
    // Prepares (once) the statement of `kind` for `ds` and maps its parameters to columns.
    Prepared &prepare(Kind kind, DataSet &ds, quint64 layout);
    // Runs the statement of `kind` for one slab row of `ds`.
    void apply(Kind kind, DataSet &ds, int slabRow, quint64 layout);

    SqlLines m_lines[3];
    Prepared m_prepared[3];
    bool m_checkRows = true;
};

} // namespace reinf::data
