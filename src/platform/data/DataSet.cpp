// DataSet: rows in memory (one row-major slab; deleted rows stay until the cache is committed),
// states and events, cached updates, master-detail.
#include "platform/data/DataSet.h"
#include "platform/data/Transacao.h"

#include "platform/core/Error.h"
#include "platform/data/Internal.h"
#include "platform/data/Statement.h"
#include "platform/data/UpdateSQL.h"
#include "platform/format/Formatter.h"

#include <QLocale>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <algorithm>
#include <iterator>
#include <sqlite3.h>

namespace reinf::data {

namespace {

// Each field layout gets a fresh id starting at 1, so an m_layout of 0 means no layout yet;
// loadRows checks for that, and the id is handed to the update object with each row it writes.
quint64 nextLayoutId()
{
    static quint64 counter = 0;
    return ++counter;
}

const char *stateError()
{
    return "O conjunto de dados não está em modo de edição ou inserção.";
}

} // namespace

// --- DataField ----------------------------------------------------------------------------

QString DataField::name() const
{
    return m_ds->fieldName(m_index);
}

bool DataField::isCalculated() const
{
    return m_ds->m_fields[static_cast<size_t>(m_index)].calculated;
}

// The source of the value depends on the state. CalcFields reads the row being calculated, Edit
// and Insert read the edit buffer, and Browse reads the current slab row. Date columns stored as
// text are turned into QDateTime on the way out.
QVariant DataField::value() const
{
    const DataSet &ds = *m_ds;
    switch (ds.m_state) {
    case DataSetState::Inactive:
        throw Error(QStringLiteral("O conjunto de dados está fechado."));
    case DataSetState::CalcFields:
        // A non-null m_calcBuffer means the row being calculated is the edit buffer; when it is
        // null, the row is the stored slab row m_calcSlab.
        if (ds.m_calcBuffer)
            return ds.m_calcBuffer->at(static_cast<size_t>(m_index));
        return ds.cell(ds.m_calcSlab, m_index);
    case DataSetState::Edit:
    case DataSetState::Insert: {
        const QVariant &raw = ds.m_buffer[static_cast<size_t>(m_index)];
        if (ds.m_fields[static_cast<size_t>(m_index)].isDate() && raw.typeId() == QMetaType::QString)
            return Dialect::dateTimeFromDb(raw);
        return raw;
    }
    case DataSetState::Browse:
        break;
    }
    // A browsing dataset with no rows answers an invalid QVariant instead of reading a slab row
    // that does not exist.
    if (ds.m_order.empty())
        return QVariant();
    return ds.cell(ds.currentSlab(), m_index);
}

bool DataField::isNull() const
{
    const QVariant v = value();
    // Both an invalid QVariant (no value at all) and a null one count as null.
    return !v.isValid() || v.isNull();
}

QString DataField::asString() const
{
    return variantToString(value());
}

qint64 DataField::asInt64() const
{
    return variantToInt64(value());
}

double DataField::asDouble() const
{
    return asField().asDouble();
}

Money DataField::asMoney() const
{
    return Money::fromVariant(value());
}

QDate DataField::asDate() const
{
    return Dialect::dateFromDb(value());
}

QDateTime DataField::asDateTime() const
{
    return Dialect::dateTimeFromDb(value());
}

bool DataField::asBool() const
{
    return asField().asBool();
}

Field DataField::asField() const
{
    return Field(name(), value());
}

// In Insert, or with no rows, there is no original, so the result is an invalid QVariant.
// Calculated fields keep no original, so they answer their current value. Otherwise originalValue
// gives the snapshot taken at the first post of the row, or the stored row itself.
QVariant DataField::oldValue() const
{
    const DataSet &ds = *m_ds;
    if (ds.m_state == DataSetState::Inactive)
        throw Error(QStringLiteral("O conjunto de dados está fechado."));
    if (ds.m_state == DataSetState::Insert || ds.m_order.empty())
        return QVariant();
    if (isCalculated())
        return value();
    const int slab = ds.m_state == DataSetState::CalcFields ? ds.m_calcSlab : ds.currentSlab();
    QVariant v = ds.originalValue(slab, m_index);
    if (ds.m_fields[static_cast<size_t>(m_index)].isDate() && v.typeId() == QMetaType::QString)
        v = Dialect::dateTimeFromDb(v);
    return v;
}

void DataField::setValue(const QVariant &v)
{
    DataSet &ds = *m_ds;
    const size_t i = static_cast<size_t>(m_index);
    // During the calculation handler, only calculated fields may be written. The value goes to the
    // same place value() reads it from: the edit buffer or the slab row.
    if (ds.m_state == DataSetState::CalcFields) {
        if (!isCalculated())
            throw Error(QStringLiteral("O campo \"%1\" não pode ser alterado durante o cálculo.").arg(name()));
        if (ds.m_calcBuffer)
            (*ds.m_calcBuffer)[i] = v;
        else
            ds.slot(ds.m_calcSlab, m_index) = v;
        return;
    }
    if (ds.m_state != DataSetState::Edit && ds.m_state != DataSetState::Insert)
        throw Error(QString::fromUtf8(stateError()));
    // Settings are looked up without creating an entry; a field with no settings is writable.
    const FieldSettings *conf = ds.settingsOf(m_index);
    if (conf && conf->readOnly)
        throw Error(QStringLiteral("O campo \"%1\" não pode ser alterado.").arg(name()));
    ds.m_buffer[i] = v;
    // m_assigned marks the field as set even when the new value equals the old one, and m_modified
    // keeps a new row from being dropped by checkBrowseMode.
    ds.m_assigned[i] = true;
    ds.m_modified = true;
    // Writing a data field recalculates into the buffer. Writing a calculated field does not,
    // because calculate first blanks every calculated slot and would wipe the value just written.
    if (!isCalculated())
        ds.calculate(ds.currentSlab(), &ds.m_buffer);
    ds.notify(DataSetChange::RowChanged, ds.m_cur);
}

void DataField::setMoney(Money value)
{
    // PostgreSQL gets decimal text, such as "1234.56" for 123456 cents, so NUMERIC keeps the exact
    // cents. Other backends get the double 1234.56.
    const bool pg = m_ds->database().backend() == Backend::Postgres;
    setValue(pg ? QVariant(value.toDecimalString()) : QVariant(value.toDouble()));
}

bool DataField::isModified() const
{
    const DataSet &ds = *m_ds;
    // Outside Edit and Insert, no field counts as modified, even when the row itself has unsent
    // changes.
    if (ds.m_state != DataSetState::Edit && ds.m_state != DataSetState::Insert)
        return false;
    return ds.m_assigned[static_cast<size_t>(m_index)];
}

bool DataField::isBlob() const
{
    return m_ds->m_fields[static_cast<size_t>(m_index)].kind == format::ColumnKind::Blob;
}

bool DataField::isMemo() const
{
    return m_ds->m_fields[static_cast<size_t>(m_index)].kind == format::ColumnKind::Memo;
}

QString DataField::displayText() const
{
    return format::displayText(value(), displayFormat());
}

FieldSettings &DataField::settings()
{
    // fieldSettings creates an empty entry under the upper-case name when none exists, so the
    // reference can be written straight into.
    return m_ds->fieldSettings(name());
}

bool DataField::required() const
{
    return m_ds->fieldSettings(name()).required;
}

QString DataField::displayFormat() const
{
    const QString set = m_ds->fieldSettings(name()).displayFormat;
    // An empty display format falls back to the default format of the column's kind.
    return set.isEmpty() ? format::defaultFormat(m_ds->m_fields[static_cast<size_t>(m_index)].kind) : set;
}

QString DataField::editMask() const
{
    return m_ds->fieldSettings(name()).editMask;
}

QString DataField::displayLabel() const
{
    const QString label = m_ds->fieldSettings(name()).displayLabel;
    return label.isEmpty() ? name() : label;
}

// --- DataSet: construction, SQL, parameters -----------------------------------------------

DataSet::DataSet(const Database &db) : m_statement(std::make_unique<detail::Statement>(db))
{
    // Changing the SQL text closes the dataset and only flags the statement. statement() hands the
    // new text over on its next use, so several edits in a row cost one hand-over.
    m_sql.setOnChange([this] {
        close();
        m_dirty = true;
    });
}

// Both links are cut: each detail forgets its master, and the master drops this dataset from its
// list, so neither side keeps a dangling pointer.
DataSet::~DataSet()
{
    for (DataSet *d : m_details)
        d->m_master = nullptr;
    if (m_master) {
        auto &v = m_master->m_details;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

Database &DataSet::database()
{
    return m_statement->database();
}

detail::Statement &DataSet::statement() const
{
    if (m_dirty) {
        m_statement->setSql(m_sql.text());
        m_dirty = false;
    }
    return *m_statement;
}

QStringList DataSet::paramNames() const
{
    return statement().paramNames();
}

bool DataSet::hasParam(const QString &name) const
{
    return statement().paramIndex(name) >= 0;
}

void DataSet::setParam(const QString &name, const QVariant &value)
{
    detail::Statement &st = statement();
    const int idx = st.paramIndex(name);
    // An unknown name throws with the SQL text attached; a known one is converted by the dialect
    // before binding.
    if (idx < 0)
        throw Error(QStringLiteral("Parâmetro \"%1\" não encontrado na consulta.").arg(name), m_sql.text());
    st.setParam(idx, st.database().dialect().toDbValue(value));
}

void DataSet::setMoneyParam(const QString &name, Money value)
{
    const bool pg = m_statement->database().backend() == Backend::Postgres;
    // Same choice as DataField::setMoney: exact decimal text for PostgreSQL, a double elsewhere.
    setParam(name, pg ? QVariant(value.toDecimalString()) : QVariant(value.toDouble()));
}

QVariant DataSet::paramValue(const QString &name) const
{
    const detail::Statement &st = statement();
    const int idx = st.paramIndex(name);
    // Unlike setParam, an unknown name answers an invalid QVariant instead of throwing.
    return idx < 0 ? QVariant() : st.paramValue(idx);
}

// --- fields -------------------------------------------------------------------------------

void DataSet::addCalculatedField(const QString &name)
{
    // loadRows appends calculated fields after the database columns when the dataset opens, so
    // they must be declared before that. Names are kept unique, ignoring case.
    if (isActive())
        throw Error(QStringLiteral("Campos calculados devem ser declarados com o conjunto de dados fechado."));
    if (!m_calculated.contains(name, Qt::CaseInsensitive))
        m_calculated << name;
}

const FieldSettings *DataSet::settingsOf(int index) const
{
    // Settings are keyed by the upper-case name; nullptr means the field has no settings.
    const auto it = m_settings.constFind(m_fields[static_cast<size_t>(index)].upper);
    return it == m_settings.constEnd() ? nullptr : &*it;
}

FieldSettings &DataSet::fieldSettings(const QString &name)
{
    return m_settings[name.toUpper()];
}

QString DataSet::fieldName(int index) const
{
    if (index < 0 || index >= fieldCount())
        return {};
    return m_fields[static_cast<size_t>(index)].name;
}

int DataSet::fieldIndex(const QString &name) const
{
    // Names are mostly written in upper case already: no upper-case copy for them.
    const auto it = m_fieldIndex.constFind(name);
    // The index holds upper-case keys. "cnpj" misses the first lookup and is found as "CNPJ"; an
    // unknown name gives -1.
    return it != m_fieldIndex.constEnd() ? *it : m_fieldIndex.value(name.toUpper(), -1);
}

DataField DataSet::field(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error(QStringLiteral("Campo \"%1\" não encontrado.").arg(name), m_sql.text());
    return DataField(this, i);
}

DataField DataSet::field(int index)
{
    if (index < 0 || index >= fieldCount())
        throw Error(QStringLiteral("Campo de número %1 não encontrado.").arg(index));
    return DataField(this, index);
}

QVariant DataSet::cell(int slabRow, int column) const
{
    // A slab row starts at slabRow × m_cols. With 5 columns, slab row 3, column 2 is element 17.
    const QVariant &raw = m_data[static_cast<size_t>(slabRow) * m_cols + static_cast<size_t>(column)];
    if (m_fields[static_cast<size_t>(column)].isDate() && raw.typeId() == QMetaType::QString)
        return Dialect::dateTimeFromDb(raw);
    return raw;
}

QVariant DataSet::originalValue(int slabRow, int column) const
{
    // An inserted row has no value before the insert, so its original is an invalid QVariant.
    if (m_status[static_cast<size_t>(slabRow)] == Inserted)
        return QVariant();
    const auto it = m_original.constFind(slabRow);
    if (it != m_original.constEnd())
        return it.value()[static_cast<size_t>(column)];
    // A row without a snapshot has not been posted since its last commit, so its stored values are
    // still the originals.
    return m_data[static_cast<size_t>(slabRow) * m_cols + static_cast<size_t>(column)];
}

// --- events and notifications ---------------------------------------------------------------

void DataSet::fire(const Event &e)
{
    if (e)
        e(*this);
}

void DataSet::notify(DataSetChange::Kind kind, int row)
{
    // With nobody listening, even the reset bookkeeping below is skipped.
    if (m_listeners.empty())
        return;
    // While controls are disabled, the first announcement becomes one AboutToReset with row -1 and
    // every later one is swallowed; enableControls then sends the matching Reset.
    if (m_controlsOff > 0) {
        // Every structural change is announced before it is made: the first announcement of
        // any kind is the moment to begin the views' reset.
        if (m_resetBegun)
            return;
        m_resetBegun = true;
        kind = DataSetChange::AboutToReset;
        row = -1;
    }
    const DataSetChange change{kind, row};
    // Listeners are called from a copy, so a listener may add or remove listeners without breaking
    // the loop.
    const auto copy = m_listeners;
    for (const auto &l : copy)
        l.second(change);
}

void DataSet::disableControls()
{
    ++m_controlsOff;
}

void DataSet::enableControls()
{
    // Only the outermost enableControls acts, and only when something was announced. After two
    // disables, the first enable leaves the count at 1 and returns.
    if (m_controlsOff == 0 || --m_controlsOff > 0 || !m_resetBegun)
        return;
    m_resetBegun = false;
    notify(DataSetChange::Reset);
    notify(DataSetChange::CurrentChanged, currentRow());
}

int DataSet::addListener(std::function<void(const DataSetChange &)> listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void DataSet::removeListener(int id)
{
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [id](const auto &l) { return l.first == id; }),
                      m_listeners.end());
}

void DataSet::setState(DataSetState s)
{
    // Setting the current state again sends no StateChanged.
    if (m_state == s)
        return;
    m_state = s;
    notify(DataSetChange::StateChanged, currentRow());
}

void DataSet::requireActive() const
{
    if (m_state == DataSetState::Inactive)
        throw Error(QStringLiteral("O conjunto de dados está fechado."), m_sql.text());
}

void DataSet::checkBrowseMode()
{
    requireActive();
    // A new row nobody assigned a field of is dropped instead of posted, so an empty row never
    // reaches the required-field check. Any other pending edit is posted, which may throw.
    if (m_state == DataSetState::Insert && !m_modified)
        cancel();
    else if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        post();
}

// --- open / close / refresh ------------------------------------------------------------------

void DataSet::loadRows()
{
    detail::Statement &st = statement();
    // The statement runs and the rows are read out. The field list is built from the result
    // record, and all cache state is reset at the end.
    st.execute(true);
    QSqlQuery &q = st.query();
    const QSqlRecord rec = q.record();
    const int dbCols = rec.count();
    const bool pg = st.database().backend() == Backend::Postgres;

    std::vector<FieldInfo> fields;
    fields.reserve(static_cast<size_t>(dbCols + m_calculated.size()));
    for (int i = 0; i < dbCols; ++i) {
        FieldInfo f;
        f.name = rec.fieldName(i);
        f.upper = f.name.toUpper();
        // PostgreSQL folds unquoted names to lower case; the system's names are upper case.
        if (pg && f.name == f.name.toLower())
            f.name = f.upper;
        const QSqlField sf = rec.field(i);
        f.kind = format::kindFromValue(QVariant(sf.metaType()));
        // On PostgreSQL, text with no length limit becomes Memo, and a column with 2 decimal
        // places and a length, such as NUMERIC(15,2), becomes Money.
        if (pg && sf.metaType().id() == QMetaType::QString && sf.length() <= 0)
            f.kind = format::ColumnKind::Memo;
        if (pg && sf.precision() == 2 && sf.length() > 0)
            f.kind = format::ColumnKind::Money;
        fields.push_back(std::move(f));
    }
    // SQLite keeps dates as text: the declared column type tells which columns are dates.
    if (const QSqlResult *r = q.result()) {
        const QVariant h = r->handle();
        // Only a SQLite statement handle has this type name. A column whose expression has no
        // declared type keeps the kind guessed from its value type.
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0) {
            sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
            for (int i = 0; stmt && i < dbCols; ++i) {
                const char *decl = sqlite3_column_decltype(stmt, i);
                if (!decl)
                    continue;
                fields[static_cast<size_t>(i)].kind = format::kindFromDeclaredType(QByteArray(decl));
            }
        }
    }
    // Calculated fields always follow the database columns, so their indexes start at dbCols.
    for (const QString &c : std::as_const(m_calculated)) {
        FieldInfo f;
        f.name = c;
        f.upper = c.toUpper();
        f.calculated = true;
        fields.push_back(std::move(f));
    }

    // The layout id survives a reload only when the same upper-case names come back in the same
    // order; the first open always gets a new id.
    bool sameLayout = fields.size() == m_fields.size();
    for (size_t i = 0; sameLayout && i < fields.size(); ++i)
        sameLayout = fields[i].upper == m_fields[i].upper;
    m_fields = std::move(fields);
    if (!sameLayout || m_layout == 0) {
        m_layout = nextLayoutId();
        m_fieldIndex.clear();
        for (size_t i = 0; i < m_fields.size(); ++i) {
            // With duplicate column names, the first column wins in the name index.
            if (!m_fieldIndex.contains(m_fields[i].upper))
                m_fieldIndex.insert(m_fields[i].upper, static_cast<int>(i));
        }
    }
    m_cols = m_fields.size();

    m_data.clear();
    // Each row gets calcCols empty slots after its database values, ready for calculate.
    const size_t calcCols = m_cols - static_cast<size_t>(dbCols);
    // The rows are gathered in blocks and laid out once: one buffer growing to a hundred thousand
    // rows would move every value again (into fresh pages) at each doubling.
    constexpr size_t kRowsPerBlock = 4096;
    std::vector<std::vector<QVariant>> blocks;
    size_t rows = 0;
    while (q.next()) {
        // A new block starts every 4096 rows: 10,000 rows make three blocks of 4096, 4096 and
        // 1808.
        if (rows % kRowsPerBlock == 0) {
            blocks.emplace_back();
            blocks.back().reserve(kRowsPerBlock * m_cols);
        }
        std::vector<QVariant> &block = blocks.back();
        for (int i = 0; i < dbCols; ++i)
            block.push_back(q.value(i));
        block.resize(block.size() + calcCols);
        ++rows;
    }
    // The statement is finished as soon as every row is read, before the rows are laid out in the
    // slab.
    st.finish();
    m_data.reserve(rows * m_cols);
    for (std::vector<QVariant> &block : blocks) {
        std::move(block.begin(), block.end(), std::back_inserter(m_data));
        // Each block's storage is released right after its values are moved, instead of when the
        // whole vector goes.
        std::vector<QVariant>().swap(block);
    }

    // Every loaded row starts Unchanged, and the visible order is the slab order.
    m_status.assign(rows, Unchanged);
    m_order.resize(rows);
    for (size_t i = 0; i < rows; ++i)
        m_order[i] = static_cast<int>(i);
    m_original.clear();
    m_pending.clear();
    m_deletedAt.clear();
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
}

void DataSet::open()
{
    // Opening an open dataset does nothing; no events fire.
    if (isActive())
        return;
    fire(events.beforeOpen);
    // A detail binds the master's current values before its query runs.
    if (m_master)
        applyMasterParams();
    notify(DataSetChange::AboutToReset);
    try {
        loadRows();
    } catch (...) {
        m_data.clear();
        m_order.clear();
        m_status.clear();
        notify(DataSetChange::Reset);
        throw;
    }
    m_cur = 0;
    m_bof = true;
    m_eof = m_order.empty();
    m_state = DataSetState::Browse;
    // Calculated fields are filled before the Reset, so the views never show them blank.
    calculateAll();
    notify(DataSetChange::Reset);
    notify(DataSetChange::StateChanged, currentRow());
    fire(events.afterOpen);
    fire(events.afterScroll);
    // Details reopen last, against the row that is now current.
    refreshDetails();
}

void DataSet::close()
{
    if (!isActive())
        return;
    // Closing a closed dataset does nothing; details are closed only after this dataset's own
    // afterClose.
    fire(events.beforeClose);
    notify(DataSetChange::AboutToReset);
    m_state = DataSetState::Inactive;
    m_data.clear();
    m_status.clear();
    m_order.clear();
    m_original.clear();
    m_pending.clear();
    m_deletedAt.clear();
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    m_cur = 0;
    m_bof = m_eof = true;
    notify(DataSetChange::Reset);
    notify(DataSetChange::StateChanged);
    fire(events.afterClose);
    for (DataSet *d : m_details)
        d->close();
}

void DataSet::refresh(const QString &keyField)
{
    requireActive();
    // A pending edit is posted first. Pending cached updates make refresh throw, because the
    // reload would drop them.
    checkBrowseMode();
    if (updatesPending())
        throw Error(QStringLiteral("Há alterações pendentes no conjunto de dados; grave-as ou cancele-as antes de atualizar."));
    // The position is restored by the key field's value when one is given, else by the old record
    // number.
    const int oldRecNo = recNo();
    QVariant key;
    if (!keyField.isEmpty() && !m_order.empty())
        key = field(keyField).value();
    if (m_master)
        applyMasterParams();
    notify(DataSetChange::AboutToReset);
    try {
        loadRows();
    } catch (...) {
        m_state = DataSetState::Inactive;
        m_data.clear();
        m_order.clear();
        m_status.clear();
        notify(DataSetChange::Reset);
        throw;
    }
    calculateAll();
    // recNo is 1-based. Old record 10 with only 7 rows left gives clamp(9, 0, 6) = 6, the last
    // row.
    int pos = std::clamp(oldRecNo - 1, 0, std::max(0, recordCount() - 1));
    if (!keyField.isEmpty() && key.isValid()) {
        const int col = fieldIndex(keyField);
        for (int i = 0; col >= 0 && i < recordCount(); ++i) {
            // Keys are compared as text, so an int and a qlonglong with the same digits match.
            if (variantToString(cell(slabRowAt(i), col)) == variantToString(key)) {
                pos = i;
                break;
            }
        }
    }
    m_cur = m_order.empty() ? 0 : pos;
    m_bof = m_cur == 0;
    m_eof = m_order.empty();
    notify(DataSetChange::Reset);
    notify(DataSetChange::CurrentChanged, currentRow());
    fire(events.afterScroll);
    refreshDetails();
}

// --- navigation -----------------------------------------------------------------------------

void DataSet::scrollTo(int pos, bool)
{
    // On an empty dataset no scroll events fire and details are not refreshed.
    if (m_order.empty()) {
        m_cur = 0;
        return;
    }
    // The position is clamped, and the scroll events and details refresh happen even when it does
    // not change.
    pos = std::clamp(pos, 0, recordCount() - 1);
    fire(events.beforeScroll);
    m_cur = pos;
    notify(DataSetChange::CurrentChanged, m_cur);
    fire(events.afterScroll);
    refreshDetails();
}

void DataSet::first()
{
    checkBrowseMode();
    scrollTo(0);
    // scrollTo leaves bof and eof alone, so each move sets them after scrolling.
    m_bof = true;
    m_eof = m_order.empty();
}

void DataSet::last()
{
    checkBrowseMode();
    scrollTo(recordCount() - 1);
    m_eof = true;
    m_bof = m_order.empty();
}

void DataSet::next()
{
    checkBrowseMode();
    if (m_cur + 1 < recordCount()) {
        scrollTo(m_cur + 1);
        m_bof = false;
        m_eof = false;
    } else {
        // At the last row, next only raises eof: no move, no scroll events.
        m_eof = true;
    }
}

void DataSet::prior()
{
    checkBrowseMode();
    if (m_cur > 0 && !m_order.empty()) {
        scrollTo(m_cur - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

void DataSet::moveBy(int distance)
{
    checkBrowseMode();
    if (m_order.empty() || distance == 0)
        return;
    const int target = m_cur + distance;
    scrollTo(target);
    // bof and eof reflect the overshoot, though scrollTo clamps the row: at row 2, moveBy(-5)
    // lands on row 0 with bof true.
    m_bof = target < 0;
    m_eof = target >= recordCount();
}

void DataSet::setRecNo(int recNo)
{
    checkBrowseMode();
    if (m_order.empty())
        return;
    scrollTo(recNo - 1);
    // eof is always cleared here, even when the clamped target is the last row.
    m_bof = m_cur == 0;
    m_eof = false;
}

bool DataSet::locate(const QString &fieldNames, const QVariantList &values, bool caseInsensitive, bool partialKey)
{
    checkBrowseMode();
    // Field names are split on ';', empties dropped. Each name must exist (field() throws), and
    // the count must equal the number of values.
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    if (names.size() != values.size())
        throw Error(QStringLiteral("Locate: número de campos e de valores diferentes."));
    std::vector<int> cols;
    for (const QString &n : names)
        cols.push_back(field(n.trimmed()).index());
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int pos = 0; pos < recordCount(); ++pos) {
        bool match = true;
        for (size_t k = 0; match && k < cols.size(); ++k) {
            const QVariant v = cell(slabRowAt(pos), cols[k]);
            const QVariant &want = values[static_cast<qsizetype>(k)];
            const bool vNull = !v.isValid() || v.isNull();
            const bool wNull = !want.isValid() || want.isNull();
            // A null matches only a null; a null on one side alone fails the field.
            if (vNull || wNull) {
                match = vNull && wNull;
                continue;
            }
            const QString a = variantToString(v);
            const QString b = variantToString(want);
            // With partialKey, only the last field is compared as a prefix, and it gets no numeric
            // fallback.
            if (partialKey && k + 1 == cols.size())
                match = a.startsWith(b, cs);
            else if (a.compare(b, cs) != 0) {
                // Numbers of different types (qulonglong vs int, "1.50" vs 1.5) compare by value.
                bool okA = false;
                bool okB = false;
                const double da = v.toDouble(&okA);
                const double db = want.toDouble(&okB);
                match = okA && okB && da == db;
            }
        }
        // The first matching row becomes current; with no match, the position stays where
        // checkBrowseMode left it.
        if (match) {
            scrollTo(pos);
            m_bof = m_eof = false;
            return true;
        }
    }
    return false;
}

// --- editing --------------------------------------------------------------------------------

void DataSet::beginNewRow(bool atEnd)
{
    checkBrowseMode();
    fire(events.beforeInsert);
    fire(events.beforeScroll);
    // The new row takes a fresh slab row at the end of m_data, whatever its visible position. It
    // stays Discarded until post, so a cancelled insert leaves a dead slab row and no pending
    // entry.
    const int slab = static_cast<int>(m_status.size());
    m_data.resize(m_data.size() + m_cols);
    m_status.push_back(Discarded); // becomes Inserted when posted
    // insert places the row at the current position, pushing the current row down; append, or any
    // empty dataset, puts it at the end.
    const int pos = (atEnd || m_order.empty()) ? recordCount() : m_cur;
    notify(DataSetChange::AboutToInsertRow, pos);
    m_order.insert(m_order.begin() + pos, slab);
    m_cur = pos;
    m_buffer.assign(m_cols, QVariant());
    m_assigned.assign(m_cols, false);
    m_modified = false;
    m_state = DataSetState::Insert;
    notify(DataSetChange::RowInserted, pos);
    notify(DataSetChange::StateChanged, pos);
    // If onNewRecord throws, the half-made row is removed before the error goes on.
    try {
        fire(events.onNewRecord);
    } catch (...) {
        cancel();
        throw;
    }
    // Values set by onNewRecord alone do not count as a change, so checkBrowseMode still drops the
    // row when the user touched nothing.
    m_modified = false;
    calculate(slab, &m_buffer);
    m_bof = m_eof = false;
    fire(events.afterInsert);
    fire(events.afterScroll);
    refreshDetails();
}

void DataSet::insert()
{
    requireActive();
    beginNewRow(false);
}

void DataSet::append()
{
    requireActive();
    beginNewRow(true);
}

void DataSet::edit()
{
    requireActive();
    // Calling edit while already editing or inserting does nothing, and on an empty dataset it
    // starts an insert instead.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_order.empty()) {
        insert();
        return;
    }
    fire(events.beforeEdit);
    const int slab = currentSlab();
    // The edit works on a copy of the row; the slab row is not touched until post.
    m_buffer.assign(m_data.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(slab) * m_cols),
                    m_data.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(slab + 1) * m_cols));
    m_assigned.assign(m_cols, false);
    m_modified = false;
    setState(DataSetState::Edit);
    fire(events.afterEdit);
}

