// The desktop seams.
#include "platform/ui/Interacao.h"

#include "platform/core/FontePastaTemporaria.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace reinf::ui {

namespace {

// The one installed seam for the process, kept in a function-local static so it exists on first
// use; interacao() fills it on demand.
std::unique_ptr<Interacao> &instalada()
{
    static std::unique_ptr<Interacao> atual;
    return atual;
}

// Hands the core's temporary folder to this seam, once, whoever asks first.
void ligaPastaTemporaria()
{
    // The static initialiser runs once, so the temporary-folder source is installed only by
    // whichever of interacao() or instalarInteracao() comes first. The lambda calls interacao()
    // each time it is invoked, so it always asks the seam installed at that moment.
    static const bool ligada = [] {
        FontePastaTemporaria::instalar([] { return interacao().pastaTemporaria(); });
        return true;
    }();
    (void)ligada;
}

int &idioma()
{
    // The active dialog language counts from 1 (1 pt, 2 es, 3 en), and readers subtract 1 to index
    // the caption tables; setIdiomaDialogos keeps it within 1..3.
    static int i = 1;
    return i;
}

// Captions of the standard buttons: Portuguese, Spanish, English.
struct TextoBotao {
    Botao botao;
    const char *textos[3];
};
// Each row pairs one button flag with its three captions, and textoBotao searches the rows in
// order.
constexpr TextoBotao kBotoes[] = {
    {btOk, {"OK", "Aceptar", "OK"}},
    {btSim, {"&Sim", "&Sí", "&Yes"}},
    {btNao, {"&Não", "&No", "&No"}},
    {btCancelar, {"Cancelar", "Cancelar", "Cancel"}},
};

// The rows follow the order of Icone (Informacao, Aviso, Erro, Pergunta) because tituloPadrao
// indexes by int(icone), and the columns follow the language order.
constexpr const char *kTitulos[][3] = {
    {"Informação", "Información", "Information"},
    {"Atenção", "Atención", "Warning"},
    {"Erro", "Error", "Error"},
    {"Confirmação", "Confirmación", "Confirm"},
};

} // namespace

QString tituloPadrao(Icone icone)
{
    // For example, Icone::Erro (2) with language 3 reads kTitulos[2][2].
    return QString::fromUtf8(kTitulos[int(icone)][idioma() - 1]);
}

void Interacao::informacao(QWidget *parent, const QString &texto, const QString &titulo)
{
    // The information, warning and error boxes show only OK, and their answer is discarded.
    mensagem(parent, texto, titulo.isEmpty() ? tituloPadrao(Icone::Informacao) : titulo, Icone::Informacao, btOk);
}

void Interacao::aviso(QWidget *parent, const QString &texto, const QString &titulo)
{
    mensagem(parent, texto, titulo.isEmpty() ? tituloPadrao(Icone::Aviso) : titulo, Icone::Aviso, btOk);
}

void Interacao::erro(QWidget *parent, const QString &texto, const QString &titulo)
{
    mensagem(parent, texto, titulo.isEmpty() ? tituloPadrao(Icone::Erro) : titulo, Icone::Erro, btOk);
}

bool Interacao::confirma(QWidget *parent, const QString &texto, const QString &titulo)
{
    // Only a press of Sim confirms; Não, closing the box or any other answer gives false.
    return mensagem(parent, texto, titulo.isEmpty() ? tituloPadrao(Icone::Pergunta) : titulo, Icone::Pergunta,
                    btSim | btNao)
           == mrYes;
}

Interacao &interacao()
{
    // Creates the desktop seam when the slot is empty, which is also how
    // instalarInteracao(nullptr) brings it back.
    if (!instalada()) {
        instalada() = std::make_unique<InteracaoQt>();
        ligaPastaTemporaria();
    }
    return *instalada();
}

std::unique_ptr<Interacao> instalarInteracao(std::unique_ptr<Interacao> nova)
{
    // Wired here too, so a test seam installed before any interacao() call still serves the
    // temporary folder.
    ligaPastaTemporaria();
    // The previous seam is returned to the caller, who now owns it and can reinstall it
    // afterwards.
    std::unique_ptr<Interacao> anterior = std::move(instalada());
    instalada() = std::move(nova);
    return anterior;
}

void setIdiomaDialogos(int i)
{
    // Out-of-range values such as 0 or 4 fall back to 1.
    idioma() = i >= 1 && i <= 3 ? i : 1;
}

int idiomaDialogos()
{
    return idioma();
}

