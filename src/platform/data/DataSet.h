// The data set the forms and the engine work on: the rows of a query held in memory, a current
// row, states (inactive, browse, edit, insert), fields with new and old values, before/after
// events, calculated fields, cached updates written by an UpdateSQL object, master-detail links.
#pragma once

#include "platform/core/Money.h"
#include "platform/data/Database.h"
#include "platform/data/Field.h"
#include "platform/data/SqlLines.h"
#include "platform/format/Formatter.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace reinf::data {

namespace detail {
class Statement;
}

class DataSet;
class UpdateSQL;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

// Settings of one field that outlive a close/open: set them before or after opening.
struct FieldSettings {
    bool required = false;
    bool visible = true;
    bool readOnly = false;
    QString displayLabel;
    // "#,0.00" (money), "0.00", "#,0", "dd/mm/yyyy", "dd/mm/yyyy hh:nn:ss", "mm/yyyy" ...
    // Empty: NUMERIC(n,2) columns show "#,0.00", others their plain text.
    QString displayFormat;
    QString editMask;
};

// A handle on one field of a DataSet's current row (or of the row being calculated).
class DataField {
public:
    DataField(DataSet *dataSet, int index) : m_ds(dataSet), m_index(index) {}

    int index() const { return m_index; }
    QString name() const;
    bool isCalculated() const;

    // The value in the current state: the edit buffer in edit/insert, else the row's value.
    QVariant value() const;
    bool isNull() const;
    QString asString() const;
    qint64 asInt64() const;
    int asInt() const { return static_cast<int>(asInt64()); }
    double asDouble() const;
    Money asMoney() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    bool asBool() const;
    Field asField() const;
    // The value before the pending changes: the value read from the database (cached updates
    // keep it until CommitUpdates); in insert state null.
    QVariant oldValue() const;
    QVariant newValue() const { return value(); }
    // Set in edit/insert state (or on a calculated field while calculating).
    void setValue(const QVariant &value);
    void setMoney(Money value);
    void clear() { setValue(QVariant()); }
    // True once the field was assigned during the current edit or insert.
    bool isModified() const;
    // Binary field (PostgreSQL BYTEA, SQLite BLOB).
    bool isBlob() const;
    // Large text (TEXT / CLOB columns), as opposed to VARCHAR(n).
    bool isMemo() const;

    // The value as shown: the display format applied, empty for null.
    QString displayText() const;

    FieldSettings &settings();
    bool required() const;
    void setRequired(bool required) { settings().required = required; }
    // The format in use: the one set, or "#,0.00" for a money column.
    QString displayFormat() const;
    void setDisplayFormat(const QString &format) { settings().displayFormat = format; }
    QString editMask() const;
    void setEditMask(const QString &mask) { settings().editMask = mask; }
    QString displayLabel() const;
    void setDisplayLabel(const QString &label) { settings().displayLabel = label; }

private:
    DataSet *m_ds;
    int m_index;
};

// What changed, for views over the DataSet (a Qt item model adapter maps these to its signals).
struct DataSetChange {
    enum Kind {
        AboutToReset, Reset,           // opened, closed, refreshed, updates cancelled
        AboutToInsertRow, RowInserted, // row = position of the new row
        AboutToRemoveRow, RowRemoved,  // row = position of the removed row
        RowChanged,                    // row = position whose values changed
        CurrentChanged,                // the cursor moved to `row`
        StateChanged,
    };
    Kind kind;
    int row = -1;
};

class DataSet {
public:
    using Event = std::function<void(DataSet &)>;
    // Before-events may throw reinf::SilentAbort: the action stops, the state stays as it was
    // and the SilentAbort reaches the caller (who shows nothing).
    struct Events {
        Event beforeOpen, afterOpen, beforeClose, afterClose;
        Event beforeScroll, afterScroll;
        Event beforeInsert, afterInsert, onNewRecord;
        Event beforeEdit, afterEdit;
        Event beforePost, afterPost;
        Event beforeCancel, afterCancel;
        Event beforeDelete, afterDelete;
        Event onCalcFields;
    };

    explicit DataSet(const Database &db);
    ~DataSet();
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    Database &database();
    Events events;

