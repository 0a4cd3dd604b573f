// The print dialog seam and printing through QPrinter.
#include "framework/Impressao.h"

#include "platform/core/Error.h"
#include "platform/report/Paginador.h"

#include <QPrintDialog>
#include <QPrinter>

namespace reinf::framework {

namespace {

DialogoImpressao &dialogo()
{
    // This is a function-local static built on first use. It starts empty, so Qt's dialog is used
    // until one is installed.
    static DialogoImpressao d;
    return d;
}

bool dialogoQt(QPrinter &impressora, QWidget *pai)
{
    QPrintDialog caixa(&impressora, pai);
    return caixa.exec() == QDialog::Accepted;
}

} // namespace

DialogoImpressao instalaDialogoImpressao(DialogoImpressao novo)
{
    // The previous dialog is handed back so that a test can reinstall it afterwards.
    DialogoImpressao anterior = std::move(dialogo());
    dialogo() = std::move(novo);
    return anterior;
}

bool imprimeRelatorio(report::Paginador &paginador, QWidget *pai)
{
    const report::Definicao &d = paginador.definicao();
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setFullPage(true); // the report keeps its own margins
    // Paper size and orientation come from the report definition. The margins are zero because the
    // report keeps its own.
    impressora.setPageLayout(QPageLayout(QPageSize(d.papel), d.orientacao, QMarginsF(0, 0, 0, 0)));
    impressora.setDocName(d.titulo);
    const bool confirmou = dialogo() ? dialogo()(impressora, pai) : dialogoQt(impressora, pai);
    if (!confirmou)
        return false;
    // When printing to a file, the file name goes in the message; otherwise the printer's name
    // does.
    const QString destino = impressora.outputFileName().isEmpty() ? impressora.printerName() : impressora.outputFileName();
    const auto falha = [&](const QString &detalhe) {
        return Error(QStringLiteral("Não foi possível imprimir o relatório em \"%1\". Verifique a impressora e "
                                    "tente novamente.")
                         .arg(destino),
                     detalhe);
    };
    try {
        paginador.imprime(impressora);
    } catch (const Error &e) {
        // The paginator's own message becomes the detail under the Portuguese message.
        throw falha(e.message());
    }
    // A failure that shows only in the printer's state, not as an exception, is caught here after
    // printing.
    if (impressora.printerState() == QPrinter::Error)
        throw falha(QStringLiteral("QPrinter::Error"));
    return true;
}

} // namespace reinf::framework
