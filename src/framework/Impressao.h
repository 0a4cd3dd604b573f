// Printing a laid-out report on a printer: the print dialog is a seam (tests print to a file),
// and a printer that cannot print gives a Portuguese message.
#pragma once

#include <functional>

class QPrinter;
class QWidget;

namespace reinf::report {
class Paginador;
}

namespace reinf::framework {

// Shows the print dialog for `impressora`; true when the user confirmed.
using DialogoImpressao = std::function<bool(QPrinter &impressora, QWidget *pai)>;
// Installs `novo` and returns the previous one; an empty one restores Qt's print dialog.
DialogoImpressao instalaDialogoImpressao(DialogoImpressao novo);

// Asks for the printer and prints every page; false when the user cancelled. A printer that
// fails raises reinf::Error.
bool imprimeRelatorio(report::Paginador &paginador, QWidget *pai);

} // namespace reinf::framework