    // --- SQL and parameters (as Query) -----------------------------------------------------
    SqlLines &sql() { return m_sql; }
    const SqlLines &sql() const { return m_sql; }
    void setSql(const QString &text) { m_sql.setText(text); }
    QStringList paramNames() const;
    bool hasParam(const QString &name) const;
    void setParam(const QString &name, const QVariant &value);
    void setMoneyParam(const QString &name, Money value);
    QVariant paramValue(const QString &name) const;

    // --- fields ----------------------------------------------------------------------------
    // A calculated field filled by events.onCalcFields; declare before opening.
    void addCalculatedField(const QString &name);
    // Settings by field name, also before the field exists (kept across opens).
    FieldSettings &fieldSettings(const QString &name);
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    QString fieldName(int index) const;
    // Case-insensitive; -1 when absent.
    int fieldIndex(const QString &name) const;
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    // An unknown name raises reinf::Error naming the field.
    DataField field(const QString &name);
    DataField field(int index);
    DataField fieldByName(const QString &name) { return field(name); }

    // --- open / close ----------------------------------------------------------------------
    void open();
    void close();
    bool isActive() const { return m_state != DataSetState::Inactive; }
    DataSetState state() const { return m_state; }
    // Reopens and returns to the same record number (the same key when `keyField` is given).
    void refresh(const QString &keyField = {});

    // --- navigation ------------------------------------------------------------------------
    // Moving posts a pending edit/insert first (an untouched insert is cancelled).
    int recordCount() const { return static_cast<int>(m_order.size()); }
    bool isEmpty() const { return m_order.empty(); }
    // 1-based position of the current row; 0 when empty.
    int recNo() const { return m_order.empty() ? 0 : m_cur + 1; }
    void setRecNo(int recNo);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int distance);
    // Finds the first row whose fields (names separated by ';') equal `values`; moves there.
    bool locate(const QString &fieldNames, const QVariantList &values, bool caseInsensitive = false,
                bool partialKey = false);
    bool locate(const QString &fieldName, const QVariant &value) { return locate(fieldName, QVariantList{value}); }

    // --- editing ---------------------------------------------------------------------------
    void insert();   // a new row before the current one
    void append();   // a new row at the end
    void edit();
    void post();
    void cancel();
    void remove();   // Delete
    // In edit/insert: some field was assigned.
    bool modified() const { return m_modified; }

    // --- cached updates --------------------------------------------------------------------
    bool cachedUpdates() const { return m_cachedUpdates; }
    void setCachedUpdates(bool on);
    // Not owned; its statements use :FIELD (new values) and :OLD_FIELD (values as read).
    void setUpdateObject(UpdateSQL *update) { m_update = update; }
    UpdateSQL *updateObject() const { return m_update; }
    bool updatesPending() const;
    // Writes every cached change with the update object, in the order the rows were first
    // changed, inside a savepoint (or its own transaction when none is open). On failure
    // nothing is written and the cache stays as it was.
    void applyUpdates();
    // Forgets the applied changes: the rows as they are now become the rows as read.
    void commitUpdates();
    // Undoes every cached change (edits, inserts and deletes).
    void cancelUpdates();
    void ApplyUpdates() { applyUpdates(); }
    void CommitUpdates() { commitUpdates(); }
    void CancelUpdates() { cancelUpdates(); }
    bool UpdatesPending() const { return updatesPending(); }

    // --- master-detail ---------------------------------------------------------------------
    // This data set's parameters named like `master`'s fields take the master's current values;
    // it re-opens whenever the master scrolls, opens, refreshes, posts or cancels.
    void setMasterSource(DataSet *master);
    DataSet *masterSource() const { return m_master; }

    // --- access for views (the cursor does not move) ---------------------------------------
    // The value at a position; the current row in edit/insert gives the edit buffer.
    QVariant value(int row, int column) const;
    QString displayText(int row, int column) const;
    // The mask a column shows with (the one set, or the one its type implies) and what it holds.
    QString columnFormat(int column) const;
    format::ColumnKind columnKind(int column) const;
    int currentRow() const { return m_order.empty() ? -1 : m_cur; }
    // Returns an id for removeListener.
    int addListener(std::function<void(const DataSetChange &)> listener);
    void removeListener(int id);
    // While controls are disabled (calls nest), views hear nothing of each change: the first
    // change tells them a reset begins, and enabling the controls again ends it, so a fill of
    // thousands of rows costs the views one reset (Delphi's DisableControls/EnableControls).
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_controlsOff > 0; }
    // Expires when this data set is destroyed: a listener that may outlive it (a grid's model
    // torn down later by Qt) checks it before calling back.
    std::weak_ptr<const void> vida() const { return m_vida; }

