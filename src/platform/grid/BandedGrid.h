// The banded grid: a virtual view over a DataSet (no widget per cell) with band captions over
// groups of columns, grouping with every group expanded, a footer strip of summaries, cell
// editors as delegates, and the title click handed to the form.
#pragma once

#include "platform/grid/GridColumns.h"

#include <QHeaderView>
#include <QTreeView>
#include <QWidget>
#include <vector>

namespace reinf::grid {

class DataSetModel;
class GroupModel;
class GridFooter;

// The column header with an optional band row above the column captions.
class BandHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit BandHeader(QWidget *parent = nullptr);
    void setBands(std::vector<GridBand> bands, std::vector<int> bandOfColumn);
    void setBandsVisible(bool visible);
    bool bandsVisible() const { return m_showBands && !m_bands.empty(); }
    const std::vector<GridBand> &bands() const { return m_bands; }
    int bandOf(int column) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int bandHeight() const;
    void paintCell(QPainter *p, const QRect &r, const QString &text, Qt::Alignment align) const;

    std::vector<GridBand> m_bands;
    std::vector<int> m_bandOf;
    bool m_showBands = true;
};

// The tree view the grid paints through; a data grid for the forms' Enter and Tab rules.
class GridView : public QTreeView {
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);
    // The selected column one to the right, from the last back to the first (same row).
    void moveToNextColumn();
    int currentColumn() const { return currentIndex().column(); }
    bool isEditing() const { return state() == EditingState; }
    void setEnterMovesToNextCell(bool on) { m_enterNext = on; }
    void setTabMovesBetweenCells(bool on) { m_tabCells = on; }
    // What an empty grid shows in its data area (the grid library's translatable text).
    QString noDataText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void scrollContentsBy(int dx, int dy) override;

signals:
    void scrolledHorizontally();

private:
    bool m_enterNext = false;
    bool m_tabCells = false;
};

class BandedGrid : public QWidget {
    Q_OBJECT
public:
    // The grid reads `dataSet` in place; the columns and bands are its declaration. Empty
    // columns: every visible field.
    BandedGrid(data::DataSet *dataSet, std::vector<GridColumn> columns, std::vector<GridBand> bands = {},
               QWidget *parent = nullptr);
    ~BandedGrid() override;

    GridView *view() const { return m_view; }
    BandHeader *header() const { return m_header; }
    DataSetModel *model() const { return m_model; }
    GroupModel *groupModel() const { return m_groups; }
    data::DataSet *dataSet() const;

    // Grouping by a column (-1: none); every group is expanded, also after each regrouping.
    void setGroupColumn(int column);
    int groupColumn() const;
    void setFooterVisible(bool visible);
    bool footerVisible() const;
    void setBandsVisible(bool visible) { m_header->setBandsVisible(visible); }
    int columnIndex(const QString &nameOrField) const;

    // The sort indicator the form sets after re-querying (title click); -1 column: none.
    void setSortIndicator(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    bool isSortedAscending(int column) const { return m_sortColumn == column && m_sortOrder == Qt::AscendingOrder; }

    // The text the footer shows under a column (empty without a summary).
    QString footerText(int column) const;

signals:
    // A column title was clicked: the form re-queries (Clausula ORDER BY) and sets the indicator.
    void titleClicked(int column);
    // An ellipsis button of a cell (source row, column).
    void buttonClicked(int row, int column);
    void doubleClicked(int row);

private:
    void syncCurrentFromDataSet(int row);
    void syncDataSetFromView(const QModelIndex &current);
    void expandGroups();

    DataSetModel *m_model;
    GroupModel *m_groups;
    GridView *m_view;
    BandHeader *m_header;
    GridFooter *m_footer;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_syncing = false;
};

} // namespace reinf::grid
