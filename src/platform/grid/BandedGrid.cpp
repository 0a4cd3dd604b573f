// The banded grid view, its band header and its footer strip.
#include "platform/grid/BandedGrid.h"

#include "platform/core/Guard.h"
#include "platform/data/DataSet.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GridDelegate.h"
#include "platform/grid/GroupModel.h"
#include "platform/i18n/GridTexts.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace reinf::grid {

namespace {

// Fills a header rectangle with a vertical gradient between two named colours and draws its right
// and bottom separator lines. It then writes the text 4 pixels in from each side, elided at the
// right so a long caption ends in an ellipsis instead of running into the next cell. Both column
// captions and band captions are painted here, so the two header rows look alike.
void paintHeaderCell(QPainter *p, const QRect &r, const QString &text, Qt::Alignment align, const QFont &font)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, namedColor(NamedColor::HeaderTop));
    g.setColorAt(1, namedColor(NamedColor::HeaderBottom));
    p->fillRect(r, g);
    p->setPen(namedColor(NamedColor::HeaderLine));
    p->drawLine(r.topRight(), r.bottomRight());
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->setPen(Qt::black);
    p->setFont(font);
    const QRect tr = r.adjusted(4, 0, -4, 0);
    p->drawText(tr, int(align) | Qt::TextSingleLine, QFontMetrics(font).elidedText(text, Qt::ElideRight, tr.width()));
}

} // namespace

// --- footer ------------------------------------------------------------------------------------

class GridFooter : public QWidget {
public:
    // The footer is a child of the grid, not of the view, so the grid's layout places it under the
    // view. It takes its column positions from the grid's header each time it paints.
    GridFooter(BandedGrid *grid) : QWidget(grid), m_grid(grid) {}
    // One text line plus 8 pixels, the same height as a caption row in the header.
    QSize sizeHint() const override { return {100, fontMetrics().height() + 8}; }
    // Only marks the texts stale. The summaries are rebuilt on the next paint or text() call, so a
    // burst of model signals costs one pass over the rows.
    void invalidate()
    {
        m_dirty = true;
        update();
    }
    // Refreshes first, so callers get current summaries even while the footer is hidden and never
    // painted. An out-of-range column gives an empty string.
    QString text(int column)
    {
        refresh();
        return column >= 0 && column < int(m_texts.size()) ? m_texts[static_cast<size_t>(column)] : QString();
    }

protected:
    // Each visible column with a non-empty summary gets a white boxed cell under its header
    // section. Header positions are relative to the view's viewport, so the viewport's and the
    // view's offsets inside the grid are added to line the cells up. sectionViewportPosition
    // already follows horizontal scrolling, so scrolling and resizing need only a repaint.
    void paintEvent(QPaintEvent *) override
    {
        refresh();
        QPainter p(this);
        p.fillRect(rect(), namedColor(NamedColor::FooterBack));
        p.setPen(namedColor(NamedColor::HeaderLine));
        p.drawLine(rect().topLeft(), rect().topRight());
        const QHeaderView *h = m_grid->header();
        const int x0 = m_grid->view()->viewport()->x() + m_grid->view()->x();
        for (int c = 0; c < int(m_texts.size()); ++c) {
            if (h->isSectionHidden(c) || m_texts[static_cast<size_t>(c)].isEmpty())
                continue;
            const QRect cell(x0 + h->sectionViewportPosition(c) + 1, 2, h->sectionSize(c) - 2, height() - 4);
            p.fillRect(cell, Qt::white);
            p.setPen(namedColor(NamedColor::HeaderLine));
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            p.setPen(Qt::black);
            // Right-aligned for numeric kinds, like the cells above. The text is elided at the
            // left, so a long number keeps its last digits.
            const Qt::Alignment align = format::alignsRight(m_grid->model()->kind(c)) ? Qt::AlignRight : Qt::AlignLeft;
            const QRect tr = cell.adjusted(3, 0, -3, 0);
            p.drawText(tr, int(align | Qt::AlignVCenter),
                       fontMetrics().elidedText(m_texts[static_cast<size_t>(c)], Qt::ElideLeft, tr.width()));
        }
    }

private:
    // Rebuilds one text per model column from summaryText. The vector is resized to the current
    // column count, so a reset that changes the columns is followed.
    void refresh()
    {
        if (!m_dirty)
            return;
        m_dirty = false;
        const DataSetModel *m = m_grid->model();
        m_texts.assign(static_cast<size_t>(m->columnCount()), QString());
        for (int c = 0; c < m->columnCount(); ++c)
            m_texts[static_cast<size_t>(c)] = m->summaryText(c);
    }

