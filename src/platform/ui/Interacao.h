// The seams between the forms and the user's desktop: message boxes and questions, file
// dialogs, the clipboard, the temporary folder, opening a file with its program, and the clock.
// Nothing else in the library calls them; tests install a scripted one.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace reinf::ui {

enum class Icone { Informacao, Aviso, Erro, Pergunta };

// Dialog results with the classic values the forms compare with (mrYes = 6).
enum Resposta { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

enum Botao { btOk = 1, btSim = 2, btNao = 4, btCancelar = 8 };
using Botoes = int;

class Interacao {
public:
    virtual ~Interacao() = default;

    // A message box; returns the Resposta of the button pressed (mrCancel when closed).
    virtual int mensagem(QWidget *parent, const QString &texto, const QString &titulo, Icone icone, Botoes botoes) = 0;
    // A message box whose buttons (in the order Sim, Não, OK, Cancelar of those in `botoes`)
    // carry the captions `legendas` instead of the standard ones; answered as mensagem is.
    virtual int mensagemComLegendas(QWidget *parent, const QString &texto, const QString &titulo, Icone icone,
                                    Botoes botoes, const QStringList &legendas)
    {
        (void)legendas;
        return mensagem(parent, texto, titulo, icone, botoes);
    }
    // A save dialog; `filtro` in the classic form "Excel XLSX (*.xlsx)|*.XLSX|...". Empty: cancelled.
    virtual QString arquivoParaSalvar(QWidget *parent, const QString &titulo, const QString &filtro,
                                      const QString &extensaoPadrao) = 0;
    virtual QString arquivoParaAbrir(QWidget *parent, const QString &titulo, const QString &filtro) = 0;
    virtual void copiarParaAreaDeTransferencia(const QString &texto) = 0;
    virtual QString pastaTemporaria() = 0;
    // Opens the file with the program the desktop associates with it.
    virtual bool abrirArquivo(const QString &caminho) = 0;
    virtual QDateTime agora() = 0;

    // The common boxes; an empty caption takes the standard one of the active language.
    void informacao(QWidget *parent, const QString &texto, const QString &titulo = {});
    void aviso(QWidget *parent, const QString &texto, const QString &titulo = {});
    void erro(QWidget *parent, const QString &texto, const QString &titulo = {});
    bool confirma(QWidget *parent, const QString &texto, const QString &titulo = {});
};

// The one installed seam (the desktop one until a test installs its own).
Interacao &interacao();
// Installs `nova` and returns the previous one (nullptr restores the desktop seam).
std::unique_ptr<Interacao> instalarInteracao(std::unique_ptr<Interacao> nova);

// The button captions of the standard boxes in the active language (1 pt, 2 es, 3 en).
void setIdiomaDialogos(int idioma);
int idiomaDialogos();
QString textoBotao(Botao botao);
// "Informação", "Atenção", "Erro", "Confirmação" in the active language.
QString tituloPadrao(Icone icone);

// The desktop implementation (Qt's message boxes, file dialogs, clipboard, QDesktopServices).
class InteracaoQt : public Interacao {
public:
    int mensagem(QWidget *parent, const QString &texto, const QString &titulo, Icone icone, Botoes botoes) override;
    int mensagemComLegendas(QWidget *parent, const QString &texto, const QString &titulo, Icone icone, Botoes botoes,
                            const QStringList &legendas) override;
    QString arquivoParaSalvar(QWidget *parent, const QString &titulo, const QString &filtro,
                              const QString &extensaoPadrao) override;
    QString arquivoParaAbrir(QWidget *parent, const QString &titulo, const QString &filtro) override;
    void copiarParaAreaDeTransferencia(const QString &texto) override;
    QString pastaTemporaria() override;
    bool abrirArquivo(const QString &caminho) override;
    QDateTime agora() override;

    // "Excel XLSX (*.xlsx)|*.XLSX" -> "Excel XLSX (*.xlsx);;..." (Qt's filter notation).
    static QString filtroQt(const QString &classico);
};

} // namespace reinf::ui
