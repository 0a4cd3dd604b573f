// The named colours of grids and forms.
#include "platform/grid/GridColumns.h"

namespace reinf::grid {

// Maps each NamedColor to a fixed RGB colour. The switch has a case for every enumerator, so the
// empty, invalid QColor at the end is reached only by a value outside the enum, such as one cast
// from an int.
QColor namedColor(NamedColor color)
{
    switch (color) {
    // Light yellow. GridDelegate::paint fills cells of columns that are not read-only with it.
    case NamedColor::EditableCell: return QColor(255, 255, 128);
    case NamedColor::ReadOnlyCell: return QColor(255, 255, 255);
    case NamedColor::GroupRow: return QColor(221, 231, 246);
    case NamedColor::HeaderTop: return QColor(250, 251, 254);
    case NamedColor::HeaderBottom: return QColor(214, 226, 245);
    case NamedColor::HeaderLine: return QColor(154, 176, 214);
    case NamedColor::FooterBack: return QColor(236, 241, 250);
    case NamedColor::Selection: return QColor(189, 208, 240);
    case NamedColor::SelectionText: return QColor(0, 0, 0);
    case NamedColor::ToolbarCaption: return QColor(0, 0, 128);
    case NamedColor::StateRed: return QColor(Qt::red);
    case NamedColor::StateOrange: return QColor(255, 128, 0);
    case NamedColor::StateGreen: return QColor(0, 128, 0);
    }
    return {};
}

} // namespace reinf::grid