    BandedGrid *m_grid;
    std::vector<QString> m_texts;
    bool m_dirty = true;
};

// --- band header -------------------------------------------------------------------------------

BandHeader::BandHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // Clicks must reach sectionClicked for the grid's titleClicked signal. Sections cannot be
    // moved, so visual order stays the declared order that the band runs in paintEvent rely on.
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStretchLastSection(false);
    setSectionsMovable(false);
}

// Takes the bands and, for each column, its band index. Geometry is updated because the header's
// height depends on whether a band row is shown.
void BandHeader::setBands(std::vector<GridBand> bands, std::vector<int> bandOfColumn)
{
    m_bands = std::move(bands);
    m_bandOf = std::move(bandOfColumn);
    updateGeometry();
    viewport()->update();
}

void BandHeader::setBandsVisible(bool visible)
{
    m_showBands = visible;
    updateGeometry();
    viewport()->update();
}

// Columns outside the list count as having no band (-1).
int BandHeader::bandOf(int column) const
{
    return column >= 0 && column < int(m_bandOf.size()) ? m_bandOf[static_cast<size_t>(column)] : -1;
}

// Zero when bands are switched off or none are declared, so the header shrinks to the caption row
// alone.
int BandHeader::bandHeight() const
{
    return bandsVisible() ? fontMetrics().height() + 8 : 0;
}

QSize BandHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setHeight(fontMetrics().height() + 8 + bandHeight());
    return s;
}

// The section is drawn below the band row: the rect loses bandHeight at the top, and paintEvent
// fills that strip later. Alignment comes from the model's TextAlignmentRole, falling back to left
// and vertically centred.
void BandHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    const QRect r = rect.adjusted(0, bandHeight(), 0, 0);
    const QVariant align = model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole) : QVariant();
    const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    paintHeaderCell(painter, r, text, align.isValid() ? align.value<Qt::Alignment>() : Qt::AlignLeft | Qt::AlignVCenter,
                    font());
    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
        // A small triangle at the right edge: up when ascending.
        const int s = 4;
        // With s = 4 the triangle is 8 pixels wide and 4 tall, centred 8 pixels in from the
        // section's right edge.
        const QPoint c(r.right() - 8, r.center().y());
        QPolygon tri;
        if (sortIndicatorOrder() == Qt::AscendingOrder)
            tri << QPoint(c.x() - s, c.y() + s / 2) << QPoint(c.x() + s, c.y() + s / 2) << QPoint(c.x(), c.y() - s / 2);
        else
            tri << QPoint(c.x() - s, c.y() - s / 2) << QPoint(c.x() + s, c.y() - s / 2) << QPoint(c.x(), c.y() + s / 2);
        painter->setBrush(namedColor(NamedColor::HeaderLine).darker(150));
        painter->setPen(Qt::NoPen);
        painter->drawPolygon(tri);
    }
    // Restoring drops the brush and pen changes so they do not leak into the next section.
    painter->restore();
}