// Unchanged rows, and new rows still marked Discarded, join the pending list; others are in it
// already.
void DataSet::markPending(int slabRow, std::uint8_t statusBefore)
{
    // A modified, inserted or deleted row is in the list already; no search (a fill of
    // thousands of rows would make it quadratic).
    if (statusBefore != Modified && statusBefore != Inserted && statusBefore != Deleted)
        m_pending.push_back(slabRow);
}

void DataSet::post()
{
    requireActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    fire(events.beforePost);
    // The required check skips calculated fields. A null, an invalid value and an empty string all
    // fail, and the error names the display label when one is set.
    for (size_t i = 0; i < m_cols; ++i) {
        if (m_fields[i].calculated)
            continue;
        const auto it = m_settings.constFind(m_fields[i].upper);
        if (it == m_settings.constEnd() || !it->required)
            continue;
        const QVariant &v = m_buffer[i];
        if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty())) {
            const QString label = it->displayLabel.isEmpty() ? m_fields[i].name : it->displayLabel;
            throw Error(QStringLiteral("O campo \"%1\" deve ser preenchido.").arg(label));
        }
    }

    const int slab = currentSlab();
    const bool inserting = m_state == DataSetState::Insert;
    // Kept to undo the post when an immediate (non-cached) write fails.
    const std::uint8_t oldStatus = m_status[static_cast<size_t>(slab)];
    const size_t base = static_cast<size_t>(slab) * m_cols;
    std::vector<QVariant> oldRow(m_data.begin() + static_cast<std::ptrdiff_t>(base),
                                 m_data.begin() + static_cast<std::ptrdiff_t>(base + m_cols));
    const bool hadOriginal = m_original.contains(slab);

    // A row edited again after a post keeps its first snapshot and its Modified or Inserted
    // status, so cancelUpdates goes back to the loaded values.
    if (inserting) {
        m_status[static_cast<size_t>(slab)] = Inserted;
    } else if (oldStatus == Unchanged) {
        m_original.insert(slab, oldRow);
        m_status[static_cast<size_t>(slab)] = Modified;
    }
    markPending(slab, oldStatus);
    std::copy(m_buffer.begin(), m_buffer.end(), m_data.begin() + static_cast<std::ptrdiff_t>(base));

    if (!m_cachedUpdates) {
        try {
            // The state must be Browse before applyUpdates. Its checkBrowseMode would otherwise
            // call post again on this same row.
            m_state = DataSetState::Browse;
            applyUpdates();
            commitUpdates();
        } catch (...) {
            // A failed write puts back the slab row, status, snapshot and pending entry, and
            // returns to the edit state with the buffer intact, so the user can correct and post
            // again.
            std::copy(oldRow.begin(), oldRow.end(), m_data.begin() + static_cast<std::ptrdiff_t>(base));
            m_status[static_cast<size_t>(slab)] = oldStatus;
            if (!hadOriginal)
                m_original.remove(slab);
            m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), slab), m_pending.end());
            m_state = inserting ? DataSetState::Insert : DataSetState::Edit;
            throw;
        }
    }
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    m_state = DataSetState::Browse;
    notify(DataSetChange::StateChanged, m_cur);
    notify(DataSetChange::RowChanged, m_cur);
    fire(events.afterPost);
    refreshDetails();
}

