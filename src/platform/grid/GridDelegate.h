// The grid's cell painter and editors: editable cells on the editable colour, group rows, the
// ellipsis button, and the memo pop-up, lookup, date and masked text editors.
#pragma once

#include <QStyledItemDelegate>

namespace reinf::grid {

class BandedGrid;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(BandedGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the ellipsis button of a cell sits.
    static QRect buttonRect(const QRect &cell);
    // A classic edit mask ("99.999.999/9999-99;0;_": 0 digit required, 9 optional) in Qt's
    // notation (9 required, 0 optional).
    static QString qtInputMask(const QString &classic);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    BandedGrid *m_grid;
};

} // namespace reinf::grid