// The base class paints the sections first. The band row is then painted over the strip that
// paintSection left at the top.
void BandHeader::paintEvent(QPaintEvent *event)
{
    QHeaderView::paintEvent(event);
    if (!bandsVisible() || !model())
        return;
    QPainter p(viewport());
    const int h = bandHeight();
    // One cell per run of adjacent visible columns of the same band.
    int runStart = -1;
    // -2 is a band index no column has, so the first visible column always opens a run.
    int runBand = -2;
    int runEnd = -1;
    auto flush = [&] {
        if (runStart < 0)
            return;
        const QString caption = runBand >= 0 && runBand < int(m_bands.size()) ? m_bands[static_cast<size_t>(runBand)].caption : QString();
        paintHeaderCell(&p, QRect(runStart, 0, runEnd - runStart, h), caption, Qt::AlignCenter, font());
    };
    for (int v = 0; v < count(); ++v) {
        const int logical = logicalIndex(v);
        if (isSectionHidden(logical))
            continue;
        const int x = sectionViewportPosition(logical);
        const int b = bandOf(logical);
        // A column with no band (-1) always starts its own run, even next to another band-less
        // column. For example, bands [0, 0, -1, -1, 1] give the runs {0, 1}, {2}, {3}, {4}.
        if (b != runBand || b < 0) {
            flush();
            runStart = x;
            runBand = b;
        }
        // The run ends at the right edge of the latest column. Hidden columns are skipped without
        // closing the run, so a band spanning a hidden column is still one cell.
        runEnd = x + sectionSize(logical);
    }
    flush();
}

// --- view --------------------------------------------------------------------------------------

GridView::GridView(QWidget *parent) : QTreeView(parent)
{
    setUniformRowHeights(true);
    setAllColumnsShowFocus(false);
    // Whole rows, one at a time, matching the data set's single current record.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    // Tab is left to keyPressEvent, which decides whether it moves between cells or leaves the
    // grid.
    setTabKeyNavigation(false);
    // A double-click goes to the grid's doubleClicked signal instead of folding a group.
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    // No tree decoration or indent until setGroupColumn turns grouping on.
    setRootIsDecorated(false);
    setIndentation(0);
}

// Steps right from the current column, wrapping from the last column to column 0 and skipping
// hidden ones. For example, with 4 columns, current column 3 and column 0 hidden, the cursor lands
// on column 1. The loop runs at most n steps.
void GridView::moveToNextColumn()
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || !model())
        return;
    const int n = model()->columnCount(cur.parent());
    int col = cur.column();
    for (int i = 0; i < n; ++i) {
        col = (col + 1) % n;
        if (!isColumnHidden(col))
            break;
    }
    setCurrentIndex(cur.siblingAtColumn(col));
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    // Enter moves only when setEnterMovesToNextCell is on, and Tab only when
    // setTabMovesBetweenCells is on. Backtab moves backwards.
    if ((enter && m_enterNext) || (tab && m_tabCells)) {
        const QModelIndex cur = currentIndex();
        if (cur.isValid()) {
            // The next cell of the row, then the first cell of the row below (backwards likewise);
            // the tree view's own MoveNext goes down a row.
            const bool back = event->key() == Qt::Key_Backtab;
            const int n = model()->columnCount(cur.parent());
            // Hidden columns are stepped over in the direction of travel.
            int col = cur.column() + (back ? -1 : 1);
            while (col >= 0 && col < n && isColumnHidden(col))
                col += back ? -1 : 1;
            QModelIndex next;
            if (col >= 0 && col < n) {
                next = cur.siblingAtColumn(col);
            } else {
                // Past the row's end, the row below is taken (the row above for Backtab), landing
                // on its first column (last for Backtab). When no such row exists, moveCursor
                // returns the current index and the cursor stays put.
                next = moveCursor(back ? MoveUp : MoveDown, Qt::NoModifier);
                if (next.isValid() && next != cur)
                    next = next.siblingAtColumn(back ? n - 1 : 0);
            }
            if (next.isValid())
                setCurrentIndex(next);
            event->accept();
            return;
        }
    }
    // A Tab not used as a cell move is ignored, so it goes to the parent widgets instead of the
    // tree view's own handling.
    if (tab) {
        event->ignore();
        return;
    }
    QTreeView::keyPressEvent(event);
}

