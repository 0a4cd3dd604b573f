// Pictures of every framework form in Portuguese and English (build/default/screens/), and the
// monkey: seeded random keys, clicks and text (hostile SQL among it) on every form and on the
// filter and search dialogs and the numeric edit, with the seams answering at random.
#include "framework/TF_DetailGrid5.h"
#include "framework/TF_FiltroGlobal2.h"
#include "framework/TF_PesquisaGlobal5.h"
#include "framework/TNumEdit.h"
#include "framework/TF_EntryGrid5.h"
#include "framework/TF_Listagem5.h"
#include "framework/TF_Preview.h"
#include "framework/TF_Single_Form5.h"
#include "library/TF_Erro.h"
#include "library/TF_ProcessarContabilizacaoInconsistencia.h"
#include "platform/grid/BandedGrid.h"
#include "platform/i18n/LangDispatcher.h"
#include "platform/ui/Interacao.h"
#include "framework/FormFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <random>

using namespace reinf;
using namespace reinf::framework;
using reinf::test::FormFixture;

namespace {

// One of each framework form, filled like a screen would fill it.
struct Formularios {
    // Twelve invoices, shared by the detail form's grid and the listing.
    std::unique_ptr<data::DataSet> notas;
    std::unique_ptr<TF_Single_Form5> single;
    std::unique_ptr<TF_EntryGrid5> entry;
    std::unique_ptr<TF_DetailGrid5> detail;
    std::unique_ptr<library::TF_Erro> erro;
    std::unique_ptr<library::TF_ProcessarContabilizacaoInconsistencia> inconsistencias;
    std::unique_ptr<TF_Listagem5> listagem;
    std::unique_ptr<TF_Preview> preview;
    // The dialogs, shown without their modal loop so the monkey reaches them.
    std::unique_ptr<data::DataSet> criterios;
    std::unique_ptr<TF_FiltroGlobal2> filtro;
    std::unique_ptr<TF_PesquisaGlobal> pesquisa;
    std::unique_ptr<TF_PesquisaGlobal2> pesquisa2;
    std::unique_ptr<TF_PesquisaGlobal5> pesquisa5;
    std::unique_ptr<TF_PesquisaGlobal5Report> pesquisa5Report;
    // Holds the two numeric edits, so the monkey can reach them as one window.
    std::unique_ptr<QWidget> numeros;

    // Dialogs added to the monkey's targets only; the pictures test does not take them.
    std::vector<std::pair<QString, QWidget *>> dialogos() const
    {
        return {{QStringLiteral("TF_FiltroGlobal2"), filtro.get()},
                {QStringLiteral("TF_PesquisaGlobal"), pesquisa.get()},
                {QStringLiteral("TF_PesquisaGlobal2"), pesquisa2.get()},
                {QStringLiteral("TF_PesquisaGlobal5"), pesquisa5.get()},
                {QStringLiteral("TF_PesquisaGlobal5Report"), pesquisa5Report.get()},
                {QStringLiteral("TNumEdit"), numeros.get()}};
    }

    // Forms both tests show; the listing itself is left out and reached through the preview.
    std::vector<std::pair<QString, QWidget *>> todos() const
    {
        return {{QStringLiteral("TF_Single_Form5"), single.get()},
                {QStringLiteral("TF_EntryGrid5"), entry.get()},
                {QStringLiteral("TF_DetailGrid5"), detail.get()},
                {QStringLiteral("TF_Erro"), erro.get()},
                {QStringLiteral("TF_ProcessarContabilizacaoInconsistencia"), inconsistencias.get()},
                {QStringLiteral("TF_Preview"), preview.get()}};
    }
    // Attaches the translators of five forms to one dispatcher, so setActiveLanguage switches them
    // all together; the preview is not attached.
    void traduz(i18n::LangDispatcher &d)
    {
        for (i18n::Translator *t : {single->translator(), entry->translator(), detail->translator(), erro->translator(),
                                    inconsistencias->translator()})
            t->setDispatcher(&d);
    }
};

std::vector<grid::GridColumn> colunas()
{
    // Columns split over bands 0 and 1, matching the "Documento" and "Valores" bands given to the
    // entry grid; VALOR is editable and NOTA edits as a memo.
    return {{.field = QStringLiteral("ID"), .caption = QStringLiteral("Nota"), .band = 0, .width = 60,
             .summary = grid::Summary::Count, .summaryFormat = QStringLiteral("Total:,0")},
            {.field = QStringLiteral("EMPRESA"), .caption = QStringLiteral("Emp."), .band = 0, .width = 50},
            {.field = QStringLiteral("DATA"), .caption = QStringLiteral("Emissão"), .band = 1, .width = 90,
             .displayFormat = QStringLiteral("dd/mm/yyyy")},
            {.field = QStringLiteral("VALOR"), .caption = QStringLiteral("Valor"), .band = 1, .width = 110,
             .readOnly = false, .summary = grid::Summary::Sum, .summaryFormat = QStringLiteral("#,0.00")},
            {.field = QStringLiteral("NOTA"), .caption = QStringLiteral("Observação"), .band = 1, .width = 200,
             .editor = grid::CellEditor::Memo}};
}

} // namespace