void DataSet::cancel()
{
    requireActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    fire(events.beforeCancel);
    const bool inserting = m_state == DataSetState::Insert;
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    m_state = DataSetState::Browse;
    // Cancelling an insert takes the new row out of the order. Its slab row stays Discarded and
    // out of every pending list; cancelling an edit only drops the buffer.
    if (inserting) {
        const int pos = m_cur;
        notify(DataSetChange::AboutToRemoveRow, pos);
        m_status[static_cast<size_t>(slabRowAt(pos))] = Discarded;
        m_order.erase(m_order.begin() + pos);
        // The cursor stays at the same position, or moves to the new last row when the removed row
        // was last.
        m_cur = std::clamp(pos, 0, std::max(0, recordCount() - 1));
        notify(DataSetChange::RowRemoved, pos);
        m_eof = m_order.empty();
        m_bof = m_order.empty() || m_cur == 0;
    }
    notify(DataSetChange::StateChanged, currentRow());
    if (!inserting)
        notify(DataSetChange::RowChanged, m_cur);
    fire(events.afterCancel);
    // Details refresh only after an insert, the one case where the current row changes.
    if (inserting)
        refreshDetails();
}

void DataSet::remove()
{
    requireActive();
    // Removing during an insert just cancels it; nothing is written.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_order.empty())
        throw Error(QStringLiteral("Não há registro para excluir."));
    fire(events.beforeDelete);
    fire(events.beforeScroll);
    m_buffer.clear();
    m_assigned.clear();
    m_modified = false;
    const int pos = m_cur;
    const int slab = slabRowAt(pos);
    const std::uint8_t oldStatus = m_status[static_cast<size_t>(slab)];
    // An Inserted row can only be one written nowhere yet (an immediate write would have made it
    // Unchanged), so it is dropped without a DELETE.
    if (oldStatus == Inserted) {
        m_status[static_cast<size_t>(slab)] = Discarded;
        m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), slab), m_pending.end());
    } else {
        m_status[static_cast<size_t>(slab)] = Deleted;
        markPending(slab, oldStatus);
        // The visible position is remembered so cancelUpdates can put the row back where it was.
        m_deletedAt.emplace_back(slab, pos);
    }
    notify(DataSetChange::AboutToRemoveRow, pos);
    m_order.erase(m_order.begin() + pos);
    m_cur = std::clamp(pos, 0, std::max(0, recordCount() - 1));
    notify(DataSetChange::RowRemoved, pos);
    m_state = DataSetState::Browse;
    notify(DataSetChange::StateChanged, currentRow());

    if (!m_cachedUpdates && oldStatus != Inserted) {
        try {
            applyUpdates();
            commitUpdates();
        } catch (...) {
            // Put the row back as it was.
            m_status[static_cast<size_t>(slab)] = oldStatus;
            m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), slab), m_pending.end());
            // The entry added above is the last one, so pop_back removes exactly it.
            m_deletedAt.pop_back();
            notify(DataSetChange::AboutToInsertRow, pos);
            m_order.insert(m_order.begin() + pos, slab);
            m_cur = pos;
            notify(DataSetChange::RowInserted, pos);
            throw;
        }
    }
    m_eof = m_order.empty();
    m_bof = m_order.empty() || m_cur == 0;
    fire(events.afterDelete);
    notify(DataSetChange::CurrentChanged, currentRow());
    fire(events.afterScroll);
    refreshDetails();
}