private:
    friend class DataField;
    friend class UpdateSQL;

    enum RowStatus : std::uint8_t { Unchanged, Modified, Inserted, Deleted, Discarded };
    struct FieldInfo {
        QString name;
        QString upper;
        bool calculated = false;
        // From the declared type; dates kept as text by SQLite are read back as QDateTime.
        format::ColumnKind kind = format::ColumnKind::Text;
        bool isDate() const { return kind == format::ColumnKind::Date || kind == format::ColumnKind::DateTime; }
    };

    detail::Statement &statement() const;
    // The settings of a field when any were made (no entry is created).
    const FieldSettings *settingsOf(int index) const;
    QVariant cell(int slabRow, int column) const;
    QVariant &slot(int slabRow, int column) { return m_data[static_cast<size_t>(slabRow) * m_cols + column]; }
    int slabRowAt(int pos) const { return m_order[static_cast<size_t>(pos)]; }
    int currentSlab() const { return m_order.empty() ? -1 : slabRowAt(m_cur); }
    void requireActive() const;
    void requireBrowseOrEdit() const;
    void checkBrowseMode();
    void fire(const Event &e);
    void notify(DataSetChange::Kind kind, int row = -1);
    void setState(DataSetState s);
    void scrollTo(int pos, bool fromOpen = false);
    void beginNewRow(bool atEnd);
    void calculate(int slabRow, std::vector<QVariant> *buffer);
    void calculateAll();
    void loadRows();
    void detectDateColumns();
    // A row with no pending change before (`statusBefore`) joins the pending list.
    void markPending(int slabRow, std::uint8_t statusBefore);
    void refreshDetails();
    void masterChanged();
    void applyMasterParams();
    QVariant originalValue(int slabRow, int column) const;

    SqlLines m_sql;
    std::unique_ptr<detail::Statement> m_statement;
    mutable bool m_dirty = true;
    DataSetState m_state = DataSetState::Inactive;

    std::vector<FieldInfo> m_fields;
    QStringList m_calculated;
    QHash<QString, FieldSettings> m_settings; // upper-case name
    QHash<QString, int> m_fieldIndex;         // upper-case name
    size_t m_cols = 0;

    std::vector<QVariant> m_data;           // row-major, slab rows
    std::vector<std::uint8_t> m_status;     // per slab row
    std::vector<int> m_order;               // visible position -> slab row
    QHash<int, std::vector<QVariant>> m_original; // slab row -> values as read (modified rows)
    std::vector<int> m_pending;             // slab rows in order of first change
    std::vector<std::pair<int, int>> m_deletedAt; // (slab row, position) for cancelUpdates
    int m_cur = 0;
    bool m_bof = true;
    bool m_eof = true;

    std::vector<QVariant> m_buffer;         // edit/insert buffer
    std::vector<bool> m_assigned;
    bool m_modified = false;
    int m_calcSlab = -1;                    // row being calculated
    std::vector<QVariant> *m_calcBuffer = nullptr;

    bool m_cachedUpdates = true;
    UpdateSQL *m_update = nullptr;
    DataSet *m_master = nullptr;
    std::vector<DataSet *> m_details;
    bool m_inMasterChange = false;
    quint64 m_layout = 0;                   // changes when the field list changes

    std::vector<std::pair<int, std::function<void(const DataSetChange &)>>> m_listeners;
    int m_controlsOff = 0;
    bool m_resetBegun = false;              // views were told a reset begins (controls off)
    std::shared_ptr<const char> m_vida = std::make_shared<const char>('\0');
    int m_nextListener = 1;
};

// Disables a data set's controls for a scope (the fill of a list).
class ControlesDesligados {
public:
    explicit ControlesDesligados(DataSet &dataSet) : m_ds(dataSet) { m_ds.disableControls(); }
    ~ControlesDesligados() { m_ds.enableControls(); }
    ControlesDesligados(const ControlesDesligados &) = delete;
    ControlesDesligados &operator=(const ControlesDesligados &) = delete;

private:
    DataSet &m_ds;
};

} // namespace reinf::data