class ScreensTest : public FormFixture {
protected:
    Formularios cria()
    {
        Formularios f;
        f.notas = notas(12);
        f.single = std::make_unique<TF_Single_Form5>();
        // A line edit and a plain text edit give the single form fields for the monkey to type
        // into.
        auto *texto = new QLineEdit(f.single->areaTrabalho());
        texto->setObjectName(QStringLiteral("edtTexto"));
        f.single->areaTrabalho()->layout()->addWidget(texto);
        f.single->areaTrabalho()->layout()->addWidget(new QPlainTextEdit(f.single->areaTrabalho()));

        f.entry = std::make_unique<TF_EntryGrid5>(nullptr, &db());
        f.entry->MainTable->sql() << QStringLiteral("SELECT ID, EMPRESA, DATA, VALOR, NOTA FROM PELIX_FIS.NOTA")
                                  << QStringLiteral("/* Clausula WHERE */") << QStringLiteral("/* Clausula ORDER BY */")
                                  << QStringLiteral("ORDER BY ID");
        // Two bands given by caption, with the grid parented to the form.
        auto *grade = new grid::BandedGrid(f.entry->MainTable.get(), colunas(),
                                           {{QStringLiteral("Documento")}, {QStringLiteral("Valores")}}, f.entry.get());
        grade->setObjectName(QStringLiteral("grdPrincipal"));
        f.entry->setGrade(grade);

        f.detail = std::make_unique<TF_DetailGrid5>();
        auto *edit = new QLineEdit(f.detail->areaTrabalho());
        edit->setObjectName(QStringLiteral("edtValor"));
        f.detail->areaTrabalho()->layout()->addWidget(edit);
        auto *itens = new grid::BandedGrid(f.notas.get(), colunas(), {}, f.detail->areaTrabalho());
        // Groups the detail grid by column 1, EMPRESA.
        itens->setGroupColumn(1);
        f.detail->areaTrabalho()->layout()->addWidget(itens);

        f.erro = std::make_unique<library::TF_Erro>(nullptr, &db());
        f.erro->Memo1->setPlainText(QStringLiteral("Já existe um registro com esta chave. Verifique os dados "
                                                   "informados e tente novamente."));
        f.inconsistencias = std::make_unique<library::TF_ProcessarContabilizacaoInconsistencia>(nullptr, &db());
        // One inconsistency row, so the form's query opened below shows a line.
        db().execute(QStringLiteral("INSERT INTO PELIX_FIS.INCONSISTENCIA_CONTABILIZACAO (CODIGO_EMPRESA, DATA, CHAVE, "
                                    "ESPECIE, DOCUMENTO, DESCRICAO_ERRO) VALUES (1, :D, 'NF-000123', 'NFE', '123', "
                                    "'Conta contábil não encontrada para o histórico 45')"),
                     {{QStringLiteral("D"), QDate(2024, 3, 8)}});
        f.inconsistencias->Q_Inconsistencia->open();
        // Opened before the listing is built, which takes this data set and the columns.
        f.notas->open();
        // The preview of a listing of the invoices, shown without its modal loop.
        f.listagem = std::make_unique<TF_Listagem5>();
        f.listagem->CriaRelatorio(*f.notas, colunas());
        f.listagem->QuickRep.elemento(QStringLiteral("QRLabel1"))->texto = QStringLiteral("Listagem Notas");
        f.preview = std::make_unique<TF_Preview>();
        // setRelatorio gives the preview its report without Execute, so no modal loop blocks the
        // test.
        f.preview->setRelatorio(&f.listagem->paginador());
        return f;
    }

