// The error form and its registration with the library's life cycle.
#include "library/TF_Erro.h"
#include "library/Listagem.h"

#include "framework/FormBase.h"
#include "framework/TF_EntryGrid5.h"
#include "framework/TF_FiltroGlobal2.h"
#include "framework/TF_PesquisaGlobal5.h"
#include "library/DataModuleLibrary.h"
#include "library/Library.h"
#include "library/TF_ProcessarContabilizacaoInconsistencia.h"
#include "platform/core/Error.h"
#include "platform/core/Guard.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"
#include "platform/grid/GridColumns.h"
#include "platform/i18n/FormTexts.h"
#include "platform/i18n/LangDispatcher.h"
#include "platform/ui/Interacao.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace reinf::library {

// Null until the "F_Erro" load hook creates it, and it stays null when no widget application runs.
// In that case the installed handler rethrows, and runGuarded only notes the error on stderr.
TF_Erro *F_Erro = nullptr;

// A null db is not resolved here: every later query goes through db(), which picks the data
// module's Data_Base at call time.
TF_Erro::TF_Erro(QWidget *parent, data::Database *db) : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    // Frameless, so paintEvent draws the whole visible frame itself.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    resize(479, 208);

    // Image1 is the frame painted behind everything (paintEvent); it only carries the name.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image1->hide();
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    // A 48-pixel icon centred in a 56-pixel box leaves 4 pixels on each side.
    Image2->setPixmap(framework::FormBase::glifo("dialog-warning").pixmap(48, 48));
    Image2->setFixedSize(56, 56);
    Image2->setAlignment(Qt::AlignCenter);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setMinimumSize(305, 90);
    QPalette mp = Memo1->palette();
    mp.setColor(QPalette::Text, grid::namedColor(grid::NamedColor::ToolbarCaption));
    mp.setColor(QPalette::Base, Qt::white);
    Memo1->setPalette(mp);
    // Right-clicking the memo opens PopupMenu1 (see the connection below) instead of the standard
    // edit menu.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setMinimumSize(75, 26);
    QFont bold = font();
    bold.setBold(true);
    SpeedButton1->setFont(bold);
    QPalette bp = SpeedButton1->palette();
    bp.setColor(QPalette::ButtonText, grid::namedColor(grid::NamedColor::ToolbarCaption));
    SpeedButton1->setPalette(bp);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    Fechar1->setShortcut(QKeySequence(Qt::Key_Return));
    // The filter sees key presses inside the open menu before the menu handles them, which lets
    // Enter close the form (see eventFilter).
    PopupMenu1->installEventFilter(this);

    auto *texto = new QVBoxLayout;
    texto->addWidget(Memo1, 1);
    texto->addWidget(SpeedButton1, 0, Qt::AlignRight);
    auto *linha = new QHBoxLayout(this);
    linha->setContentsMargins(24, 24, 24, 18);
    linha->setSpacing(16);
    linha->addWidget(Image2, 0, Qt::AlignTop);
    linha->addLayout(texto, 1);

    // OK and the menu's Fechar share SpeedButton1Click. Each slot runs guarded, so a failure goes
    // to the error handler instead of into Qt's event loop.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { runGuarded([this] { SpeedButton1Click(); }); });
    connect(Fechar1, &QAction::triggered, this, [this] { runGuarded([this] { SpeedButton1Click(); }); });
    connect(Copiarinformaestcnicas1, &QAction::triggered, this,
            [this] { runGuarded([this] { Copiarinformaestcnicas1Click(); }); });
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Memo1->mapToGlobal(pos)); });

    // Texts come from the "F_Erro" set. With the data module present, its dispatcher drives the
    // language; without it they are translated once here.
    m_translator = new i18n::Translator(this, QStringLiteral("siLang_F_Erro"));
    m_translator->setObjectName(QStringLiteral("siLang_F_Erro"));
    i18n::carregaTextos(*m_translator, QStringLiteral("F_Erro"));
    if (DataModule_Library)
        m_translator->setDispatcher(DataModule_Library->siLangDispatcher_Main);
    else
        m_translator->translate();
}

