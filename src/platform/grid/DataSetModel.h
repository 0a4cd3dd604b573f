// The item model over a DataSet: rows are the data set's rows, read in place (nothing copied),
// columns are the grid's declared columns. Follows the data set's change hook: one edited row
// gives one dataChanged, an insert one rowsInserted; only opening and closing reset the model.
#pragma once

#include "platform/format/Formatter.h"
#include "platform/grid/GridColumns.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QVariant>
#include <memory>
#include <vector>

namespace reinf::grid {

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles beyond Qt's: the raw value, the column's kind as an int (format::ColumnKind).
    enum Role { ValueRole = Qt::UserRole + 1, KindRole };

    // Without columns every visible field of the data set is a column, captioned by its label.
    DataSetModel(data::DataSet *dataSet, std::vector<GridColumn> columns, QObject *parent = nullptr);
    ~DataSetModel() override;

    data::DataSet *dataSet() const { return m_ds; }
    const std::vector<GridColumn> &columns() const { return m_columns; }
    const GridColumn &column(int column) const { return m_columns[static_cast<size_t>(column)]; }
    int fieldIndex(int column) const;
    format::ColumnKind kind(int column) const;
    // The mask the column shows with (its own, else the field's).
    QString columnFormat(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Moves the data set to the row, edits, assigns and posts (the post caches the change).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    QString displayText(int row, int column) const;
    // The footer value of a column's summary over every row (money summed exactly).
    QVariant summaryValue(int column) const;
    QString summaryText(int column) const;

signals:
    // The data set's cursor moved (row of the model).
    void currentRowChanged(int row);

private:
    void onChange(int kind, int row);
    void resolveColumns();
    QString lookupText(int column, const QVariant &key) const;

    data::DataSet *m_ds;
    std::vector<GridColumn> m_columns;
    bool m_allFields;
    int m_listener = 0;
    std::weak_ptr<const void> m_vidaDs;                 // expires with the data set
    std::vector<std::weak_ptr<const void>> m_vidaListas;   // idem, per lookup list
    std::vector<int> m_fieldIndex;
    std::vector<format::Mask> m_masks;
    std::vector<QString> m_formats;
    std::vector<format::ColumnKind> m_kinds;
    // Lookup texts by key text, built on first use and dropped when the list reopens.
    mutable std::vector<QHash<QString, QString>> m_lookupCache;
    std::vector<int> m_lookupListeners;
};

} // namespace reinf::grid
