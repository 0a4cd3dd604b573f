// Grouping of the grid's rows.
#include "platform/grid/GroupModel.h"

#include "platform/grid/DataSetModel.h"

#include <QHash>
#include <algorithm>

namespace reinf::grid {

// Relays the source's signals. When ungrouped, inserts and removes pass through as begin/end
// pairs. When grouped, the begin signals are ignored and the end signals trigger a full reset
// through regroup. The grouping must not change between a source begin and its end, or an end
// would be sent without its begin.
GroupModel::GroupModel(DataSetModel *source, QObject *parent) : QAbstractItemModel(parent), m_source(source)
{
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // Groups are rebuilt between the begin and end of the reset, so views see the new layout only
    // once it is complete.
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
        if (grouped())
            emit regrouped();
    });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &, int first, int last) {
        if (!grouped())
            beginInsertRows({}, first, last);
    });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
        if (grouped())
            regroup();
        else
            endInsertRows();
    });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (!grouped())
            beginRemoveRows({}, first, last);
    });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (grouped())
            regroup();
        else
            endRemoveRows();
    });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                if (!grouped()) {
                    // When ungrouped, row and column are the same in both models, so the indexes
                    // are simply recreated here.
                    emit dataChanged(index(tl.row(), tl.column()), index(br.row(), br.column()), roles);
                    return;
                }
                // A changed group value moves the row to another group.
                for (int r = tl.row(); r <= br.row(); ++r) {
                    // This lookup relies on m_groupOf covering every source row, which holds
                    // because each row-set change rebuilds first.
                    const int g = m_groupOf[static_cast<size_t>(r)];
                    if (m_source->displayText(r, m_groupColumn) != m_groups[static_cast<size_t>(g)].caption) {
                        regroup();
                        return;
                    }
                }
                // Source rows tl..br can sit in different groups and positions, so each row gets
                // its own dataChanged.
                for (int r = tl.row(); r <= br.row(); ++r) {
                    const QModelIndex first = indexOfSourceRow(r, tl.column());
                    emit dataChanged(first, first.siblingAtColumn(br.column()), roles);
                }
            });
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    rebuild();
}

void GroupModel::setGroupColumn(int column)
{
    // A column past the end means no grouping. Any negative value also reads as ungrouped through
    // grouped().
    if (column >= m_source->columnCount())
        column = -1;
    if (column == m_groupColumn)
        return;
    beginResetModel();
    m_groupColumn = column;
    rebuild();
    endResetModel();
    if (grouped())
        emit regrouped();
}

void GroupModel::regroup()
{
    beginResetModel();
    rebuild();
    endResetModel();
    // Emitted unconditionally because regroup is only reached while grouped.
    emit regrouped();
}

void GroupModel::rebuild()
{
    m_groups.clear();
    m_groupOf.clear();
    m_posInGroup.clear();
    if (!grouped())
        return;
    const int rows = m_source->rowCount();
    const int field = m_source->fieldIndex(m_groupColumn);
    QHash<QString, int> byCaption;
    std::vector<QVariant> firstValue;
    m_groupOf.resize(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        // Rows are grouped by display text, so two raw values with the same formatted text share a
        // group. The raw value of each group's first row is kept for sorting.
        const QString caption = m_source->displayText(r, m_groupColumn);
        auto it = byCaption.find(caption);
        if (it == byCaption.end()) {
            it = byCaption.insert(caption, int(m_groups.size()));
            m_groups.push_back({caption, {}});
            firstValue.push_back(field >= 0 ? m_source->index(r, m_groupColumn).data(DataSetModel::ValueRole) : QVariant());
        }
        m_groups[static_cast<size_t>(*it)].rows.push_back(r);
    }
    // Groups in the order of their values (numbers as numbers, dates as dates).
    std::vector<int> order(m_groups.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Null values sort first. Values that QVariant cannot order fall back to comparing captions.
    // The sort is stable, so equal values keep the order in which they first appear.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const QVariant &va = firstValue[static_cast<size_t>(a)];
        const QVariant &vb = firstValue[static_cast<size_t>(b)];
        if (va.isNull() != vb.isNull())
            return va.isNull();
        const QPartialOrdering o = QVariant::compare(va, vb);
        if (o == QPartialOrdering::Unordered)
            return m_groups[static_cast<size_t>(a)].caption < m_groups[static_cast<size_t>(b)].caption;
        return o == QPartialOrdering::Less;
    });
    std::vector<Group> sorted;
    sorted.reserve(m_groups.size());
    for (int g : order)
        sorted.push_back(std::move(m_groups[static_cast<size_t>(g)]));
    m_groups = std::move(sorted);
    // Builds the inverse maps. For example, rows 0..3 captioned B, A, B, A with values 2, 1, 2, 1
    // give the groups A{1,3} and B{0,2}, so m_groupOf is [1,0,1,0] and m_posInGroup is [0,0,1,1].
    m_posInGroup.resize(static_cast<size_t>(rows));
    for (size_t g = 0; g < m_groups.size(); ++g)
        for (size_t p = 0; p < m_groups[g].rows.size(); ++p) {
            m_groupOf[static_cast<size_t>(m_groups[g].rows[p])] = int(g);
            m_posInGroup[static_cast<size_t>(m_groups[g].rows[p])] = int(p);
        }
}