QString GridView::noDataText() const
{
    return i18n::gridText(i18n::GridText::NoData);
}

// After the normal paint, an empty or model-less view shows the no-data text in the disabled text
// colour. It is centred in a strip two lines high at the top of the viewport.
void GridView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    if (model() && model()->rowCount() > 0)
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const QRect area = viewport()->rect().adjusted(4, 4, -4, -4);
    p.drawText(QRect(area.left(), area.top(), area.width(), fontMetrics().height() * 2),
               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, noDataText());
}

// Every row gets a light grey bottom line. Ordinary rows also get a vertical line at each visible
// column's right edge; group rows, which span all columns, do not.
void GridView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTreeView::drawRow(painter, option, index);
    painter->save();
    painter->setPen(QColor(226, 226, 226));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    if (!index.data(GroupModel::IsGroupRole).toBool()) {
        const QHeaderView *h = header();
        for (int c = 0; c < h->count(); ++c) {
            if (h->isSectionHidden(c))
                continue;
            const int x = h->sectionViewportPosition(c) + h->sectionSize(c) - 1;
            painter->drawLine(x, option.rect.top(), x, option.rect.bottom());
        }
    }
    painter->restore();
}

// Only horizontal scrolling is signalled, because footer cells follow column positions but not
// rows.
void GridView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    if (dx != 0)
        emit scrolledHorizontally();
}

// --- grid --------------------------------------------------------------------------------------

BandedGrid::BandedGrid(data::DataSet *dataSet, std::vector<GridColumn> columns, std::vector<GridBand> bands,
                       QWidget *parent)
    : QWidget(parent)
{
    // Band indices are collected before the columns are moved into the model.
    std::vector<int> bandOf;
    for (const GridColumn &c : columns)
        bandOf.push_back(c.band);
    // The chain is data set, then DataSetModel, then GroupModel, and the view shows the
    // GroupModel. View indices must go through m_groups->sourceRow to reach data set rows.
    m_model = new DataSetModel(dataSet, std::move(columns), this);
    m_groups = new GroupModel(m_model, this);
    m_view = new GridView(this);
    m_view->setObjectName(QStringLiteral("GridView"));
    m_header = new BandHeader(m_view);
    m_view->setHeader(m_header);
    m_view->setModel(m_groups);
    m_view->setItemDelegate(new GridDelegate(this));
    m_header->setSectionsClickable(true); // the tree view sets it off with its model
    m_header->setBands(std::move(bands), std::move(bandOf));
    m_footer = new GridFooter(this);
    m_footer->setObjectName(QStringLiteral("GridFooter"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_footer);

    // The footer starts visible only when at least one column declares a summary.
    bool anySummary = false;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        m_view->setColumnWidth(c, m_model->column(c).width);
        anySummary = anySummary || m_model->column(c).summary != Summary::None;
    }
    m_footer->setVisible(anySummary);

    // Row and value changes make the summaries stale. Resizing and horizontal scrolling only move
    // them, so those just repaint.
    auto footerDirty = [this] { m_footer->invalidate(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, footerDirty);
    connect(m_model, &QAbstractItemModel::dataChanged, this, footerDirty);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, footerDirty);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, footerDirty);
    connect(m_header, &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
    connect(m_view, &GridView::scrolledHorizontally, m_footer, qOverload<>(&QWidget::update));
    connect(m_groups, &GroupModel::regrouped, this, &BandedGrid::expandGroups);
    connect(m_groups, &QAbstractItemModel::modelReset, this, [this] {
        // A reset forgets the sections' sizes: the declared widths again.
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_view->setColumnWidth(c, m_model->column(c).width);
        if (m_model->dataSet()->currentRow() >= 0)
            syncCurrentFromDataSet(m_model->dataSet()->currentRow());
    });
    // Two-way cursor sync: the data set's current row moves the view, and the view's current index
    // moves the data set. m_syncing stops the echo.
    connect(m_model, &DataSetModel::currentRowChanged, this, &BandedGrid::syncCurrentFromDataSet);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { syncDataSetFromView(current); });
    connect(m_header, &QHeaderView::sectionClicked, this, &BandedGrid::titleClicked);
    // Reports the data set row. Rows without a source row (sourceRow < 0) are ignored.
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        const int row = m_groups->sourceRow(index);
        if (row >= 0)
            emit doubleClicked(row);
    });
}

