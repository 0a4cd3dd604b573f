// The numeric edit: typed keys against the text they leave and the beeps they cost, the value
// read back from texts, the text painted away from the focus, and the range check on leaving.
#include "framework/TNumEdit.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using reinf::framework::TNumEdit;

namespace {
// Turns a UTF-8 literal into a QString, so the comma separator, accented texts and expected
// results compare exactly with what the edit holds.
QString s(const char *t) { return QString::fromUtf8(t); }
}

// Each row builds a fresh window and edit, sets the decimals, text and caret, types the keys and
// checks the text left and the bipe signals emitted. Example: with 2 decimals and everything
// selected, "1.507" gives "1,50" and one beep, because the dot is taken as the comma and the 7 is
// refused once both decimals are filled at the end.
TEST(TNumEdit, KeyFilterTable)
{
    struct Caso {
        const char *nome;
        int decimais;
        const char *texto;   // before the keys
        // Selecting everything makes the first typed key replace the whole text, as in the rows
        // typing "1.507" or "-3".
        int caret;           // -1: the whole text selected
        const char *teclas;
        const char *resultado;
        // Expected count of bipe signals, one per refused key: in "1a+ /e2" the a, +, space, / and
        // e give 5, and only "12" remains.
        int bipes;
    };
    const Caso casos[] = {
        {"ponto vira virgula e o 7 sobra", 2, "0,00", -1, "1.507", "1,50", 1},
        {"virgula digitada", 2, "0,00", -1, "3,2", "3,2", 0},
        {"letras e simbolos recusados", 2, "0,00", -1, "1a+ /e2", "12", 5},
        {"sem decimais nao ha separador", 0, "0", -1, "1,5", "15", 1},
        {"menos inverte o sinal", 2, "12,00", 5, "-", "-12,00", 0},
        {"menos duas vezes volta", 2, "12,00", 5, "--", "12,00", 0},
        {"zero fica sem sinal", 2, "0,00", 4, "-", "0,00", 0},
        {"menos com tudo selecionado substitui", 2, "12,00", -1, "-3", "-3", 0},
        {"antes do sinal recusado", 2, "-12,00", 0, "5", "-12,00", 1},
        {"separador repetido pula para depois dele", 2, "12,34", 1, ",9", "12,93", 0},
        {"separador longe do fim corta o texto", 2, "12345", 1, ",", "1,23", 0},
        {"decimais completos sobrescrevem antes do fim", 2, "1,50", 3, "7", "1,57", 0},
        {"decimais completos no fim recusam", 2, "1,50", 4, "7", "1,50", 1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        // A new window and edit for each row keep the focus, selection and decimals of one case
        // out of the next; janela owns the edit and deletes it.
        QWidget janela;
        auto *e = new TNumEdit(&janela);
        e->setDecimals(c.decimais);
        janela.show();
        e->setFocus();
        // Processing events after show and setFocus lets the window appear and the focus settle
        // before any text is set or key typed.
        QApplication::processEvents();
        e->setText(s(c.texto));
        if (c.caret < 0)
            e->selectAll();
        else
            e->setCursorPosition(c.caret);
        // The spy is created after setText and the selection, so only beeps caused by the typed
        // keys are counted.
        QSignalSpy bipes(e, &TNumEdit::bipe);
        QTest::keyClicks(e, s(c.teclas));
        EXPECT_EQ(e->text(), s(c.resultado));
        EXPECT_EQ(bipes.count(), c.bipes);
    }
}

// In these rows Value() ignores the dots, takes the first comma as the decimal point, drops
// letters, and reads an empty text or "-0,00" as 0. Example: "12,3,4" reads as 12.34.
TEST(TNumEdit, ValueFromTextAndTextShown)
{
    struct Caso {
        const char *texto;
        double valor;
    };
    const Caso leituras[] = {
        {"1.234,56", 1234.56}, {"-12,00", -12}, {"-0,00", 0},     {"", 0},
        {"12,3,4", 12.34},     {"abc7", 7},     {"1.000.000", 1000000}, {"edtNumero", 0},
    };
    TNumEdit e;
    // The object name equals the last text read, and that row expects 0.
    e.setObjectName(s("edtNumero"));
    for (const Caso &c : leituras) {
        e.setText(s(c.texto));
        EXPECT_DOUBLE_EQ(e.Value(), c.valor) << c.texto;
    }
    // setValue writes text() with the set decimals, a comma and no thousands dots; textoExibido()
    // adds the dots only when setShowSeparator is on. Example: 1234567.891 with 2 decimals gives
    // "1234567,89", shown as "1.234.567,89", and -1.5 with 3 decimals pads to "-1,500".
    struct Exibe {
        int decimais;
        bool separador;
        double valor;
        const char *texto;
        const char *exibido;
    };
    const Exibe exibicoes[] = {
        {2, true, 1234567.891, "1234567,89", "1.234.567,89"},
        {2, false, 1234567.891, "1234567,89", "1234567,89"},
        {0, true, 12345, "12345", "12.345"},
        {3, true, -1.5, "-1,500", "-1,500"},
    };
    for (const Exibe &x : exibicoes) {
        // The same edit is reused, so decimals and separator are set before setValue in every row.
        e.setDecimals(x.decimais);
        e.setShowSeparator(x.separador);
        e.setValue(x.valor);
        EXPECT_EQ(e.text(), s(x.texto));
        EXPECT_EQ(e.textoExibido(), s(x.exibido));
    }

    // A picture: unfocused with separators, without them, centred with no decimals, disabled,
    // and one being edited.
    QWidget janela;
    auto *layout = new QVBoxLayout(&janela);
    const struct {
        int decimais;
        bool separador;
        Qt::Alignment alinhamento;
        bool habilitado;
        double valor;
    } vistas[] = {{2, true, Qt::AlignRight, true, 1234567.5}, {2, false, Qt::AlignRight, true, -98765.4},
                  {0, true, Qt::AlignHCenter, true, 12345}, {2, true, Qt::AlignLeft, false, 42}, {2, true, Qt::AlignRight, true, 77.7}};
    // ultimo ends as the last edit created, which gets the focus so the picture shows one field in
    // its editing state.
    TNumEdit *ultimo = nullptr;
    for (const auto &v : vistas) {
        ultimo = new TNumEdit(&janela);
        ultimo->setDecimals(v.decimais);
        ultimo->setShowSeparator(v.separador);
        ultimo->setAlignmentNum(v.alinhamento);
        ultimo->setEnabled(v.habilitado);
        ultimo->setValue(v.valor);
        layout->addWidget(ultimo);
    }
    janela.resize(260, 180);
    janela.show();
    janela.activateWindow();
    // ASSERT stops the test if the window never becomes active, because the focus given next would
    // not reach the edit otherwise.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    ultimo->setFocus();
    QApplication::processEvents();
    // The screens directory under the build tree is created first; save returns false, failing the
    // check, if the file can't be written.
    QDir().mkpath(QStringLiteral(REINF_BINARY_DIR "/screens"));
    EXPECT_TRUE(janela.grab().save(QStringLiteral(REINF_BINARY_DIR "/screens/TNumEdit-pt.png")));
}

// Focus moves from the edit to a plain line edit. A value outside MinValue..MaxValue must call
// OnOutOfRange once, keep the focus and select the whole text, and saiu is emitted only when the
// value is accepted. The bounds 1 and 10 count as inside, and with both limits at 0, -99999 is
// accepted.
TEST(TNumEdit, RangeCheckKeepsTheFocusOnLeaving)
{
    struct Caso {
        double minimo, maximo, valor;
        bool foraDaFaixa;
    };
    const Caso casos[] = {
        {1, 10, 11, true}, {1, 10, 0.5, true}, {1, 10, 10, false}, {1, 10, 1, false}, {0, 0, -99999, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.valor);
        QWidget janela;
        auto *layout = new QVBoxLayout(&janela);
        auto *e = new TNumEdit(&janela);
        auto *outro = new QLineEdit(&janela);
        layout->addWidget(e);
        layout->addWidget(outro);
        e->MinValue = c.minimo;
        e->MaxValue = c.maximo;
        int chamadas = 0;
        e->OnOutOfRange = [&](TNumEdit &) { ++chamadas; };
        QSignalSpy saidas(e, &TNumEdit::saiu);
        janela.show();
        janela.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
        e->setFocus();
        e->setValue(c.valor);
        // Moving the focus to the other field is what triggers the check on leaving.
        outro->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(chamadas, c.foraDaFaixa ? 1 : 0);
        EXPECT_EQ(e->hasFocus(), c.foraDaFaixa);
        EXPECT_EQ(saidas.count(), c.foraDaFaixa ? 0 : 1);
        if (c.foraDaFaixa) {
            EXPECT_EQ(e->selectedText(), e->text());
        }
    }
    // Without a handler the edit beeps.
    QWidget janela;
    auto *layout = new QVBoxLayout(&janela);
    auto *e = new TNumEdit(&janela);
    auto *outro = new QLineEdit(&janela);
    layout->addWidget(e);
    layout->addWidget(outro);
    e->MinValue = 1;
    e->MaxValue = 10;
    QSignalSpy bipes(e, &TNumEdit::bipe);
    janela.show();
    janela.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    e->setFocus();
    e->setValue(11);
    outro->setFocus();
    QApplication::processEvents();
    // With no OnOutOfRange set, leaving with 11 emits exactly one bipe.
    EXPECT_EQ(bipes.count(), 1);
}