bool GroupModel::isGroup(const QModelIndex &index) const
{
    // Internal id 0 marks a top-level row, which is a group row when grouped. Id g+1 marks a data
    // row under group g.
    return grouped() && index.isValid() && index.internalId() == 0;
}

int GroupModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    if (!grouped())
        return index.row();
    if (index.internalId() == 0)
        return -1;
    // For a data row under a group, the row number is its position inside that group.
    return m_groups[static_cast<size_t>(index.internalId() - 1)].rows[static_cast<size_t>(index.row())];
}

QModelIndex GroupModel::indexOfSourceRow(int sourceRow, int column) const
{
    if (sourceRow < 0 || sourceRow >= m_source->rowCount())
        return {};
    if (!grouped())
        return createIndex(sourceRow, column, quintptr(0));
    return createIndex(m_posInGroup[static_cast<size_t>(sourceRow)], column,
                       quintptr(m_groupOf[static_cast<size_t>(sourceRow)] + 1));
}

std::vector<int> GroupModel::rowsInOrder() const
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(m_source->rowCount()));
    if (!grouped()) {
        for (int r = 0; r < m_source->rowCount(); ++r)
            rows.push_back(r);
        return rows;
    }
    // Groups are concatenated in their sorted order, and rows keep source order within each group.
    for (const Group &g : m_groups)
        rows.insert(rows.end(), g.rows.begin(), g.rows.end());
    return rows;
}

QString GroupModel::groupCaption(int group) const
{
    const Group &g = m_groups[static_cast<size_t>(group)];
    // The caption reads "header : value", using the grouped column's header.
    return m_source->headerData(m_groupColumn, Qt::Horizontal).toString() + QStringLiteral(" : ") + g.caption;
}

QModelIndex GroupModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid()) {
        const int rows = grouped() ? groupCount() : m_source->rowCount();
        return row < rows ? createIndex(row, column, quintptr(0)) : QModelIndex();
    }
    // Only group rows, which have id 0, have children, and only while grouped.
    if (!grouped() || parent.internalId() != 0 || parent.row() >= groupCount())
        return {};
    if (row >= int(m_groups[static_cast<size_t>(parent.row())].rows.size()))
        return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex GroupModel::parent(const QModelIndex &child) const
{
    if (!grouped() || !child.isValid() || child.internalId() == 0)
        return {};
    // The parent is the group row in column 0, recovered from the child's id.
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int GroupModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return grouped() ? groupCount() : m_source->rowCount();
    // Only the column-0 index of a group row reports children.
    if (!grouped() || parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return int(m_groups[static_cast<size_t>(parent.row())].rows.size());
}

int GroupModel::columnCount(const QModelIndex &) const
{
    return m_source->columnCount();
}

QVariant GroupModel::data(const QModelIndex &index, int role) const
{
    // Group rows answer IsGroupRole and, in column 0, their caption. Every other role and column
    // is empty.
    if (isGroup(index)) {
        if (role == IsGroupRole)
            return true;
        if (role == Qt::DisplayRole && index.column() == 0)
            return groupCaption(index.row());
        return {};
    }
    if (role == IsGroupRole)
        return false;
    const int r = sourceRow(index);
    return r < 0 ? QVariant() : m_source->data(m_source->index(r, index.column()), role);
}

bool GroupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int r = sourceRow(index);
    // Group rows, which map to -1, are never written.
    return r >= 0 && m_source->setData(m_source->index(r, index.column()), value, role);
}

QVariant GroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return m_source->headerData(section, orientation, role);
}

Qt::ItemFlags GroupModel::flags(const QModelIndex &index) const
{
    // Group rows are enabled but neither selectable nor editable.
    if (isGroup(index))
        return Qt::ItemIsEnabled;
    const int r = sourceRow(index);
    return r < 0 ? Qt::NoItemFlags : m_source->flags(m_source->index(r, index.column()));
}

} // namespace reinf::grid
