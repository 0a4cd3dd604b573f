// The filter dialog: the criteria panels, the SQL they write and the test before the reopening.
#include "framework/TF_FiltroGlobal2.h"

#include "framework/Comum.h"
#include "platform/data/Dialect.h"
#include "platform/data/Query.h"
#include "platform/i18n/FormatSettings.h"
#include "platform/ui/Interacao.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace reinf::framework {

namespace {

// How an operator takes its values.
enum class Valor { Um, Inicio, Fim, Contem, Entre, Nada, Lista };

// `nome` is the text in the operator box and in the OPERADOR column. `sql` is the operator written
// into the WHERE line. `valor` picks how formataValor is called.
struct Operador {
    const char *nome;
    const char *sql;
    Valor valor;
};

// Sorted, as the operator box lists them.
constexpr Operador kOperadores[] = {
    {"CONTENDO", "LIKE", Valor::Contem},   {"DENTRO", "IN", Valor::Lista},
    {"DIFERENTE", "<>", Valor::Um},        {"ENTRE", "BETWEEN", Valor::Entre},
    {"FINALIZADO", "LIKE", Valor::Fim},    {"IGUAL", "=", Valor::Um},
    {"INICIADO", "LIKE", Valor::Inicio},   {"MAIOR", ">", Valor::Um},
    {"MAIOR IGUAL", ">=", Valor::Um},      {"MENOR", "<", Valor::Um},
    {"MENOR IGUAL", "<=", Valor::Um},      {"NULO", "IS NULL", Valor::Nada},
};

// A linear search on the trimmed name with an exact, case-sensitive match, so " IGUAL " finds
// IGUAL and "igual" finds nothing. A null result makes linhasFiltro throw CriterioInvalido.
const Operador *operador(const QString &nome)
{
    for (const Operador &o : kOperadores)
        if (nome.trimmed() == QLatin1String(o.nome))
            return &o;
    return nullptr;
}

// The dialog has only these two buttons and no popup menu.
constexpr ItemToolbar kToolbar[] = {
    {.botao = "B_OK", .legenda = "&OK", .icone = "go-next"},
    {.botao = "B_Cancela", .legenda = "&Cancela", .icone = "process-stop"},
};

// Widths of the connector, field and operator boxes (the column titles follow them).
constexpr int kLarguras[] = {52, 150, 120};

// Column names in the order criteriosAtuais fills conector, campo, operador, valor1 and valor2.
// They are looked up by name, so the dataset's column order does not matter.
const char *const kColunas[] = {"CONECTOR", "CAMPO", "OPERADOR", "VALOR1", "VALOR2"};

// A number as the SQL text takes it, or nothing when the text is not one number. Either
// separator is accepted as the decimal point; nothing but digits, one sign and one point passes.
std::optional<QString> numero(const QString &texto)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    const QString t = texto.trimmed();
    if (!re.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = QString(t).replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return QLocale::c().toString(v, 'g', QLocale::FloatingPointShortest);
}

// One value (after trimming) by the field's type; `antes`/`depois`: the LIKE wild cards.
QString formataValor(const QString &bruto, TipoValor tipo, bool antes, bool depois)
{
    const QString v = bruto.trimmed();
    const bool like = antes || depois;
    switch (tipo) {
    case TipoValor::Texto:
        // The typed text is matched as typed: its own % and _ are no wild cards.
        return like ? data::sqlLikeLiteral(v, antes, depois) + data::likeEscapeClause() : data::sqlLiteral(v);
    case TipoValor::Data: {
        // With a LIKE operator a date field gets an invalid QDate and throws DataInvalida, so
        // CONTENDO, INICIADO and FINALIZADO never work on dates. Otherwise the date is parsed by
        // the locale rules and written back as day/month/year inside TO_DATE.
        const QDate d = like ? QDate() : i18n::strToDate(v);
        if (!d.isValid())
            throw DataInvalida();
        return QStringLiteral("TO_DATE(") + data::sqlLiteral(d.toString(QStringLiteral("dd/MM/yyyy")))
               + QStringLiteral(", 'DD-MM-YYYY')");
    }
    case TipoValor::Numero:
        // A number under LIKE throws even when the text is a valid number.
        if (const auto n = numero(v); n && !like)
            return *n;
        throw CriterioInvalido(QStringLiteral("valor numérico inválido: ") + v);
    }
    // Reached only by a tipo outside the three handled values.
    return {};
}

} // namespace