BandedGrid::~BandedGrid()
{
    // The view and its delegate outlive this object's own part (Qt deletes children later): close
    // any editor and drop the delegate, which would otherwise ask a grid that is gone.
    m_view->setItemDelegate(nullptr);
    m_view->setModel(nullptr);
}

data::DataSet *BandedGrid::dataSet() const
{
    return m_model->dataSet();
}

// The tree decoration and a 14-pixel indent follow the column the group model reports after the
// call, and -1 removes both.
void BandedGrid::setGroupColumn(int column)
{
    m_groups->setGroupColumn(column);
    const bool grouped = m_groups->groupColumn() >= 0;
    m_view->setRootIsDecorated(grouped);
    m_view->setIndentation(grouped ? 14 : 0);
    expandGroups();
}

int BandedGrid::groupColumn() const
{
    return m_groups->groupColumn();
}

// Top-level rows 0 to groupCount-1 are spanned across all columns so each group caption uses the
// full width. Then every group is expanded.
void BandedGrid::expandGroups()
{
    for (int g = 0; g < m_groups->groupCount(); ++g)
        m_view->setFirstColumnSpanned(g, QModelIndex(), true);
    if (m_groups->groupCount() > 0)
        m_view->expandAll();
}

void BandedGrid::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
}

bool BandedGrid::footerVisible() const
{
    // isHidden reflects the footer's own setting even while the grid itself is not shown.
    return !m_footer->isHidden();
}

// Matches the column name or field name, ignoring case. The first match wins, and -1 means no
// match.
int BandedGrid::columnIndex(const QString &nameOrField) const
{
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn &col = m_model->column(c);
        if (col.name.compare(nameOrField, Qt::CaseInsensitive) == 0 || col.field.compare(nameOrField, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

// Only records and shows the indicator; the sorting itself comes from the form's re-query. A
// column of -1 hides it.
void BandedGrid::setSortIndicator(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    m_header->setSortIndicatorShown(column >= 0);
    m_header->setSortIndicator(column, order);
}

QString BandedGrid::footerText(int column) const
{
    return m_footer->text(column);
}

// The guard matters because setCurrentIndex fires currentChanged, which would call
// syncDataSetFromView and move the data set again. The current column is kept, or column 0 when
// nothing is current.
void BandedGrid::syncCurrentFromDataSet(int row)
{
    if (m_syncing)
        return;
    m_syncing = true;
    const QModelIndex cur = m_view->currentIndex();
    const int col = cur.isValid() ? cur.column() : 0;
    const QModelIndex target = m_groups->indexOfSourceRow(row, col);
    if (target.isValid() && target != cur)
        m_view->setCurrentIndex(target);
    m_syncing = false;
}

// Group rows map to -1 and are ignored, and so is a row that is already current. setRecNo counts
// from 1, so view row 4 becomes setRecNo(5).
void BandedGrid::syncDataSetFromView(const QModelIndex &current)
{
    if (m_syncing)
        return;
    const int row = m_groups->sourceRow(current);
    data::DataSet *ds = m_model->dataSet();
    if (row < 0 || !ds->isActive() || ds->currentRow() == row)
        return;
    m_syncing = true;
    // Leaving a row posts its pending edit; a refused post keeps the cursor where it was.
    if (!runGuarded([&] { ds->setRecNo(row + 1); })) {
        const QModelIndex back = m_groups->indexOfSourceRow(ds->currentRow(), current.column());
        if (back.isValid())
            m_view->setCurrentIndex(back);
    }
    m_syncing = false;
}

} // namespace reinf::grid
