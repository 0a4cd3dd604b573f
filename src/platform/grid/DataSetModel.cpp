// The DataSet item model.
#include "platform/grid/DataSetModel.h"

#include "platform/core/Money.h"
#include "platform/data/DataSet.h"

namespace reinf::grid {

using format::ColumnKind;

// An empty column list means every visible field (m_allFields). m_lookupListeners gets one entry
// per column, 0 when the column has no lookup list, so its indices line up with the columns.
DataSetModel::DataSetModel(data::DataSet *dataSet, std::vector<GridColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_ds(dataSet), m_columns(std::move(columns)), m_allFields(m_columns.empty())
{
    m_lookupCache.resize(m_columns.size());
    // These handles are checked with expired() before the data set or a lookup list is touched
    // again.
    m_vidaDs = m_ds->vida();
    m_vidaListas.resize(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].lookup.list)
            m_vidaListas[i] = m_columns[i].lookup.list->vida();
        if (data::DataSet *list = m_columns[i].lookup.list)
            m_lookupListeners.push_back(list->addListener([this, i](const data::DataSetChange &c) {
                // A reset or row change in the lookup list clears that column's key-to-text cache.
                // The whole column is repainted because any row may now show a different text.
                if (c.kind == data::DataSetChange::Reset || c.kind == data::DataSetChange::RowChanged) {
                    m_lookupCache[i].clear();
                    if (rowCount() > 0)
                        emit dataChanged(index(0, int(i)), index(rowCount() - 1, int(i)), {Qt::DisplayRole});
                }
            }));
        else
            m_lookupListeners.push_back(0);
    }
    m_listener = m_ds->addListener([this](const data::DataSetChange &c) { onChange(c.kind, c.row); });
    resolveColumns();
}

DataSetModel::~DataSetModel()
{
    // Listeners are removed only from data sets whose handle has not expired.
    if (!m_vidaDs.expired())
        m_ds->removeListener(m_listener);
    for (size_t i = 0; i < m_columns.size() && i < m_vidaListas.size(); ++i)
        if (m_lookupListeners[i] && !m_vidaListas[i].expired())
            m_columns[i].lookup.list->removeListener(m_lookupListeners[i]);
}

// With no declared columns, the column list is rebuilt from the data set's visible fields on each
// reset, so a reopened query with other fields gets matching columns. Then every column gets its
// field index, mask, format and kind.
void DataSetModel::resolveColumns()
{
    if (m_allFields) {
        m_columns.clear();
        for (int f = 0; f < m_ds->fieldCount(); ++f) {
            const data::DataField field = m_ds->field(f);
            if (!m_ds->fieldSettings(field.name()).visible)
                continue;
            GridColumn c;
            c.field = field.name();
            c.caption = field.displayLabel();
            c.readOnly = m_ds->fieldSettings(field.name()).readOnly;
            m_columns.push_back(c);
        }
        m_lookupCache.assign(m_columns.size(), {});
    }
    const size_t n = m_columns.size();
    m_fieldIndex.assign(n, -1);
    m_masks.assign(n, {});
    m_formats.assign(n, {});
    m_kinds.assign(n, ColumnKind::Text);
    for (size_t i = 0; i < n; ++i) {
        const int f = m_ds->fieldIndex(m_columns[i].field);
        m_fieldIndex[i] = f;
        // A column naming no field keeps index -1 and Text kind, and shows nothing.
        if (f < 0)
            continue;
        const QString fmt = m_columns[i].displayFormat.isEmpty() ? m_ds->columnFormat(f) : m_columns[i].displayFormat;
        m_masks[i] = format::Mask::parse(fmt);
        m_formats[i] = fmt;
        m_kinds[i] = format::kindForFormat(m_ds->columnKind(f), fmt);
    }
}