// --- calculated fields ------------------------------------------------------------------------

void DataSet::calculate(int slabRow, std::vector<QVariant> *buffer)
{
    // Without calculated fields, a handler, or a real row (currentSlab can be negative), there is
    // nothing to calculate.
    if (m_calculated.isEmpty() || !events.onCalcFields || slabRow < 0)
        return;
    // Calculated slots are blanked first, so a value the handler does not set reads as null, not
    // as a stale one.
    for (size_t i = 0; i < m_cols; ++i) {
        if (!m_fields[i].calculated)
            continue;
        if (buffer)
            (*buffer)[i] = QVariant();
        else
            slot(slabRow, static_cast<int>(i)) = QVariant();
    }
    // The previous state, row and buffer are saved and put back even when the handler throws. A
    // calculation started from inside another one then returns cleanly to the outer one.
    const DataSetState saved = m_state;
    const int savedSlab = m_calcSlab;
    std::vector<QVariant> *savedBuffer = m_calcBuffer;
    m_state = DataSetState::CalcFields;
    m_calcSlab = slabRow;
    m_calcBuffer = buffer;
    try {
        events.onCalcFields(*this);
    } catch (...) {
        m_state = saved;
        m_calcSlab = savedSlab;
        m_calcBuffer = savedBuffer;
        throw;
    }
    m_state = saved;
    m_calcSlab = savedSlab;
    m_calcBuffer = savedBuffer;
}