// The message lists the expected day/month/year format after a line break.
DataInvalida::DataInvalida()
    : Error(QStringLiteral("Data Inválida!") + QStringLiteral("\n\r") + QStringLiteral("Formato válido : DD/MM/AAAA"))
{
}

CriterioInvalido::CriterioInvalido(const QString &detalhe)
    : Error(QStringLiteral("Erro no Critério de Seleção!"), detalhe)
{
}

// Names come in table order, which is the order the operator box lists them.
QStringList operadoresFiltro()
{
    QStringList l;
    for (const Operador &o : kOperadores)
        l << QLatin1String(o.nome);
    return l;
}

// One entry per field of `tabela`. Date and date-time columns filter as dates, integer, number and
// money columns as numbers, and every other kind as text; nomeSql comes from colunaSql for the
// dataset's database.
std::vector<CampoFiltro> camposFiltro(data::DataSet &tabela)
{
    std::vector<CampoFiltro> campos;
    for (int i = 0; i < tabela.fieldCount(); ++i) {
        CampoFiltro c;
        c.nome = tabela.fieldName(i);
        c.nomeSql = colunaSql(tabela.database(), c.nome);
        switch (tabela.columnKind(i)) {
        case format::ColumnKind::Date:
        case format::ColumnKind::DateTime:
            c.tipo = TipoValor::Data;
            break;
        case format::ColumnKind::Integer:
        case format::ColumnKind::Number:
        case format::ColumnKind::Money:
            c.tipo = TipoValor::Numero;
            break;
        default:
            c.tipo = TipoValor::Texto;
        }
        campos.push_back(c);
    }
    return campos;
}

// Fields match by trimmed name, ignoring case. The loop does not stop at a match, so with
// duplicates the last one wins, and an unknown field or operator throws. No criteria gives an
// empty list. Example: (E, NOME, IGUAL, Ana) then (OU, VALOR, ENTRE, 1, 2) gives the marker,
// "WHERE ", "  <NOME> = <literal of Ana>" and "OR  <VALOR> BETWEEN 1 AND 2". AND and OR are joined
// without parentheses, so SQL precedence decides mixed chains.
QStringList linhasFiltro(const std::vector<CriterioFiltro> &criterios, const std::vector<CampoFiltro> &campos)
{
    QStringList linhas;
    for (const CriterioFiltro &c : criterios) {
        const CampoFiltro *campo = nullptr;
        for (const CampoFiltro &f : campos)
            if (f.nome.compare(c.campo.trimmed(), Qt::CaseInsensitive) == 0)
                campo = &f;
        if (!campo)
            throw CriterioInvalido(QStringLiteral("campo desconhecido: ") + c.campo);
        const Operador *op = operador(c.operador);
        if (!op)
            throw CriterioInvalido(QStringLiteral("operador desconhecido: ") + c.operador);
        QString valor;
        switch (op->valor) {
        case Valor::Um:
            valor = formataValor(c.valor1, campo->tipo, false, false);
            break;
        case Valor::Inicio:
            valor = formataValor(c.valor1, campo->tipo, false, true);
            break;
        case Valor::Fim:
            valor = formataValor(c.valor1, campo->tipo, true, false);
            break;
        case Valor::Contem:
            valor = formataValor(c.valor1, campo->tipo, true, true);
            break;
        case Valor::Entre:
            valor = formataValor(c.valor1, campo->tipo, false, false) + QStringLiteral(" AND ")
                    + formataValor(c.valor2, campo->tipo, false, false);
            break;
        // NULO adds no value, so its line ends with "IS NULL " and a trailing space.
        case Valor::Nada:
            break;
        case Valor::Lista: {
            // The list is split on every comma, so a text value cannot contain one. "1, 2,3" on a
            // number field gives "(1,2,3)", while "1,,2" throws because the empty item is no
            // number.
            QStringList itens;
            for (const QString &item : c.valor1.split(u','))
                itens << formataValor(item, campo->tipo, false, false);
            valor = u'(' + itens.join(u',') + u')';
            break;
        }
        }
        QString conector;
        // Only the first criterion writes the WHERE marker and keyword. Its connector is ignored,
        // so its line starts with two spaces. Later lines read "OU" as OR and anything else as
        // AND.
        if (linhas.isEmpty())
            linhas << QStringLiteral("/* Clausula WHERE */") << QStringLiteral("WHERE ");
        else
            conector = c.conector.trimmed() == QLatin1String("OU") ? QStringLiteral("OR") : QStringLiteral("AND");
        linhas << conector + QStringLiteral("  ") + campo->nomeSql + u' ' + QLatin1String(op->sql) + u' ' + valor;
    }
    return linhas;
}

