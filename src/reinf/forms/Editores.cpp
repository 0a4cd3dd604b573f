// The default hooks: the windows themselves.
#include "reinf/forms/Editores.h"

#include "platform/core/Error.h"
#include "platform/ui/Interacao.h"
#include "reinf/forms/JanelasLancamentos.h"

#include <QPageLayout>
#include <QPdfWriter>
#include <QFileInfo>
#include <QTextDocument>

namespace reinf::forms {

namespace {

// Builds a fresh set of hooks that open the real windows; both the first call of editores() and
// each restauraEditores() start from it.
Editores padrao()
{
    Editores e;
    // The lambdas are needed because default arguments are not part of a function's type, so
    // abrirEditorR2050 with its four- and five-parameter signature cannot be stored directly in a
    // three-parameter std::function.
    e.abrirEditorR2050 = [](QWidget *pai, data::Database &db, qint64 id) { abrirEditorR2050(pai, db, id); };
    e.abrirEditorR2060 = [](QWidget *pai, data::Database &db, qint64 id) { abrirEditorR2060(pai, db, id); };
    e.alterarEditorR2050 = [](QWidget *pai, data::Database &db, qint64 id, qint64 chave) {
        abrirEditorR2050(pai, db, id, chave);
    };
    e.alterarEditorR2060 = [](QWidget *pai, data::Database &db, qint64 id, qint64 chave) {
        abrirEditorR2060(pai, db, id, chave);
    };
    // abrirRetornos already has exactly the hook's signature, so it is stored without a wrapper.
    e.mostrarRetornos = abrirRetornos;
    e.imprimirProtocolos = [](QWidget *pai, const Editores::CabecalhoProtocolos &c,
                              const std::vector<service::LinhaProtocolo> &linhas) {
        const QString arquivo = ui::interacao().arquivoParaSalvar(pai, QStringLiteral("Protocolo Envio"),
                                                                  QStringLiteral("Arquivo PDF (*.pdf)|*.PDF"),
                                                                  QStringLiteral("pdf"));
        // An empty name means the user cancelled the save dialog, so nothing is written and
        // nothing is opened.
        if (arquivo.isEmpty())
            return;
        // The emission time comes from the interaction layer rather than the clock directly, so a
        // test's replacement can fix it.
        protocolosEmPdf(arquivo, c, linhas, ui::interacao().agora());
        ui::interacao().abrirArquivo(arquivo);
    };
    return e;
}

} // namespace

Editores &editores()
{
    // Function-local static: created from padrao() on the first call, and every caller then gets a
    // reference to this same object.
    static Editores e = padrao();
    return e;
}

void restauraEditores()
{
    // Assigns over the existing object instead of replacing it, so references already taken from
    // editores() keep pointing at the live hooks.
    editores() = padrao();
}

void protocolosEmPdf(const QString &arquivo, const Editores::CabecalhoProtocolos &c,
                     const std::vector<service::LinhaProtocolo> &linhas, const QDateTime &emissao)
{
    // Every value from the header or the rows is HTML-escaped before going into the markup; only
    // the fixed labels and dates are inserted as they are.
    const auto h = [](const QString &s) { return s.toHtmlEscaped(); };
    QString html = QStringLiteral("<h2>Apuração Reinf - Protocolos de Autorização</h2><table cellspacing=\"2\">");
    const std::pair<const char *, QString> cab[] = {
        {"Empresa:", c.empresa}, {"Apuração:", c.apuracao}, {"Período:", c.periodo},
        {"Usuário Fechamento:", c.usuarioFechamento}, {"Data Fechamento:", c.dataFechamento},
        {"Data Transmissão:", c.dataTransmissao},
    };
    for (const auto &[rotulo, valor] : cab)
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(h(QString::fromUtf8(rotulo)), h(valor));
    html += QStringLiteral("</table><br/><table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\">"
                           "<tr><th>ID</th><th>Identificador</th><th>Número Protocolo</th><th>Data Transmissão</th>"
                           "<th>Usuário</th></tr>");
    // A group heading is written only when tipoEvento differs from the previous row's, so the
    // caller's order decides the grouping: rows "A", "A", "B", "A" give three headings.
    QString grupo;
    for (const service::LinhaProtocolo &l : linhas) {
        if (l.tipoEvento != grupo) {
            grupo = l.tipoEvento;
            html += QStringLiteral("<tr><td colspan=\"5\"><b>Evento: %1</b></td></tr>").arg(h(grupo));
        }
        // The single-argument arg fills %1 with the id, and the multi-argument arg that follows
        // then fills %2 to %5 in order.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(l.idEvento)
                    .arg(h(l.documento), h(l.numeroProtocolo),
                         l.dataTransmissao.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), h(l.usuarioTransmissao));
    }
    // The footer's user is taken from the first row; with no rows it stays blank.
    const QString usuario = linhas.empty() ? QString() : linhas.front().usuarioEmissao;
    html += QStringLiteral("</table><br/><p>KORVANTA Software &nbsp; Emissão: %1 &nbsp; Usuário: %2</p>")
                .arg(emissao.toString(QStringLiteral("dd/MM/yyyy H:mm")), h(usuario));
    QPdfWriter pdf(arquivo);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    pdf.setTitle(QStringLiteral("Apuração Reinf - Protocolos de Autorização"));
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&pdf);
    // Printing returns nothing to test, so whether a file now exists at that path is the only
    // failure check here, and a missing file becomes an Error.
    if (!QFileInfo(arquivo).isFile())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo \"%1\".").arg(arquivo));
}

} // namespace reinf::forms
