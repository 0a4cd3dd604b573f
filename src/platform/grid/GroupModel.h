// The grid's view model: the data set's rows as they are, or, grouped by a column, one group row
// per distinct value (in value order) with that value's rows beneath it. Without grouping every
// change of the source passes through as it came; with grouping a change of the grouped column
// or of the row set regroups, an edit of another column is one dataChanged.
#pragma once

#include <QAbstractItemModel>
#include <vector>

namespace reinf::grid {

class DataSetModel;

class GroupModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { IsGroupRole = Qt::UserRole + 100 };

    explicit GroupModel(DataSetModel *source, QObject *parent = nullptr);

    DataSetModel *source() const { return m_source; }
    // -1: no grouping.
    void setGroupColumn(int column);
    int groupColumn() const { return m_groupColumn; }
    int groupCount() const { return int(m_groups.size()); }
    bool isGroup(const QModelIndex &index) const;

    // Source row of a data row; -1 for a group row.
    int sourceRow(const QModelIndex &index) const;
    QModelIndex indexOfSourceRow(int sourceRow, int column = 0) const;
    // The source rows in the order shown, every group expanded.
    std::vector<int> rowsInOrder() const;
    QString groupCaption(int group) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // After regrouping (the view expands every group).
    void regrouped();

private:
    struct Group {
        QString caption;
        std::vector<int> rows;
    };
    void regroup();
    void rebuild();
    bool grouped() const { return m_groupColumn >= 0; }

    DataSetModel *m_source;
    int m_groupColumn = -1;
    std::vector<Group> m_groups;
    std::vector<int> m_groupOf;    // source row -> group
    std::vector<int> m_posInGroup; // source row -> position inside its group
};

} // namespace reinf::grid
