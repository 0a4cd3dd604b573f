// Cell painting and editors of the banded grid.
#include "platform/grid/GridDelegate.h"

#include "platform/core/Guard.h"
#include "platform/data/DataSet.h"
#include "platform/grid/BandedGrid.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GroupModel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>

namespace reinf::grid {

namespace {

// Returns null for an invalid index or a column past the model's count, and callers then fall back
// to default handling. The view's GroupModel reports the source's column count, so a view column
// number is also a DataSetModel column number.
const GridColumn *columnOf(const BandedGrid *grid, const QModelIndex &index)
{
    if (!index.isValid() || index.column() >= grid->model()->columnCount())
        return nullptr;
    return &grid->model()->column(index.column());
}

} // namespace

GridDelegate::GridDelegate(BandedGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

QRect GridDelegate::buttonRect(const QRect &cell)
{
    // The button is the cell's height wide, capped at 20, and inset one pixel. For a 22-pixel cell
    // spanning x 100..199: w=20, so the rect starts at x 180 and is 19 wide and 20 tall.
    const int w = std::min(cell.height(), 20);
    return QRect(cell.right() - w + 1, cell.top() + 1, w - 1, cell.height() - 2);
}

QString GridDelegate::qtInputMask(const QString &classic)
{
    // Only the mask part before the first ';' is converted. The second section is dropped, and the
    // third section's first character becomes Qt's blank character. For example,
    // "99.999.999/9999-99;0;_" becomes "00.000.000/0000-00;_".
    QString mask = classic.section(u';', 0, 0);
    for (QChar &c : mask) {
        if (c == u'0')
            c = u'9';
        else if (c == u'9')
            c = u'0';
    }
    const QString blank = classic.section(u';', 2, 2);
    return blank.isEmpty() ? mask : mask + u';' + blank.at(0);
}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Group rows get a bold caption on the group colour. GroupModel returns their text only in
    // column 0, so the other columns of a group row show only the fill.
    if (index.data(GroupModel::IsGroupRole).toBool()) {
        painter->save();
        painter->fillRect(option.rect, namedColor(NamedColor::GroupRow));
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(option.rect.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
        painter->restore();
        return;
    }
    const GridColumn *c = columnOf(m_grid, index);
    QStyleOptionViewItem opt = option;
    // Fills opt.text and the state flags from the model. The text drawn below comes from here.
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    const bool editable = c && !c->readOnly;
    // Selection takes precedence over the editable and read-only fills.
    painter->fillRect(opt.rect, selected ? namedColor(NamedColor::Selection)
                                         : namedColor(editable ? NamedColor::EditableCell : NamedColor::ReadOnlyCell));
    QRect textRect = opt.rect.adjusted(3, 0, -3, 0);
    if (c && c->editor == CellEditor::Button) {
        const QRect b = buttonRect(opt.rect);
        // The text ends 2 pixels left of the button, so elided text never runs under it.
        textRect.setRight(b.left() - 2);
        QStyleOptionButton button;
        button.rect = b;
        button.text = QStringLiteral("…");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    }
    painter->save();
    painter->setPen(selected ? namedColor(NamedColor::SelectionText) : opt.palette.color(QPalette::Text));
    const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    painter->drawText(textRect, int(align) | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, textRect.width()));
    if (opt.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(namedColor(NamedColor::HeaderLine), 1, Qt::DotLine));
        painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is forced, to the font height plus 6. The width comes from the base class.
    s.setHeight(option.fontMetrics.height() + 6);
    return s;
}

bool GridDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    const GridColumn *c = columnOf(m_grid, index);
    // A release inside the ellipsis is consumed here, so it never starts an editor. A release
    // elsewhere in the cell takes the normal path.
    if (c && c->editor == CellEditor::Button && event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        if (buttonRect(option.rect).contains(me->position().toPoint())) {
            // Group rows map to -1. A click on their button is still swallowed but emits nothing.
            const int row = m_grid->groupModel()->sourceRow(index);
            if (row >= 0)
                emit m_grid->buttonClicked(row, index.column());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const GridColumn *c = columnOf(m_grid, index);
    if (!c)
        return nullptr;
    // Memo, Lookup and Date get their own editors. Text, and Button on an editable column, fall
    // through to the line edit after the switch.
    switch (c->editor) {
    case CellEditor::Memo: {
        // The pop-up: a larger text box over the cell, read-only on read-only columns.
        auto *memo = new QPlainTextEdit(parent);
        memo->setObjectName(QStringLiteral("MemoPopup"));
        memo->setReadOnly(c->readOnly);
        memo->setFrameShape(QFrame::Box);
        return memo;
    }
    case CellEditor::Lookup: {
        auto *combo = new QComboBox(parent);
        data::DataSet *list = c->lookup.list;
        if (list && list->isActive()) {
            const int k = list->fieldIndex(c->lookup.keyField);
            const int t = list->fieldIndex(c->lookup.listField);
            // Both field indexes must resolve, or the combo stays empty. Each item shows the
            // list's display text and carries the key value as data, which setEditorData matches
            // with findData and setModelData reads back with currentData.
            for (int r = 0; k >= 0 && t >= 0 && r < list->recordCount(); ++r)
                combo->addItem(list->displayText(r, t), list->value(r, k));
        }
        return combo;
    }
    case CellEditor::Date: {
        auto *date = new QDateEdit(parent);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        return date;
    }
    case CellEditor::Button:
        // A read-only Button column gets no editor, so only its button reacts.
        if (c->readOnly)
            return nullptr;
        break;
    case CellEditor::Text:
        break;
    }
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    // A column without a field has a negative index and gets no mask.
    const int f = m_grid->model()->fieldIndex(index.column());
    if (f >= 0) {
        const QString mask = m_grid->dataSet()->field(f).editMask();
        if (!mask.isEmpty())
            edit->setInputMask(qtInputMask(mask));
    }
    Q_UNUSED(option);
    return edit;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // Editors start from the raw value, not from the formatted display text.
    const QVariant value = index.data(DataSetModel::ValueRole);
    if (auto *memo = qobject_cast<QPlainTextEdit *>(editor))
        memo->setPlainText(format::plainText(value));
    else if (auto *combo = qobject_cast<QComboBox *>(editor))
        combo->setCurrentIndex(combo->findData(value));
    else if (auto *date = qobject_cast<QDateEdit *>(editor))
        date->setDate(value.isNull() ? QDate::currentDate() : format::toDateTime(value).date());
    else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        // Numbers are edited in the displayed form without grouping.
        const auto kind = format::ColumnKind(index.data(DataSetModel::KindRole).toInt());
        // Money uses the fixed mask "0.00" and other numeric kinds an empty mask. Non-numeric
        // values are shown as plain text.
        edit->setText(format::isNumeric(kind) ? format::displayText(value, kind == format::ColumnKind::Money
                                                                               ? QStringLiteral("0.00")
                                                                               : QString())
                                              : format::plainText(value));
    }
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QVariant value;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
        // A read-only memo pop-up writes nothing back.
        if (memo->isReadOnly())
            return;
        value = memo->toPlainText();
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        value = combo->currentData();
    } else if (auto *date = qobject_cast<QDateEdit *>(editor)) {
        value = date->date();
    } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        const QString text = edit->text().trimmed();
        const auto kind = format::ColumnKind(index.data(DataSetModel::KindRole).toInt());
        // Blank or all-space text stores a null value, which clears the field.
        if (text.isEmpty())
            value = QVariant();
        else if (kind == format::ColumnKind::Money) {
            const auto m = Money::parse(text);
            if (!m)
                return; // not a number: the old value stays
            value = m->toDecimalString();
        } else if (format::isNumeric(kind)) {
            bool ok = false;
            // The point is removed as a thousands separator and the comma becomes the decimal
            // point. For example, "1.234,5" becomes "1234,5", then "1234.5", then 1234.5. Text
            // that still fails to parse leaves the old value.
            const double d = QString(text).replace(u'.', QString()).replace(u',', u'.').toDouble(&ok);
            if (!ok)
                return;
            value = d;
        } else {
            // Only the emptiness test uses the trimmed text. The stored text keeps its surrounding
            // spaces.
            value = edit->text();
        }
    }
    // Posting may fail a validation: the guard shows it, the grid keeps running.
    runGuarded([&] { model->setData(index, value); });
}

void GridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const GridColumn *c = columnOf(m_grid, index);
    // The memo pop-up is sized by the column's popupSize rather than the cell's size. It opens at
    // the cell's top-left and is shifted left or up to stay inside the parent. For example, a
    // 450-wide pop-up at x 200 in an area whose right edge is 599 ends up spanning 150..599. If
    // the pop-up is wider than the area, its right edge goes to its own width, which keeps the
    // left edge from going negative.
    if (c && c->editor == CellEditor::Memo) {
        QRect r(option.rect.topLeft(), c->popupSize);
        const QRect area = editor->parentWidget()->rect();
        if (r.right() > area.right())
            r.moveRight(std::max(area.right(), r.width()));
        if (r.bottom() > area.bottom())
            r.moveBottom(std::max(area.bottom(), r.height()));
        editor->setGeometry(r);
        // Raises the pop-up above the sibling widgets it overlaps beyond its cell.
        editor->raise();
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

} // namespace reinf::grid