// Turns data set notifications into Qt's begin/end pairs: each "about to" notice must come before
// the change and the matching one after it. On reset, the columns are resolved again between begin
// and end, so views see the new column set.
void DataSetModel::onChange(int kind, int row)
{
    using C = data::DataSetChange;
    switch (kind) {
    case C::AboutToReset:
        beginResetModel();
        break;
    case C::Reset:
        resolveColumns();
        endResetModel();
        break;
    case C::AboutToInsertRow:
        beginInsertRows({}, row, row);
        break;
    case C::RowInserted:
        endInsertRows();
        break;
    case C::AboutToRemoveRow:
        beginRemoveRows({}, row, row);
        break;
    case C::RowRemoved:
        endRemoveRows();
        break;
    // A row or state change repaints the whole row.
    case C::RowChanged:
    case C::StateChanged:
        if (row >= 0 && row < rowCount() && columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        break;
    case C::CurrentChanged:
        emit currentRowChanged(row);
        break;
    default:
        break;
    }
}

int DataSetModel::fieldIndex(int column) const
{
    return column >= 0 && column < int(m_fieldIndex.size()) ? m_fieldIndex[static_cast<size_t>(column)] : -1;
}

format::ColumnKind DataSetModel::kind(int column) const
{
    return column >= 0 && column < int(m_kinds.size()) ? m_kinds[static_cast<size_t>(column)] : ColumnKind::Text;
}

QString DataSetModel::columnFormat(int column) const
{
    return column >= 0 && column < int(m_formats.size()) ? m_formats[static_cast<size_t>(column)] : QString();
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // Zero rows while the data set is gone or inactive.
    return parent.isValid() || m_vidaDs.expired() || !m_ds->isActive() ? 0 : m_ds->recordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// The cache is built once from the list: the key's plain text maps to the list's display text.
// Keys are compared as plain text, so 5 and "5" match. An unknown key gives an empty string.
QString DataSetModel::lookupText(int column, const QVariant &key) const
{
    const GridColumn &c = m_columns[static_cast<size_t>(column)];
    QHash<QString, QString> &cache = m_lookupCache[static_cast<size_t>(column)];
    if (cache.isEmpty() && c.lookup.list->isActive()) {
        const int k = c.lookup.list->fieldIndex(c.lookup.keyField);
        const int t = c.lookup.list->fieldIndex(c.lookup.listField);
        for (int r = 0; k >= 0 && t >= 0 && r < c.lookup.list->recordCount(); ++r)
            cache.insert(format::plainText(c.lookup.list->value(r, k)), c.lookup.list->displayText(r, t));
    }
    return cache.value(format::plainText(key));
}

QString DataSetModel::displayText(int row, int column) const
{
    const int f = fieldIndex(column);
    if (f < 0)
        return {};
    const QVariant v = m_ds->value(row, f);
    if (m_columns[static_cast<size_t>(column)].lookup.list)
        return lookupText(column, v);
    return format::displayText(v, m_masks[static_cast<size_t>(column)]);
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || m_vidaDs.expired())
        return {};
    const int f = fieldIndex(index.column());
    if (f < 0)
        return {};
    switch (role) {
    // A memo cell shows only its first line; its tooltip holds up to 2000 characters.
    case Qt::DisplayRole:
        if (m_columns[static_cast<size_t>(index.column())].editor == CellEditor::Memo)
            return displayText(index.row(), index.column()).section(u'\n', 0, 0);
        return displayText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (m_columns[static_cast<size_t>(index.column())].editor == CellEditor::Memo)
            return displayText(index.row(), index.column()).left(2000);
        return {};
    // Editors and ValueRole get the raw stored value, not the masked text.
    case Qt::EditRole:
    case ValueRole:
        return m_ds->value(index.row(), f);
    case KindRole:
        return int(kind(index.column()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter
                                   | (format::alignsRight(kind(index.column())) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const GridColumn &c = m_columns[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole)
        return c.caption.isEmpty() ? c.field : c.caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(c.headerAlignment);
    return {};
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    const GridColumn &c = m_columns[static_cast<size_t>(index.column())];
    // A read-only memo still opens its pop-up to be read; the pop-up itself refuses edits. An
    // editable button cell is typed into as text, its button still handed to the form.
    if (!c.readOnly || c.editor == CellEditor::Memo)
        f |= Qt::ItemIsEditable;
    return f;
}

// Refuses other roles, read-only columns and unchanged values, so nothing is posted in those
// cases. The data set's current row is moved first (counting from 1), edit mode is entered when
// browsing, and every cell change is posted right away.
bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || m_vidaDs.expired() || role != Qt::EditRole ||
        m_columns[static_cast<size_t>(index.column())].readOnly)
        return false;
    const int f = fieldIndex(index.column());
    if (f < 0)
        return false;
    if (m_ds->value(index.row(), f) == value)
        return false;
    if (m_ds->currentRow() != index.row())
        m_ds->setRecNo(index.row() + 1);
    if (m_ds->state() == data::DataSetState::Browse)
        m_ds->edit();
    m_ds->field(f).setValue(value);
    m_ds->post();
    return true;
}

QVariant DataSetModel::summaryValue(int column) const
{
    const GridColumn &c = m_columns[static_cast<size_t>(column)];
    const int f = fieldIndex(column);
    const int rows = rowCount();
    if (c.summary == Summary::None || f < 0)
        return {};
    // Count counts all rows, nulls included. Over zero rows, Sum gives 0 and the other summaries
    // give null.
    if (c.summary == Summary::Count)
        return rows;
    if (rows == 0)
        return c.summary == Summary::Sum ? QVariant(0) : QVariant();
    const bool money = kind(column) == ColumnKind::Money;
    Money msum;
    double dsum = 0;
    QVariant best;
    int counted = 0;
    // Nulls are skipped, and Average divides by the non-null count: 10, null, 20 gives 30 / 2 =
    // 15. Money is summed as Money rather than double and returned as decimal text.
    for (int r = 0; r < rows; ++r) {
        const QVariant v = m_ds->value(r, f);
        if (v.isNull())
            continue;
        ++counted;
        if (c.summary == Summary::Sum || c.summary == Summary::Average) {
            if (money)
                msum += Money::fromVariant(v);
            else
                dsum += v.toDouble();
        } else if (!best.isValid()) {
            best = v;
        } else {
            // Min and Max keep the current best when the values do not compare as less or greater.
            const QPartialOrdering o = QVariant::compare(v, best);
            if ((c.summary == Summary::Min && o == QPartialOrdering::Less)
                || (c.summary == Summary::Max && o == QPartialOrdering::Greater))
                best = v;
        }
    }
    switch (c.summary) {
    case Summary::Sum:
        return money ? QVariant(msum.toDecimalString()) : QVariant(dsum);
    case Summary::Average:
        if (counted == 0)
            return {};
        return money ? QVariant(msum.mulDiv(1, counted).toDecimalString()) : QVariant(dsum / counted);
    default:
        return best;
    }
}

QString DataSetModel::summaryText(int column) const
{
    const GridColumn &c = m_columns[static_cast<size_t>(column)];
    if (c.summary == Summary::None)
        return {};
    QString fmt = c.summaryFormat;
    // Without a summaryFormat, Count uses "0" and the other summaries use the data set's format
    // for the field, not the column's displayFormat.
    if (fmt.isEmpty())
        fmt = c.summary == Summary::Count ? QStringLiteral("0") : m_ds->columnFormat(fieldIndex(column));
    return format::displayText(summaryValue(column), fmt);
}

} // namespace reinf::grid