// Q_Criterio is the caller's dataset, used by reference. Its afterInsert handler is swapped here
// and restored by the destructor, so this dialog must not outlive that dataset.
TF_FiltroGlobal2::TF_FiltroGlobal2(data::DataSet &criterios, QWidget *parent)
    : FormBase(parent), Q_Criterio(criterios)
{
    setObjectName(QStringLiteral("F_FiltroGlobal2"));
    setWindowTitle(QStringLiteral("Filtro"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    resize(602, 309);
    montaFaixa(this);
    montaToolbar(nullptr, kToolbar);
    B_OK = botao("B_OK");
    B_Cancela = botao("B_Cancela");
    for (QToolButton *b : {B_OK, B_Cancela})
        b->setMinimumSize(76, 25);
    connect(B_OK, &QToolButton::clicked, this, guarded(this, &TF_FiltroGlobal2::B_OK1Click));
    connect(B_Cancela, &QToolButton::clicked, this, guarded(this, &TF_FiltroGlobal2::B_Cancela1Click));

    auto *p1 = new QFrame(areaTrabalho());
    Panel1 = p1;
    p1->setObjectName(QStringLiteral("Panel1"));
    p1->setFrameShape(QFrame::StyledPanel);
    p1->setFrameShadow(QFrame::Sunken);
    areaTrabalho()->layout()->addWidget(p1);
    auto *v = new QVBoxLayout(p1);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);

    Panel2 = new QWidget(p1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *cab = new QVBoxLayout(Panel2);
    cab->setContentsMargins(0, 2, 0, 0);
    cab->setSpacing(2);
    auto *topo = new QHBoxLayout;
    auto *colunas = new QHBoxLayout;
    // The column titles sit over the panel widgets: the same margins and widths.
    colunas->setContentsMargins(7, 0, 7, 0);
    cab->addLayout(topo);
    cab->addLayout(colunas);
    auto rotulo = [this](const char *nome, const char *texto) {
        auto *l = new QLabel(QString::fromUtf8(texto), Panel2);
        l->setObjectName(QString::fromLatin1(nome));
        return l;
    };
    QLabel *titulo = rotulo("Label5", "Critério de Seleção");
    QFont negrito = titulo->font();
    negrito.setBold(true);
    titulo->setFont(negrito);
    topo->addWidget(titulo, 1);
    auto *nav = new QWidget(Panel2);
    nav->setObjectName(QStringLiteral("DBNavigator1"));
    auto *navLayout = new QHBoxLayout(nav);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->setSpacing(0);
    DBNavigator1Insert = new QToolButton(nav);
    DBNavigator1Insert->setObjectName(QStringLiteral("DBNavigator1Insert"));
    DBNavigator1Insert->setIcon(glifo("list-add"));
    DBNavigator1Insert->setToolTip(QStringLiteral("Inserir critério"));
    DBNavigator1Delete = new QToolButton(nav);
    DBNavigator1Delete->setObjectName(QStringLiteral("DBNavigator1Delete"));
    DBNavigator1Delete->setIcon(glifo("list-remove"));
    DBNavigator1Delete->setToolTip(QStringLiteral("Excluir critério"));
    for (QToolButton *b : {DBNavigator1Insert, DBNavigator1Delete}) {
        b->setAutoRaise(true);
        navLayout->addWidget(b);
    }
    connect(DBNavigator1Insert, &QToolButton::clicked, this, guarded(this, &TF_FiltroGlobal2::insereCriterio));
    connect(DBNavigator1Delete, &QToolButton::clicked, this, guarded(this, &TF_FiltroGlobal2::excluiCriterio));
    topo->addWidget(nav);
    auto *vazio = new QWidget(Panel2);
    vazio->setFixedWidth(kLarguras[0]);
    colunas->addWidget(vazio);
    const char *const nomes[][2] = {{"Label1", "Campo"}, {"Label2", "Operador"}};
    for (int i = 0; i < 2; ++i) {
        QLabel *l = rotulo(nomes[i][0], nomes[i][1]);
        l->setFixedWidth(kLarguras[i + 1]);
        colunas->addWidget(l);
    }
    colunas->addWidget(rotulo("Label3", "Valor"), 1);
    v->addWidget(Panel2);

    DBCtrlGrid1 = new QScrollArea(p1);
    DBCtrlGrid1->setObjectName(QStringLiteral("DBCtrlGrid1"));
    DBCtrlGrid1->setWidgetResizable(true);
    // The minimum height is 116 pixels, four 29-pixel panels.
    DBCtrlGrid1->setMinimumHeight(8 * 29 / 2);
    m_lista = new QWidget;
    m_listaLayout = new QVBoxLayout(m_lista);
    m_listaLayout->setContentsMargins(0, 0, 0, 0);
    m_listaLayout->setSpacing(0);
    // The stretch stays last. Panels go in at index `linha` ahead of it, so they pack at the top.
    m_listaLayout->addStretch(1);
    DBCtrlGrid1->setWidget(m_lista);
    v->addWidget(DBCtrlGrid1, 1);

    criaTradutor(QStringLiteral("siLang_F_FiltroGlobal2"), QStringLiteral("F_FiltroGlobal2"));
    m_afterInsertAnterior = Q_Criterio.events.afterInsert;
    Q_Criterio.events.afterInsert = [this](data::DataSet &) { Q_CriterioAfterInsert(); };
}

TF_FiltroGlobal2::~TF_FiltroGlobal2()
{
    Q_Criterio.events.afterInsert = m_afterInsertAnterior;
}

// All panels are rebuilt from the rows on every call, and deleting a frame takes its widgets and
// their connections with it. Each lambda captures its row index, so after an insert or a delete
// the panels must be rebuilt to stay aligned with the rows.
void TF_FiltroGlobal2::montaPaineis()
{
    for (Painel &p : m_paineis)
        delete p.painel;
    m_paineis.clear();
    const QStringList operadores = operadoresFiltro();
    for (int linha = 0; linha < Q_Criterio.recordCount(); ++linha) {
        Painel p;
        p.painel = new QFrame(m_lista);
        p.painel->setObjectName(QStringLiteral("Painel%1").arg(linha + 1));
        p.painel->setMinimumHeight(29);
        auto *h = new QHBoxLayout(p.painel);
        h->setContentsMargins(4, 2, 4, 2);
        auto combo = [&](const char *nome, const QStringList &itens, int largura) {
            auto *c = new QComboBox(p.painel);
            c->setObjectName(QString::fromLatin1(nome));
            c->addItems(itens);
            c->setFixedWidth(largura);
            h->addWidget(c);
            return c;
        };
        p.DBComboBox3 = combo("DBComboBox3", {QStringLiteral("E"), QStringLiteral("OU")}, kLarguras[0]);
        p.DBComboBox1 = combo("DBComboBox1", m_campos, kLarguras[1]);
        p.DBComboBox2 = combo("DBComboBox2", operadores, kLarguras[2]);
        for (QLineEdit **e : {&p.DBEdit1, &p.DBEdit2}) {
            *e = new QLineEdit(p.painel);
            (*e)->setMaxLength(40);
            h->addWidget(*e, 1);
        }
        p.DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
        p.DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
        // The panel shows the row's values; the first criterion has no connector to choose.
        const auto texto = [&](int coluna) { return Q_Criterio.value(linha, coluna).toString().trimmed(); };
        // findText returns -1 for a value the box does not list, and the box then shows nothing.
        // The field box ignores case, as linhasFiltro does.
        p.DBComboBox3->setCurrentIndex(p.DBComboBox3->findText(texto(0)));
        p.DBComboBox1->setCurrentIndex(p.DBComboBox1->findText(texto(1), Qt::MatchFixedString));
        p.DBComboBox2->setCurrentIndex(p.DBComboBox2->findText(texto(2)));
        p.DBEdit1->setText(Q_Criterio.value(linha, 3).toString());
        p.DBEdit2->setText(Q_Criterio.value(linha, 4).toString());
        m_listaLayout->insertWidget(linha, p.painel);
        m_paineis.push_back(p);

        // textActivated and textEdited fire only on user action. Filling the boxes above therefore
        // writes nothing back, and a programmatic clear() must be saved explicitly.
        connect(p.DBComboBox3, &QComboBox::textActivated, this,
                [this, linha](const QString &t) { runGuarded([&] { gravaCampo(linha, "CONECTOR", t); }); });
        connect(p.DBComboBox1, &QComboBox::textActivated, this,
                [this, linha](const QString &t) { runGuarded([&] { gravaCampo(linha, "CAMPO", t); }); });
        connect(p.DBComboBox2, &QComboBox::textActivated, this, [this, linha](const QString &t) {
            runGuarded([&] {
                gravaCampo(linha, "OPERADOR", t);
                DBComboBox2Change(linha);
            });
        });
        connect(p.DBEdit1, &QLineEdit::textEdited, this,
                [this, linha](const QString &t) { runGuarded([&] { gravaCampo(linha, "VALOR1", t); }); });
        connect(p.DBEdit2, &QLineEdit::textEdited, this,
                [this, linha](const QString &t) { runGuarded([&] { gravaCampo(linha, "VALOR2", t); }); });
        for (QWidget *w : {static_cast<QWidget *>(p.DBComboBox3), static_cast<QWidget *>(p.DBComboBox1),
                           static_cast<QWidget *>(p.DBComboBox2), static_cast<QWidget *>(p.DBEdit1),
                           static_cast<QWidget *>(p.DBEdit2)})
            w->installEventFilter(this);
        atualizaEdicao(linha);
    }
    // Scrolls to the dataset's current row when it has a panel.
    const int atual = Q_Criterio.currentRow();
    if (atual >= 0 && atual < int(m_paineis.size()))
        DBCtrlGrid1->ensureWidgetVisible(m_paineis[size_t(atual)].painel);
}

// The owning panel is found by the watched widget's parent. setRecNo is 1-based, hence linha + 1.
// The base result is always returned, so no event is consumed here.
bool TF_FiltroGlobal2::eventFilter(QObject *watched, QEvent *event)
{
    // A click or the focus in a panel makes its criterion the current one (the navigator's
    // Insert and Delete act there); a click on a value edit runs its click rule.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress
        || event->type() == QEvent::MouseButtonDblClick) {
        for (size_t i = 0; i < m_paineis.size(); ++i) {
            const Painel &p = m_paineis[i];
            if (static_cast<QWidget *>(watched)->parentWidget() != p.painel)
                continue;
            const int linha = int(i);
            runGuarded([&] {
                if (Q_Criterio.currentRow() != linha)
                    Q_Criterio.setRecNo(linha + 1);
                if (watched == p.DBEdit1 && event->type() != QEvent::FocusIn)
                    DBEdit1Click(linha);
                if (watched == p.DBEdit2)
                    DBEdit2Click(linha);
            });
        }
    }
    return FormBase::eventFilter(watched, event);
}

// Every change is posted at once, so Q_Criterio always holds what the panels show and
// criteriosAtuais reads it directly.
void TF_FiltroGlobal2::gravaCampo(int linha, const char *campo, const QString &valor)
{
    Q_Criterio.setRecNo(linha + 1);
    Q_Criterio.edit();
    Q_Criterio.field(QLatin1String(campo)).setValue(valor);
    Q_Criterio.post();
}

// The value edits take text only where the operator uses them.
void TF_FiltroGlobal2::atualizaEdicao(int linha)
{
    // NULO takes no value and only ENTRE takes a second one. Edits outside those cases are
    // read-only and show a forbidden cursor.
    const Painel &p = m_paineis[size_t(linha)];
    const QString op = p.DBComboBox2->currentText();
    p.DBEdit1->setReadOnly(op == QLatin1String("NULO"));
    p.DBEdit1->setCursor(op == QLatin1String("NULO") ? Qt::ForbiddenCursor : Qt::IBeamCursor);
    p.DBEdit2->setReadOnly(op != QLatin1String("ENTRE"));
    p.DBEdit2->setCursor(op == QLatin1String("ENTRE") ? Qt::IBeamCursor : Qt::ForbiddenCursor);
}

// Sets the defaults of each new criterion. CampoDefault is MTable's first field as read by
// prepara, or empty when MTable has no fields.
void TF_FiltroGlobal2::Q_CriterioAfterInsert()
{
    Q_Criterio.field(QStringLiteral("CONECTOR")).setValue(QStringLiteral("E"));
    Q_Criterio.field(QStringLiteral("OPERADOR")).setValue(QStringLiteral("IGUAL"));
    if (Q_Criterio.field(QStringLiteral("CAMPO")).asString().trimmed().isEmpty())
        Q_Criterio.field(QStringLiteral("CAMPO")).setValue(CampoDefault);
}

// The values the new operator no longer uses are cleared in both the edit and the row. Example:
// switching from ENTRE to IGUAL clears VALOR2 and keeps VALOR1, while NULO clears both.
void TF_FiltroGlobal2::DBComboBox2Change(int linha)
{
    const Painel &p = m_paineis[size_t(linha)];
    const QString op = p.DBComboBox2->currentText();
    if (op == QLatin1String("NULO")) {
        p.DBEdit1->clear();
        gravaCampo(linha, "VALOR1", QString());
    }
    if (op != QLatin1String("ENTRE")) {
        p.DBEdit2->clear();
        gravaCampo(linha, "VALOR2", QString());
    }
    atualizaEdicao(linha);
}

void TF_FiltroGlobal2::DBEdit1Click(int linha)
{
    atualizaEdicao(linha);
}

void TF_FiltroGlobal2::DBEdit2Click(int linha)
{
    atualizaEdicao(linha);
}

void TF_FiltroGlobal2::insereCriterio()
{
    // An empty set needs append because there is no current row to insert at. The rows are rebuilt
    // after the post, and the new current row's field box takes the focus.
    if (Q_Criterio.isEmpty())
        Q_Criterio.append();
    else
        Q_Criterio.insert();
    Q_Criterio.post();
    montaPaineis();
    const int atual = Q_Criterio.currentRow();
    if (atual >= 0)
        m_paineis[size_t(atual)].DBComboBox1->setFocus();
}

void TF_FiltroGlobal2::excluiCriterio()
{
    // Removes the current row, if any, and rebuilds the panels.
    if (Q_Criterio.isEmpty())
        return;
    Q_Criterio.remove();
    montaPaineis();
}

void TF_FiltroGlobal2::B_OK1Click()
{
    accept();
}

void TF_FiltroGlobal2::B_Cancela1Click()
{
    reject();
}

std::vector<CriterioFiltro> TF_FiltroGlobal2::criteriosAtuais()
{
    std::vector<CriterioFiltro> l;
    for (int r = 0; r < Q_Criterio.recordCount(); ++r) {
        CriterioFiltro c;
        QString *destinos[] = {&c.conector, &c.campo, &c.operador, &c.valor1, &c.valor2};
        for (int i = 0; i < 5; ++i)
            *destinos[i] = Q_Criterio.value(r, Q_Criterio.fieldIndex(QLatin1String(kColunas[i]))).toString();
        l.push_back(c);
    }
    return l;
}

// MTable is opened when needed so its field names and parameters can be read. The parameter values
// are kept in paramNames order and are later reapplied by position.
void TF_FiltroGlobal2::prepara(data::DataSet &MTable)
{
    if (!MTable.isActive())
        MTable.open();
    // 1. - 3.
    m_campos.clear();
    for (int i = 0; i < MTable.fieldCount(); ++i)
        m_campos << MTable.fieldName(i);
    CampoDefault = m_campos.value(0);
    ParametersValues.clear();
    for (const QString &p : MTable.paramNames())
        ParametersValues << MTable.paramValue(p);
    if (!Q_Criterio.isActive())
        Q_Criterio.open();
    // 4.
    Q_Criterio.first();
    OK = false;
    montaPaineis();
}

// A rejected dialog returns false and leaves MTable as it was. A bad date shows its own message,
// while any other criterion error shows the general message without its detail. Exceptions of
// other types propagate. The result is OK, which only the end of aplica sets to true.
bool TF_FiltroGlobal2::Filtro(data::DataSet &MTable)
{
    prepara(MTable);
    const int resultado = exec();
    if (resultado != QDialog::Accepted) {
        ParametersValues.clear();
        return false;
    }
    Q_Criterio.first();
    try {
        aplica(MTable);
    } catch (const DataInvalida &e) {
        ParametersValues.clear();
        ui::interacao().erro(this, e.message());
        return false;
    } catch (const CriterioInvalido &) {
        ParametersValues.clear();
        ui::interacao().erro(this, QStringLiteral("Erro no Critério de Seleção!"));
        return false;
    }
    ParametersValues.clear();
    return OK;
}

// Steps 5 to 10: cut the framework's sections, write the criteria, test, reopen.
void TF_FiltroGlobal2::aplica(data::DataSet &MTable)
{
    // ultima searches from the last line back and stops before index 0, so a marker on the first
    // line is never found, giving -1. Example: SELECT, FROM T, the WHERE marker, WHERE, X = 1, the
    // ORDER BY marker, ORDER BY A. The last two lines are set aside, the first two are kept, and
    // the new filter goes between them. Empty criteria drop the earlier filter.
    QStringList trabalho = MTable.sql().lines();
    auto ultima = [&trabalho](const QString &marcador) {
        for (qsizetype i = trabalho.size() - 1; i > 0; --i)
            if (trabalho[i].contains(marcador))
                return i;
        return qsizetype(-1);
    };
    QStringList orderBy;
    if (const qsizetype o = ultima(QStringLiteral("/* Clausula ORDER BY */")); o > 0) {
        orderBy = trabalho.mid(o);
        trabalho = trabalho.first(o);
    }
    if (const qsizetype w = ultima(QStringLiteral("/* Clausula WHERE */")); w > 0)
        trabalho = trabalho.first(w);
    const QStringList filtro = linhasFiltro(criteriosAtuais(), camposFiltro(MTable));
    trabalho << filtro;

    // The test: the same SQL over no rows.
    bool abriu = false;
    {
        // The test runs on a separate dataset with the new SQL and no ORDER BY, so MTable stays
        // open and unchanged if the test fails.
        data::DataSet QryTeste(MTable.database());
        QryTeste.sql().setLines(trabalho);
        // The extra condition goes after the last filter line, or becomes the only WHERE when
        // there is no filter. The test checks that the database accepts the SQL; it never reads
        // rows.
        QryTeste.sql().add(filtro.isEmpty() ? QStringLiteral("WHERE 1 = 0") : QStringLiteral("AND 1 = 0"));
        try {
            const QStringList nomes = QryTeste.paramNames();
            // Values are matched to names by position, up to the shorter of the two lists.
            for (qsizetype i = 0; i < nomes.size() && i < ParametersValues.size(); ++i)
                QryTeste.setParam(nomes[i], ParametersValues[i]);
            QryTeste.open();
            abriu = true;
        } catch (...) {
            abriu = false;
        }
        QryTeste.close();
    }
    if (!abriu)
        throw CriterioInvalido(QStringLiteral("o teste do critério falhou"));
    // MTable is closed and rewritten only after the test passes. If this open throws, OK stays
    // false and the exception leaves aplica.
    MTable.close();
    MTable.sql().setLines(trabalho + orderBy);
    const QStringList nomes = MTable.paramNames();
    for (qsizetype i = 0; i < nomes.size() && i < ParametersValues.size(); ++i)
        MTable.setParam(nomes[i], ParametersValues[i]);
    MTable.open();
    OK = true;
}

} // namespace reinf::framework
