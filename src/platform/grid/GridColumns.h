// A grid declared as data: its bands and columns (caption, field, width, editor, display format,
// footer summary), as the screens list them.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <Qt>
#include <vector>

namespace reinf::data {
class DataSet;
}

namespace reinf::grid {

enum class CellEditor {
    Text,   // plain text (with the field's edit mask when it has one)
    Memo,   // shows the first line; opens a pop-up with the whole text (read-only on read-only columns)
    Button, // text with an ellipsis button; the button is handed to the form (BandedGrid::buttonClicked)
    Lookup, // shows the list's text for the key; edits with a drop-down of the list
    Date,   // date edit with a calendar
};

enum class Summary { None, Count, Sum, Min, Max, Average };

// A second data set whose rows give the texts of a lookup column.
struct LookupList {
    data::DataSet *list = nullptr;
    QString keyField;
    QString listField;
};

struct GridColumn {
    QString name;          // objectName of the column ("cxGridDBColumn3")
    QString field;         // data set field
    QString caption;
    int band = -1;         // index into the grid's bands; -1: no band
    int width = 80;
    bool readOnly = true;
    CellEditor editor = CellEditor::Text;
    QString displayFormat; // overrides the field's own
    Qt::Alignment headerAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    Summary summary = Summary::None;
    QString summaryFormat; // "Total:,0", "#,0.00"
    LookupList lookup;
    QSize popupSize{450, 140}; // memo pop-up
};

struct GridBand {
    QString caption;
};

// The colours the screens name, in one table.
enum class NamedColor {
    EditableCell,   // light yellow: cells the user edits in place
    ReadOnlyCell,
    GroupRow,
    HeaderTop, HeaderBottom, HeaderLine,
    FooterBack,
    Selection, SelectionText,
    ToolbarCaption, // bold navy captions of the toolbar buttons
    StateRed, StateOrange, StateGreen,
};
QColor namedColor(NamedColor color);

} // namespace reinf::grid
