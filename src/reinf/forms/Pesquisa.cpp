// The word-search dialog: all rows read once, filtered as the user types.
#include "reinf/forms/Pesquisa.h"

#include "platform/data/Query.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace reinf::forms {

namespace {

// The installed answerer. It is empty until instalarPesquisador sets it, and while it is empty
// pesquisar shows the real dialog.
Pesquisador &instalado()
{
    static Pesquisador p;
    return p;
}

// The operator index follows the combo's order ("Iniciado", "Contém", "Igual"). Any index other
// than 0 or 1 falls to the case-insensitive equality.
bool confere(const QString &valor, const QString &procura, int operador)
{
    switch (operador) {
    case 0: return valor.startsWith(procura, Qt::CaseInsensitive);
    case 1: return valor.contains(procura, Qt::CaseInsensitive);
    default: return valor.compare(procura, Qt::CaseInsensitive) == 0;
    }
}

} // namespace

Pesquisador instalarPesquisador(Pesquisador p)
{
    // The old answerer is moved out before the new one is stored, so it can be returned for a
    // later restore.
    Pesquisador anterior = std::move(instalado());
    instalado() = std::move(p);
    return anterior;
}

std::optional<QVariant> pesquisar(QWidget *pai, data::Database &db, const PedidoPesquisa &pedido)
{
    // An installed answerer replaces both the query and the dialog; the database is not touched at
    // all.
    if (instalado())
        return instalado()(pedido);
    data::Query q(db);
    q.setSql(pedido.sql);
    for (auto it = pedido.parametros.begin(); it != pedido.parametros.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    std::vector<QStringList> linhas;
    std::vector<QVariant> chaves;
    // Every row is read once, up front. linhas keeps each column as text for display and
    // filtering, and chaves keeps column 0 as its raw value, which is the answer.
    for (; !q.eof(); q.next()) {
        QStringList l;
        for (int i = 0; i < q.fieldCount(); ++i)
            l << q.value(i).toString();
        linhas.push_back(l);
        chaves.push_back(q.value(0));
    }
    // The column count is read before close, while the query is still open.
    const int nColunas = q.fieldCount();
    q.close();

    QDialog d(pai);
    d.setObjectName(QStringLiteral("F_PesquisaGlobal"));
    d.setWindowTitle(pedido.titulo);
    d.resize(640, 420);
    auto *campo = new QComboBox(&d);
    campo->setObjectName(QStringLiteral("cmbCampo"));
    for (int i = 0; i < nColunas; ++i)
        campo->addItem(i < pedido.legendas.size() ? pedido.legendas.at(i) : QString::number(i + 1));
    // Keeps the default column within range: campoPadrao 1 on a one-column query selects column 0.
    campo->setCurrentIndex(std::clamp(pedido.campoPadrao, 0, std::max(0, nColunas - 1)));
    auto *operador = new QComboBox(&d);
    operador->setObjectName(QStringLiteral("cmbOperador"));
    operador->addItems({QStringLiteral("Iniciado"), QStringLiteral("Contém"), QStringLiteral("Igual")});
    auto *texto = new QLineEdit(&d);
    texto->setObjectName(QStringLiteral("edtProcura"));
    auto *tabela = new QTableWidget(&d);
    tabela->setObjectName(QStringLiteral("grdPesquisa"));
    tabela->setColumnCount(nColunas);
    tabela->setHorizontalHeaderLabels(pedido.legendas.mid(0, nColunas));
    tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabela->setSelectionMode(QAbstractItemView::SingleSelection);
    tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabela->verticalHeader()->hide();
    tabela->horizontalHeader()->setStretchLastSection(true);
    std::vector<int> visiveis;
    // Rebuilds the whole table on each change. visiveis maps each table row to its index in
    // linhas, and an empty search text shows every row.
    const auto filtrar = [&] {
        visiveis.clear();
        for (int i = 0; i < int(linhas.size()); ++i)
            if (texto->text().isEmpty() || confere(linhas[size_t(i)].value(campo->currentIndex()), texto->text(), operador->currentIndex()))
                visiveis.push_back(i);
        tabela->setRowCount(int(visiveis.size()));
        for (int r = 0; r < int(visiveis.size()); ++r)
            for (int c = 0; c < nColunas; ++c)
                tabela->setItem(r, c, new QTableWidgetItem(linhas[size_t(visiveis[size_t(r)])].value(c)));
        // The first match is selected, so OK without a click returns it.
        if (!visiveis.empty())
            tabela->selectRow(0);
    };
    filtrar();
    QObject::connect(texto, &QLineEdit::textChanged, &d, filtrar);
    QObject::connect(campo, &QComboBox::currentIndexChanged, &d, filtrar);
    QObject::connect(operador, &QComboBox::currentIndexChanged, &d, filtrar);
    // A double-click accepts the dialog with the clicked row, which is current at that point.
    QObject::connect(tabela, &QTableWidget::cellDoubleClicked, &d, &QDialog::accept);
    auto *botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(botoes, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    auto *topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("Campo"), &d));
    topo->addWidget(campo);
    topo->addWidget(operador);
    topo->addWidget(texto, 1);
    auto *layout = new QVBoxLayout(&d);
    layout->addLayout(topo);
    layout->addWidget(tabela, 1);
    layout->addWidget(botoes);
    texto->setFocus();
    // Cancel, an empty result or a row out of range all give no answer.
    if (d.exec() != QDialog::Accepted || tabela->currentRow() < 0 || tabela->currentRow() >= int(visiveis.size()))
        return std::nullopt;
    // The table row is mapped back through visiveis, because after filtering table row 0 can be
    // row 7 of linhas.
    return chaves[size_t(visiveis[size_t(tabela->currentRow())])];
}

} // namespace reinf::forms