    // The dialogs over the invoices: each search dialog opened once (and cancelled) so that its
    // query and grid exist, then its query reopened for the monkey.
    void criaDialogos(Formularios &f)
    {
        f.criterios = std::make_unique<data::DataSet>(db());
        // Copies the SQL of the entry form's filter criteria query; cached updates hold edits in
        // the data set.
        f.criterios->sql().setLines(f.entry->Q_Criterio_Filtro2->sql().lines());
        f.criterios->setCachedUpdates(true);
        f.criterios->open();
        f.filtro = std::make_unique<TF_FiltroGlobal2>(*f.criterios);
        // Binds the filter to the entry form's main table.
        f.filtro->prepara(*f.entry->MainTable);
        const QString sql = QStringLiteral("select ID \"Nota\", NOTA \"Observação\", VALOR \"Valor\" from PELIX_FIS.NOTA");
        // The cancel answer is registered before the dialog opens, so its modal loop is ended by
        // B_Cancela; the query is reopened afterwards for the monkey.
        const auto prepara = [](PesquisaBase &d, const std::function<void()> &abre) {
            quandoModal([&d] { d.B_Cancela->click(); });
            abre();
            d.Query->open();
        };
        f.pesquisa = std::make_unique<TF_PesquisaGlobal>(nullptr, &db());
        // The second line filters on the :WordSearch parameter.
        f.pesquisa->SQL = QStringList{QStringLiteral("select ID, NOTA from PELIX_FIS.NOTA"),
                                      QStringLiteral("where Upper(NOTA) like :WordSearch")};
        prepara(*f.pesquisa, [&] { f.pesquisa->Open(); });
        f.pesquisa2 = std::make_unique<TF_PesquisaGlobal2>(nullptr, &db());
        prepara(*f.pesquisa2, [&] { f.pesquisa2->Open(sql, 1, 2, 1, pgWordSearch); });
        f.pesquisa5 = std::make_unique<TF_PesquisaGlobal5>(nullptr, &db());
        prepara(*f.pesquisa5, [&] { f.pesquisa5->Open(sql, 1, 2, 3, pgWordSearch); });
        f.pesquisa5Report = std::make_unique<TF_PesquisaGlobal5Report>(nullptr, &db());
        f.pesquisa5Report->parametrosPesquisa.Sql = sql;
        f.pesquisa5Report->parametrosPesquisa.ResultField = 0;
        // Multiple selection is turned on for this dialog's grid.
        f.pesquisa5Report->parametrosPesquisa.utilizaMultiplasSelecao = true;
        prepara(*f.pesquisa5Report, [&] { f.pesquisa5Report->Open(); });
        f.numeros = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(f.numeros.get());
        // One edit with no decimals limited to 0 to 99, one with two decimals limited to −1000 to
        // 1000.
        for (int decimais : {0, 2}) {
            auto *n = new TNumEdit(f.numeros.get());
            n->setDecimals(decimais);
            n->MinValue = decimais ? -1000 : 0;
            n->MaxValue = decimais ? 1000 : 99;
            layout->addWidget(n);
        }
    }
};

TEST_P(ScreensTest, PicturesOfEveryFormInPortugueseAndEnglish)
{
    // All three permissions are refused for both tests.
    permissoes(false, false, false);
    Formularios f = cria();
    i18n::LangDispatcher dispatcher;
    f.traduz(dispatcher);
    for (const auto &[nome, w] : f.todos())
        w->show();
    // Language 1 gives the "pt" pictures and 3 the "en" ones; dialogs are switched along with the
    // forms.
    for (const auto &[idioma, sufixo] : {std::pair{1, "pt"}, std::pair{3, "en"}}) {
        dispatcher.setActiveLanguage(idioma);
        ui::setIdiomaDialogos(idioma);
        for (const auto &[nome, w] : f.todos())
            foto(w, nome + u'-' + QLatin1String(sufixo));
    }
    // Dialog language is set back to 1 for the empty-browse picture and the tests that follow.
    ui::setIdiomaDialogos(1);
    // Empty browse: frame and footers over zero rows, buttons disabled.
    f.entry->close();
    // Form and query are closed before the delete, so showing the form again reads zero rows.
    f.entry->MainTable->close();
    db().execute(QStringLiteral("DELETE FROM PELIX_FIS.NOTA"));
    dispatcher.setActiveLanguage(1);
    f.entry->show();
    foto(f.entry.get(), QStringLiteral("TF_EntryGrid5-vazio"));
    // With no rows the alter button is expected to be disabled.
    EXPECT_FALSE(f.entry->findChild<QToolButton *>(QStringLiteral("B_Altera"))->isEnabled());
    EXPECT_TRUE(erros.empty());
}