void DataSet::calculateAll()
{
    if (m_calculated.isEmpty() || !events.onCalcFields)
        return;
    // Only visible rows are calculated; deleted and discarded slab rows are skipped.
    for (int slab : m_order)
        calculate(slab, nullptr);
}

// --- cached updates ---------------------------------------------------------------------------

void DataSet::setCachedUpdates(bool on)
{
    // Cached updates cannot be switched off while changes wait to be written.
    if (!on && updatesPending())
        throw Error(QStringLiteral("Há alterações pendentes no conjunto de dados."));
    m_cachedUpdates = on;
}

bool DataSet::updatesPending() const
{
    return !m_pending.empty();
}

void DataSet::applyUpdates()
{
    requireActive();
    // A pending edit is posted first, so it is written with the rest.
    checkBrowseMode();
    if (m_pending.empty())
        return;
    if (!m_update)
        throw Error(QStringLiteral("O conjunto de dados não tem objeto de atualização."), m_sql.text());
    // All or nothing: a savepoint inside the caller's transaction, or one of its own.
    Transacao t(database(), Transacao::Modo::Aninhada);
    for (int slab : m_pending) {
        switch (m_status[static_cast<size_t>(slab)]) {
        case Modified:
            m_update->apply(UpdateSQL::Modify, *this, slab, m_layout);
            break;
        case Inserted:
            m_update->apply(UpdateSQL::Insert, *this, slab, m_layout);
            break;
        case Deleted:
            m_update->apply(UpdateSQL::Delete, *this, slab, m_layout);
            break;
        // A pending row in any other status sends nothing.
        default:
            break;
        }
    }
    t.commit();
}