data::Database &TF_Erro::db()
{
    return m_db ? *m_db : dataModule().Data_Base();
}

void TF_Erro::paintEvent(QPaintEvent *)
{
    // The frame of a borderless form: a navy line and a light band at the top.
    QPainter p(this);
    const QColor navy = grid::namedColor(grid::NamedColor::ToolbarCaption);
    // Vertical gradient from HeaderBottom at the top to white at 12% of the height. At the default
    // 208 pixels the band ends near pixel 25.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, grid::namedColor(grid::NamedColor::HeaderBottom));
    g.setColorAt(0.12, Qt::white);
    p.fillRect(rect(), g);
    p.setPen(QPen(navy, 2));
    // Inset by one pixel so that the 2-pixel pen, centred on the path, stays inside the widget.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

bool TF_Erro::eventFilter(QObject *watched, QEvent *event)
{
    // Enter with the memo's menu open closes the form like OK, whatever item is highlighted.
    if (watched == PopupMenu1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter on "Copiar informações técnicas" is left to the menu, which runs the copy. In
        // every other case, with Fechar or nothing highlighted, the menu closes, Fechar1 accepts
        // the form, and true consumes the key.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && PopupMenu1->activeAction() != Copiarinformaestcnicas1) {
            PopupMenu1->close();
            Fechar1->trigger();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString TF_Erro::textoDoErro(std::exception_ptr error)
{
    // Rethrowing inside try lets the catch clauses pick the type. Error must come before
    // std::exception because it derives from it; a DatabaseError yields the driver's text. The
    // detail is never used.
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro desconhecido.");
    }
}

void TF_Erro::Translate(std::exception_ptr error)
{
    // Reduced to text first, so the CTB_ONLINE test and the package call see the same string
    // whatever the exception type.
    Translate(textoDoErro(error));
}

void TF_Erro::Translate(const QString &rawText)
{
    // Checked first: an accounting error never reaches the error package, never sets
    // sMensagemTecnica, and never shows this form.
    if (rawText.contains(QLatin1String("CTB_ONLINE"))) {
        contabilizacao();
        return;
    }
    // Kept so that Copiarinformaestcnicas1Click can put the raw text under the translated one.
    sMensagemTecnica = rawText;
    // The error package turns the raw text into the user's message (a failure propagates).
    data::ProcParams params;
    params.set(QStringLiteral("1"), rawText);
    // The raw text goes in as parameter "1", and the function's answer is what the user reads. A
    // null answer gives an empty memo.
    const QVariant mensagem = data::ProcedureRegistry::callFunction(db(), QStringLiteral("PELIX.PKG_ERRO.MENSAGEM_ERRO"), params);
    Memo1->setPlainText(mensagem.toString());
    // Modal; it returns once accept() runs. The same global form is reused, so the memo text is
    // replaced on each error.
    exec();
}

void TF_Erro::contabilizacao()
{
    // Runs before zera exists, so if recording fails, neither the reset nor the delete runs.
    data::StoredProc(db(), QStringLiteral("PELIX_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA")).execProc();
    // The reset runs whatever happens to the list.
    struct Zera {
        data::Database &db;
        // Destructors are noexcept by default; this lets a failing reset leave the destructor as
        // an exception.
        ~Zera() noexcept(false)
        {
            // The reset procedure runs before every row of the table is deleted.
            data::StoredProc(db, QStringLiteral("PELIX_FIS.PKG_INCONSISTENCIA_CONTABIL.ZERA_INCONSISTENCIA")).execProc();
            db.execute(QStringLiteral("DELETE FROM PELIX_FIS.INCONSISTENCIA_CONTABILIZACAO"));
        }
    } zera{db()};
    // Built on the same connection that recorded the inconsistencies.
    TF_ProcessarContabilizacaoInconsistencia form(nullptr, &db());
    // Closing and reopening re-runs the query, so it reads the rows GRAVA_INCONSISTENCIA just
    // recorded.
    form.Q_Inconsistencia->close();
    form.Q_Inconsistencia->open();
    // With no rows the list is not shown, but the reset still runs when zera leaves scope.
    if (!form.Q_Inconsistencia->isEmpty())
        form.exec();
}

void TF_Erro::SpeedButton1Click()
{
    accept();
}

void TF_Erro::Copiarinformaestcnicas1Click()
{
    // The copied text has a header and the shown message, a blank line, then a header and the raw
    // text, joined with newlines.
    const QStringList linhas = {QStringLiteral("****** Mensagem Exibida ******"), Memo1->toPlainText(), QString(),
                                QStringLiteral("****** Mensagem Técnica ******"), sMensagemTecnica};
    ui::interacao().copiarParaAreaDeTransferencia(linhas.join(u'\n'));
}

void instalaDialogoFiltro()
{
    // The browse forms' B_Filtro: the filter dialog over the copy of the criteria it hands over.
    framework::TF_EntryGrid5::instalaFiltro([](framework::TF_EntryGrid5 &form, data::DataSet &criterios) {
        // The filter dialog works on the criteria copy the browse form hands over. Its Filtro
        // result over the form's MainTable is returned to that form.
        framework::TF_FiltroGlobal2 filtro(criterios, &form);
        return filtro.Filtro(*form.MainTable);
    });
}

void registraFormulariosGlobais()
{
    // A second call returns at once, so the hooks and installers are not registered twice.
    static bool feito = false;
    if (feito)
        return;
    feito = true;
    instalaDialogoFiltro();
    instalaListagem();
    // Widgets need a widget application: a host without one (a console program) gets the search
    // dialogs and the error form only if it ever creates one.
    const auto temWidgets = [] { return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr; };
    // Registers a load hook that default-constructs the dialog into the global pointer and an exit
    // hook that deletes it. temWidgets is copied into the hook because this local is gone by the
    // time the hook runs; ponteiro names a global, so a reference is enough.
    const auto global = [&temWidgets](const char *nome, auto *&ponteiro) {
        using Dialogo = std::remove_reference_t<decltype(*ponteiro)>;
        LoadHooks::addGlobalObject({QString::fromLatin1(nome),
                                    [&ponteiro, temWidgets] {
                                        if (temWidgets())
                                            ponteiro = new Dialogo;
                                    },
                                    [&ponteiro] {
                                        // The global is cleared before the delete, so code running
                                        // during destruction sees null.
                                        Dialogo *d = ponteiro;
                                        ponteiro = nullptr;
                                        delete d;
                                    }});
    };
    global("F_PesquisaGlobal", framework::F_PesquisaGlobal);
    global("F_PesquisaGlobal2", framework::F_PesquisaGlobal2);
    global("F_PesquisaGlobal5", framework::F_PesquisaGlobal5);
    global("F_PesquisaGlobal5Report", framework::F_PesquisaGlobal5Report);
    // Same pattern as global(), applied to the error form.
    LoadHooks::addGlobalObject({QStringLiteral("F_Erro"),
                                [] {
                                    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
                                        F_Erro = new TF_Erro;
                                },
                                [] {
                                    TF_Erro *f = F_Erro;
                                    F_Erro = nullptr;
                                    delete f;
                                }});
    LoadHooks::setErrorHandlerInstaller([] {
        // The standard boxes follow the host's language as the translators do.
        if (DataModule_Library) {
            i18n::LangDispatcher *d = DataModule_Library->siLangDispatcher_Main;
            // Static, so each run of the installer first drops the previous connection; only one
            // languageChanged link exists at a time. The current language is applied at once.
            static QMetaObject::Connection ligacao;
            QObject::disconnect(ligacao);
            ligacao = QObject::connect(d, &i18n::LangDispatcher::languageChanged, d, &ui::setIdiomaDialogos);
            ui::setIdiomaDialogos(d->activeLanguage());
        }
        setErrorHandler([](std::exception_ptr error) {
            // With no form, the error is rethrown; runGuarded catches it and writes it to stderr.
            if (F_Erro)
                F_Erro->Translate(error);
            else
                std::rethrow_exception(error);
        });
    });
}

} // namespace reinf::library