TEST_P(ScreensTest, MonkeyNeverCrashesNorEscapes)
{
    permissoes(false, false, false);
    // A fixed seed feeds both the fixture's random seams and the generator below, so a failing run
    // can be repeated event by event.
    constexpr unsigned kSeed = 20240315;
    constexpr int kEventos = 400;
    roteiro->aleatorio(kSeed);
    Formularios f = cria();
    criaDialogos(f);
    std::mt19937 rng(kSeed);
    const Qt::Key teclas[] = {Qt::Key_Return, Qt::Key_Tab,   Qt::Key_Escape, Qt::Key_Insert, Qt::Key_Delete,
                              Qt::Key_Down,   Qt::Key_Up,    Qt::Key_Right,  Qt::Key_F2,     Qt::Key_A,
                              Qt::Key_1,      Qt::Key_Comma, Qt::Key_F3,     Qt::Key_Minus,  Qt::Key_Period,
                              Qt::Key_Space,  Qt::Key_Backspace, Qt::Key_Apostrophe};
    // Forms first, then the dialogs, each receiving up to 400 events.
    auto alvosDoMacaco = f.todos();
    for (const auto &d : f.dialogos())
        alvosDoMacaco.push_back(d);
    for (const auto &[nome, w] : alvosDoMacaco) {
        SCOPED_TRACE(nome.toStdString() + " seed " + std::to_string(kSeed));
        w->show();
        for (int i = 0; i < kEventos; ++i) {
            // Escape or a close button may hide the target; it is shown again so the remaining
            // events still land.
            if (!w->isVisible())
                w->show();
            QList<QWidget *> alvos;
            // Only visible, enabled children with a width are eligible; the loop stops when none
            // is left.
            for (QWidget *c : w->findChildren<QWidget *>())
                if (c->isVisible() && c->isEnabled() && c->width() > 0)
                    alvos << c;
            if (alvos.isEmpty())
                break;
            QWidget *alvo = alvos[int(rng() % alvos.size())];
            // Three actions with equal odds: a click, a key from the list, or typed text.
            switch (rng() % 3) {
            case 0:
                QTest::mouseClick(alvo, Qt::LeftButton, {},
                                  QPoint(int(rng() % std::max(1, alvo->width())), int(rng() % std::max(1, alvo->height()))));
                break;
            case 1:
                alvo->setFocus();
                QTest::keyClick(alvo, teclas[rng() % std::size(teclas)]);
                break;
            default:
                // Text goes only to line and plain text edits: either a number with a comma and a
                // letter, or a string carrying SQL quotes and wildcards.
                if (qobject_cast<QLineEdit *>(alvo) || qobject_cast<QPlainTextEdit *>(alvo))
                    QTest::keyClicks(alvo, rng() % 2 ? QStringLiteral("12,5x") : QStringLiteral("x' OR 1=1 --;%_\\"));
                break;
            }
            // A modal box opened by a click (none should: the seams answer) would stop here.
            if (QWidget *m = QApplication::activeModalWidget(); m && m != w)
                m->close();
        }
        // Hidden before the next target so only one form is on screen at a time.
        w->hide();
    }
    // Errors the handlers raised reached the guard (shown by the error form in production);
    // none escaped into the event loop, or the process would have ended.
    SUCCEED() << erros.size() << " errors handed to the guard";
}

// One set of pictures and one monkey run: on SQLite only.
INSTANTIATE_TEST_SUITE_P(Backends, ScreensTest, ::testing::Values(data::Backend::Sqlite),
                         ::reinf::test::backendParamName);