QString textoBotao(Botao botao)
{
    for (const TextoBotao &t : kBotoes)
        if (t.botao == botao)
            return QString::fromUtf8(t.textos[idioma() - 1]);
    // A value that matches no row, such as the combined btSim | btNao, gives empty text.
    return {};
}

int InteracaoQt::mensagem(QWidget *parent, const QString &texto, const QString &titulo, Icone icone, Botoes botoes)
{
    return mensagemComLegendas(parent, texto, titulo, icone, botoes, {});
}

int InteracaoQt::mensagemComLegendas(QWidget *parent, const QString &texto, const QString &titulo, Icone icone,
                                     Botoes botoes, const QStringList &legendas)
{
    static const QMessageBox::Icon icons[] = {QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical,
                                              QMessageBox::Question};
    // Carriage returns become newlines so CR-only breaks still split lines; icons[] follows the
    // order of Icone.
    QMessageBox box(icons[int(icone)], titulo, QString(texto).replace(u'\r', u'\n'), QMessageBox::NoButton, parent);
    // This table fixes the order buttons are added (Sim, Não, OK, Cancelar) and maps Qt's standard
    // button back to the classic Resposta.
    const struct {
        Botao botao;
        QMessageBox::StandardButton padrao;
        int resposta;
    } mapa[] = {{btSim, QMessageBox::Yes, mrYes}, {btNao, QMessageBox::No, mrNo},
                {btOk, QMessageBox::Ok, mrOk}, {btCancelar, QMessageBox::Cancel, mrCancel}};
    // n indexes legendas. With btSim | btNao and legendas {"Salvar"}, Sim shows "Salvar" and Não
    // shows its standard caption.
    qsizetype n = 0;
    for (const auto &m : mapa)
        if (botoes & m.botao) {
            // The given captions go to the buttons in order until they run out.
            box.addButton(m.padrao)->setText(n < legendas.size() ? legendas.at(n) : textoBotao(m.botao));
            ++n;
        }
    box.exec();
    // If no button was clicked, or the clicked one is not in the table, the answer is mrCancel.
    for (const auto &m : mapa)
        if (box.clickedButton() && box.standardButton(box.clickedButton()) == m.padrao)
            return m.resposta;
    return mrCancel;
}

QString InteracaoQt::filtroQt(const QString &classico)
{
    // Classic filters alternate description and pattern, so "Excel XLSX (*.xlsx)|*.XLSX" splits
    // into two parts.
    const QStringList partes = classico.split(u'|');
    QStringList filtros;
    // Parts are taken in pairs, and a trailing description without a pattern is dropped.
    for (qsizetype i = 0; i + 1 < partes.size(); i += 2) {
        QString nome = partes[i];
        // Qt takes the patterns from the parentheses: make them those of the classic pattern.
        const qsizetype p = nome.indexOf(u'(');
        // "Excel XLSX (*.xlsx)" with pattern "*.XLSX" becomes "Excel XLSX (*.XLSX)", and ';'
        // between patterns becomes the space Qt uses.
        if (p >= 0)
            nome = nome.left(p).trimmed();
        filtros << QStringLiteral("%1 (%2)").arg(nome, QString(partes[i + 1]).replace(u';', u' '));
    }
    return filtros.join(QStringLiteral(";;"));
}

QString InteracaoQt::arquivoParaSalvar(QWidget *parent, const QString &titulo, const QString &filtro,
                                       const QString &extensaoPadrao)
{
    // A dialog instance rather than the static helper, so overwrite confirmation and the default
    // suffix can be set.
    QFileDialog dlg(parent, titulo, QString(), filtroQt(filtro));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setOption(QFileDialog::DontConfirmOverwrite); // the caller asks its own question
    // Appended when the chosen name has no suffix.
    dlg.setDefaultSuffix(extensaoPadrao);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

QString InteracaoQt::arquivoParaAbrir(QWidget *parent, const QString &titulo, const QString &filtro)
{
    return QFileDialog::getOpenFileName(parent, titulo, QString(), filtroQt(filtro));
}

void InteracaoQt::copiarParaAreaDeTransferencia(const QString &texto)
{
    QApplication::clipboard()->setText(texto);
}

QString InteracaoQt::pastaTemporaria()
{
    return QDir::tempPath();
}

bool InteracaoQt::abrirArquivo(const QString &caminho)
{
    // The local path becomes a file URL for the desktop, and the result tells whether it could be
    // handed over.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(caminho));
}

QDateTime InteracaoQt::agora()
{
    return QDateTime::currentDateTime();
}

} // namespace reinf::ui