void DataSet::commitUpdates()
{
    requireActive();
    for (int slab : m_pending) {
        std::uint8_t &s = m_status[static_cast<size_t>(slab)];
        // Written deletions become Discarded and their values are cleared; written inserts and
        // edits become Unchanged. Snapshots and remembered positions are then dropped.
        if (s == Deleted) {
            s = Discarded;
            std::fill_n(m_data.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(slab) * m_cols), m_cols,
                        QVariant());
        } else if (s == Modified || s == Inserted) {
            s = Unchanged;
        }
    }
    m_pending.clear();
    m_original.clear();
    m_deletedAt.clear();
}

void DataSet::cancelUpdates()
{
    requireActive();
    // A pending edit is cancelled, not posted, and then dropped with the rest.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        cancel();
    if (m_pending.empty())
        return;
    notify(DataSetChange::AboutToReset);
    for (int slab : m_pending) {
        std::uint8_t &s = m_status[static_cast<size_t>(slab)];
        if (s == Modified) {
            const auto &orig = m_original[slab];
            std::copy(orig.begin(), orig.end(),
                      m_data.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(slab) * m_cols));
            s = Unchanged;
            // A restored row is recalculated, since its calculated slots were last computed from
            // the edited values.
            calculate(slab, nullptr);
        } else if (s == Inserted) {
            m_order.erase(std::remove(m_order.begin(), m_order.end(), slab), m_order.end());
            s = Discarded;
        }
    }
    // Deleted rows go back in reverse order of deletion, so each saved position refers to the
    // order as it was then. With A,B,C,D, deleting B at 1 and then C at 1 gives A,D; C goes back
    // at 1, then B at 1, giving A,B,C,D again.
    for (auto it = m_deletedAt.rbegin(); it != m_deletedAt.rend(); ++it) {
        const int slab = it->first;
        // A row edited before it was deleted gets its loaded values back from the snapshot.
        if (m_original.contains(slab)) {
            const auto &orig = m_original[slab];
            std::copy(orig.begin(), orig.end(),
                      m_data.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(slab) * m_cols));
        }
        // The clamp keeps the position inside the order, which may be shorter now that inserted
        // rows are gone.
        const int pos = std::clamp(it->second, 0, recordCount());
        m_order.insert(m_order.begin() + pos, slab);
        m_status[static_cast<size_t>(slab)] = Unchanged;
        calculate(slab, nullptr);
    }
    m_pending.clear();
    m_original.clear();
    m_deletedAt.clear();
    m_cur = std::clamp(m_cur, 0, std::max(0, recordCount() - 1));
    m_eof = m_order.empty();
    notify(DataSetChange::Reset);
    notify(DataSetChange::CurrentChanged, currentRow());
    refreshDetails();
}

// --- master-detail ----------------------------------------------------------------------------

void DataSet::setMasterSource(DataSet *master)
{
    // Passing nullptr detaches from the current master. An active detail reopens at once against
    // the new master.
    if (master == this)
        throw Error(QStringLiteral("Um conjunto de dados não pode ser mestre de si mesmo."));
    if (m_master) {
        auto &v = m_master->m_details;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    m_master = master;
    if (master)
        master->m_details.push_back(this);
    if (master && isActive())
        masterChanged();
}

void DataSet::applyMasterParams()
{
    // Parameters are matched by position to the master field with the same name. A parameter with
    // no such field keeps its value; a closed master sets every parameter to null.
    detail::Statement &st = statement();
    const Dialect &d = st.database().dialect();
    const QStringList names = st.paramNames();
    for (qsizetype i = 0; i < names.size(); ++i) {
        QVariant v;
        if (m_master->isActive()) {
            const int col = m_master->fieldIndex(names.at(i));
            if (col < 0)
                continue;
            v = DataField(m_master, col).value();
        }
        st.setParam(static_cast<int>(i), d.toDbValue(v));
    }
}

void DataSet::masterChanged()
{
    // The flag stops a reopen triggered while this detail is already reopening; it is cleared on
    // both the normal and the error path.
    if (!m_master || m_inMasterChange)
        return;
    if (!m_master->isActive()) {
        close();
        return;
    }
    // A closed detail stays closed; opening it is left to the caller.
    if (!isActive())
        return;
    m_inMasterChange = true;
    try {
        // An unsaved edit belongs to the old master row, so it is cancelled, not posted, before
        // the reopen.
        if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
            cancel();
        close();
        open();
    } catch (...) {
        m_inMasterChange = false;
        throw;
    }
    m_inMasterChange = false;
}

void DataSet::refreshDetails()
{
    // The loop runs over a copy, so linking or unlinking a detail from inside a reopen cannot
    // disturb it.
    const auto details = m_details;
    for (DataSet *d : details)
        d->masterChanged();
}

// --- views ------------------------------------------------------------------------------------

QVariant DataSet::value(int row, int column) const
{
    // Out-of-range coordinates answer an invalid QVariant instead of throwing, as views may ask
    // for any cell.
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount())
        return QVariant();
    // The row being edited shows its buffer, so views see typed values before they are posted.
    if (row == m_cur && (m_state == DataSetState::Edit || m_state == DataSetState::Insert)) {
        const QVariant &raw = m_buffer[static_cast<size_t>(column)];
        if (m_fields[static_cast<size_t>(column)].isDate() && raw.typeId() == QMetaType::QString)
            return Dialect::dateTimeFromDb(raw);
        return raw;
    }
    return cell(slabRowAt(row), column);
}

QString DataSet::displayText(int row, int column) const
{
    if (column < 0 || column >= fieldCount())
        return {};
    return format::displayText(value(row, column), columnFormat(column));
}

QString DataSet::columnFormat(int column) const
{
    if (column < 0 || column >= fieldCount())
        return {};
    const FieldInfo &f = m_fields[static_cast<size_t>(column)];
    const auto it = m_settings.constFind(f.upper);
    // A display format set for the field wins; otherwise the default format of the column's kind
    // applies.
    return it == m_settings.constEnd() || it->displayFormat.isEmpty() ? format::defaultFormat(f.kind) : it->displayFormat;
}

format::ColumnKind DataSet::columnKind(int column) const
{
    if (column < 0 || column >= fieldCount())
        return format::ColumnKind::Text;
    format::ColumnKind base = m_fields[static_cast<size_t>(column)].kind;
    // Calculated fields declare no type: the first row's value tells.
    if (m_fields[static_cast<size_t>(column)].calculated && recordCount() > 0)
        base = format::kindFromValue(value(0, column));
    // The display format can still change the kind that decides how the column is shown.
    return format::kindForFormat(base, columnFormat(column));
}

} // namespace reinf::data
