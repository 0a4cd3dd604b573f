// The detail form opening an assessment of 50 000 R-2010 items (head office and branch) and
// 10 000 R-4020 rows, seeded with bare prepared inserts. Each run opens it from the list as the
// user does ("Altera"), then enters every tab; each step is timed up to its painted screen. Next
// to it, in the same run, the plain view (VistaSimples) of each grid's rows: the form's own
// query, parameter bound, every row fetched, shown and painted. The plain views and the form take
// turns for five rounds; the best time of each step is kept.
//
//   ratio screens_detail_open = (show + "Apuração" (the R-2010 tab) + "DIRF" + its "R-4020" tab)
//                               / (plain view of the R-2010 rows + plain view of the R-4020 rows)
//
// "show" runs from the list's "Altera" to the form's first painted screen (building the form,
// its lists, the R-2010 and R-2055 rows, the editing rules). The R-4020 tab is reached through
// "DIRF", whose own step (the R-4010 rows) counts with it.
#include "Cronometro.h"
#include "Telas.h"
#include "VistaSimples.h"
#include "database/DemoSeed.h"
#include "database/Inscricao.h"
#include "platform/core/Money.h"
#include "platform/data/DataSet.h"
#include "platform/ui/InteracaoRoteiro.h"
#include "reinf/forms/TF_ApuracaoReinf.h"
#include "reinf/forms/TF_ApuracaoReinfDetalhes.h"
#include "reinf/service/ApuracaoService.h"
#include "reinf/service/Lancamentos.h"

#include <QApplication>
#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace reinf::bench {

namespace {

using database::DemoInfo;
using forms::TF_ApuracaoReinfDetalhes;

constexpr int kNotas = 5000;
constexpr int kItensPorNota = 10;   // 50 000 R-2010 items
constexpr int kPagamentos = 10000;  // R-4020 rows
constexpr int kFornecedores = 250;
constexpr qint64 kPrimeiroFornecedor = 70001;
constexpr int kRodadas = 5;

void executa(QSqlQuery &q)
{
    if (!q.exec()) {
        std::fprintf(stderr, "sql: %s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

QSqlQuery prepara(data::Database &db, const char *sql)
{
    QSqlQuery q(db.connection());
    if (!q.prepare(QString::fromUtf8(sql))) {
        std::fprintf(stderr, "sql: %s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    }
    return q;
}

// Suppliers, invoices and items of `mes`, every item listed for the assessment, and the R-4020
// rows on the same invoices.
void semeia(data::Database &db, qint64 idApuracao, const QDate &mes)
{
    const data::Dialect &d = db.dialect();
    const qint64 nota0 = db.scalar(QStringLiteral("SELECT COALESCE(MAX(SEQUENCIAL_NOTA_ENTRADA), 0) FROM PELIX_MAT.NOTA_ENTRADA")).toLongLong();
    const qint64 item0 = db.scalar(QStringLiteral("SELECT COALESCE(MAX(SEQUENCIAL_ITEM_ENTRADA), 0) FROM PELIX_MAT.ITEM_ENTRADA")).toLongLong();
    db.startTransaction();
    QSqlQuery f = prepara(db, "INSERT INTO PELIX_MAT.FORNECEDOR (CODIGO_FORNECEDOR, CGC, RAZAO_SOCIAL,"
                              " PREVIDENCIA_SOBRE_RECEITA_BRU, PRODUTOR_RURAL, IND_AQUISICAO_RURAL, OPCAO_CP_FOLHA,"
                              " CODIGO_NATUREZA_RENDIMENTO) VALUES (?, ?, ?, 0, 'N', 1, 'N', 17003)");
    for (qint64 c = kPrimeiroFornecedor; c < kPrimeiroFornecedor + kFornecedores; ++c) {
        f.bindValue(0, c);
        f.bindValue(1, database::punctuateCnpj(database::makeCnpj(QString::number(660000000000 + c * 10000 + 1))));
        f.bindValue(2, QStringLiteral("PRESTADORA DE SERVICOS %1 LTDA").arg(c));
        executa(f);
    }
    QSqlQuery n = prepara(db, "INSERT INTO PELIX_MAT.NOTA_ENTRADA (SEQUENCIAL_NOTA_ENTRADA, CODIGO_EMPRESA, CODIGO_FORNECEDOR,"
                              " ESPECIE, SERIE, NOTA_ENTRADA, DATA_EMISSAO, DATA_ENTRADA, VALOR_TOTAL,"
                              " SEQUENCIAL_CATEGORIA_ENTRADA) VALUES (?, ?, ?, 'NFS', '1', ?, ?, ?, '1000.00', 1)");
    QSqlQuery i = prepara(db, "INSERT INTO PELIX_MAT.ITEM_ENTRADA (SEQUENCIAL_ITEM_ENTRADA, SEQUENCIAL_NOTA_ENTRADA,"
                              " VALOR_TOTAL, CODIGO_TIPO_SERVICO, PREV_POSSUI_CONTRIBUICAO, PREV_BASE_CALCULO, PREV_ALIQUOTA,"
                              " PREV_RETENCAO_PRINCIPAL) VALUES (?, ?, '100.00', 100000001, 1, '100.00', 11, '11.00')");
    QSqlQuery s = prepara(db, "INSERT INTO PELIX_FIS.REINF_SERVICOS_TOMADOS (ID_REINF_APURACAO, SEQUENCIAL_ITEM_ENTRADA)"
                              " VALUES (?, ?)");
    const QVariant emissao = d.toDbValue(mes.addDays(14));
    qint64 item = item0;
    for (int k = 1; k <= kNotas; ++k) {
        n.bindValue(0, nota0 + k);
        n.bindValue(1, k % 4 == 0 ? DemoInfo::kFilial : DemoInfo::kMatriz);
        n.bindValue(2, kPrimeiroFornecedor + k % kFornecedores);
        n.bindValue(3, 900000 + k);
        n.bindValue(4, emissao);
        n.bindValue(5, emissao);
        executa(n);
        for (int j = 0; j < kItensPorNota; ++j) {
            ++item;
            i.bindValue(0, item);
            i.bindValue(1, nota0 + k);
            executa(i);
            s.bindValue(0, idApuracao);
            s.bindValue(1, item);
            executa(s);
        }
    }
    QSqlQuery p = prepara(db, "INSERT INTO PELIX_FIS.REINF_4020 (ID_REINF_4020, ID_REINF_APURACAO, CODIGO_EMPRESA,"
                              " CODIGO_TIPO_IMPOSTO, SEQUENCIAL_NOTA_ENTRADA, DATA, CODIGO_FORNECEDOR,"
                              " CODIGO_NATUREZA_RENDIMENTO, VALOR_BRUTO, BASE_IR, VALOR_IR) VALUES (?, ?, ?, 1, ?, ?, ?,"
                              " 17003, ?, ?, ?)");
    const QVariant pagamento = d.toDbValue(mes.addDays(9));
    for (int k = 0; k < kPagamentos; ++k) {
        const Money bruto = Money::fromCents(qint64(1000 + k % 500) * 100);
        p.bindValue(0, db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4020")));
        p.bindValue(1, idApuracao);
        p.bindValue(2, DemoInfo::kMatriz);
        p.bindValue(3, nota0 + 1 + k % kNotas);
        p.bindValue(4, pagamento);
        p.bindValue(5, kPrimeiroFornecedor + k % kFornecedores);
        p.bindValue(6, bruto.toDecimalString());
        p.bindValue(7, bruto.toDecimalString());
        p.bindValue(8, Money::fromCents(bruto.cents() * 15 / 1000).toDecimalString());
        executa(p);
    }
    db.commit();
}

// The steps after the show, in the order a user visits the tabs: the tab widget and the page
// clicked.
struct Passo {
    const char *nome;
    QTabWidget *TF_ApuracaoReinfDetalhes::*abas;
    std::function<QWidget *(TF_ApuracaoReinfDetalhes &)> pagina;
};

const std::vector<Passo> &passos()
{
    using F = TF_ApuracaoReinfDetalhes;
    static const std::vector<Passo> p = {
        {"Apuração (R-2010)", &F::pgctrlPrincipal, [](F &f) { return f.tbApuracao; }},
        {"R-2050", &F::pgctrlEventos, [](F &f) { return f.tbProducaoRural; }},
        {"R-2055", &F::pgctrlEventos, [](F &f) { return f.tbAquisicaoProducaoRural; }},
        {"CPRB", &F::pgctrlEventos, [](F &f) { return f.tbCPRB; }},
        {"DIRF (R-4010)", &F::pgctrlEventos, [](F &f) { return f.tbDIRF; }},
        {"R-4020", &F::pgctrlDIRF, [](F &f) { return f.pgctrlDIRF->widget(1); }},
        {"R-4040", &F::pgctrlDIRF, [](F &f) { return f.pgctrlDIRF->widget(2); }},
        {"R-4080", &F::pgctrlDIRF, [](F &f) { return f.pgctrlDIRF->widget(3); }},
        {"Fechamento", &F::pgctrlPrincipal, [](F &f) { return f.tbFechamento; }},
        {"Dados do Contribuinte", &F::pgctrlPrincipal, [](F &f) { return f.tbParametros; }},
    };
    return p;
}

void pinta(QWidget *w)
{
    w->repaint();
    QApplication::processEvents();
}

struct Abertura {
    double mostrar = 0;
    std::vector<double> passos;
    int linhasR2010 = 0, linhasR4020 = 0;
};

// One opening from the list: "Altera" on the assessment's row, the show, then every tab.
Abertura abre(data::Database &db, qint64 idApuracao, const QSize &tela)
{
    Abertura a;
    QElapsedTimer t;
    naDetalhe(db, idApuracao, tela, [&] { t.start(); }, [&](TF_ApuracaoReinfDetalhes &f) {
        pinta(&f);
        a.mostrar = double(t.nsecsElapsed()) / 1e9;
        a.linhasR2010 = f.qryServicosTomados->recordCount();
        for (const Passo &p : passos()) {
            QTabWidget *abas = f.*p.abas;
            t.restart();
            emit abas->tabBarClicked(abas->indexOf(p.pagina(f)));
            pinta(&f);
            a.passos.push_back(double(t.nsecsElapsed()) / 1e9);
            if (abas == f.pgctrlDIRF && abas->currentIndex() == 1)
                a.linhasR4020 = f.Qr_R4020->recordCount();
        }
    });
    return a;
}

// One plain view of a grid's rows; answers its seconds.
double plano(data::Database &db, service::Grade grade, qint64 idApuracao, const QSize &tela, int &linhas)
{
    VistaSimples simples;
    const double s = seconds([&] {
        QSqlQuery q(db.connection());
        q.prepare(service::Lancamentos::consulta(grade));
        q.bindValue(QStringLiteral(":PAI"), idApuracao);
        q.exec();
        simples.abrir(std::move(q), tela);
    });
    linhas = simples.model->rowCount();
    return s;
}

} // namespace

void naDetalhe(data::Database &db, qint64 idApuracao, const QSize &tela, const std::function<void()> &antes,
               const std::function<void(TF_ApuracaoReinfDetalhes &)> &dentro)
{
    forms::TF_ApuracaoReinf lista(nullptr, &db);
    lista.show();
    QApplication::processEvents();
    lista.cmbEmpresa->setCurrentIndex(lista.cmbEmpresa->findData(DemoInfo::kMatriz));
    if (!lista.MainTable->locate(QStringLiteral("ID_REINF_APURACAO"), idApuracao)) {
        std::fprintf(stderr, "assessment %lld not in the list\n", static_cast<long long>(idApuracao));
        std::exit(1);
    }
    std::function<void()> naTela = [&] {
        auto *f = qobject_cast<TF_ApuracaoReinfDetalhes *>(QApplication::activeModalWidget());
        if (!f) {
            QTimer::singleShot(0, qApp, naTela);
            return;
        }
        dentro(*f);
        f->done(0);
    };
    QTimer::singleShot(0, qApp, naTela);
    // The form takes the bench's size before its first paint.
    struct Tamanho : QObject {
        QSize tela;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show)
                if (auto *f = qobject_cast<TF_ApuracaoReinfDetalhes *>(o); f && f->size() != tela)
                    f->resize(tela);
            return false;
        }
    } tamanho;
    tamanho.tela = tela;
    qApp->installEventFilter(&tamanho);
    antes();
    lista.B_AlteraClick();
    qApp->removeEventFilter(&tamanho);
}

qint64 apuracaoDaMatriz(data::Database &db, const QDate &mes)
{
    service::Complemento c;
    c.ambiente = 1;
    c.classificacaoTributaria = QStringLiteral("99");
    c.contatoNome = QStringLiteral("ANA PAULA RESPONSAVEL");
    c.contatoCpf = database::makeCpf(QStringLiteral("153509460"));
    c.contatoTelFixo = QStringLiteral("1133334444");
    c.contatoEmail = QStringLiteral("ana@empresa.com.br");
    c.codigoResponsavel = 601;
    c.validadeInicial = mes;
    return service::ApuracaoService(db).novaApuracao(DemoInfo::kMatriz, mes, c);
}

void medirDetalhes(data::Database &db, const QSize &tela)
{
    const QDate mes(2024, 7, 1);
    const qint64 id = apuracaoDaMatriz(db, mes);
    semeia(db, id, mes);
    // Questions the form might ask (none expected) get a cancel instead of a blocking box.
    std::unique_ptr<ui::Interacao> anterior = ui::instalarInteracao(std::make_unique<ui::InteracaoRoteiro>());

    // The rounds alternate the plain views and the form, so that both meet the same load of the
    // machine; the best of each is kept.
    double p2010 = 1e99, p4020 = 1e99;
    Abertura melhor;
    for (int r = 0; r < kRodadas; ++r) {
        int planoR2010 = 0, planoR4020 = 0;
        p2010 = std::min(p2010, plano(db, service::Grade::R2010, id, tela, planoR2010));
        p4020 = std::min(p4020, plano(db, service::Grade::R4020, id, tela, planoR4020));
        const Abertura a = abre(db, id, tela);
        if (a.linhasR2010 != kNotas * kItensPorNota || a.linhasR4020 != kPagamentos || planoR2010 != a.linhasR2010
            || planoR4020 != a.linhasR4020) {
            std::fprintf(stderr, "rows: form R-2010 %d, R-4020 %d; plain R-2010 %d, R-4020 %d\n", a.linhasR2010,
                         a.linhasR4020, planoR2010, planoR4020);
            std::exit(1);
        }
        if (r == 0) {
            melhor = a;
            continue;
        }
        melhor.mostrar = std::min(melhor.mostrar, a.mostrar);
        for (size_t k = 0; k < a.passos.size(); ++k)
            melhor.passos[k] = std::min(melhor.passos[k], a.passos[k]);
    }
    ui::instalarInteracao(std::move(anterior));

    std::printf("detail form over %d R-2010 items and %d R-4020 rows (best of %d):\n", kNotas * kItensPorNota, kPagamentos,
                kRodadas);
    std::printf("  show: %.3f s\n", melhor.mostrar);
    double r2010 = 0, r4020 = 0;
    for (size_t k = 0; k < passos().size(); ++k) {
        const QString nome = QString::fromUtf8(passos()[k].nome);
        std::printf("  tab %s: %.3f s\n", qPrintable(nome), melhor.passos[k]);
        if (nome.startsWith(QStringLiteral("Apuração")))
            r2010 += melhor.passos[k];
        if (nome.startsWith(QStringLiteral("DIRF")) || nome == QStringLiteral("R-4020"))
            r4020 += melhor.passos[k];
    }
    std::printf("  plain view: R-2010 %.3f s, R-4020 %.3f s\n", p2010, p4020);
    std::printf("ratio screens_detail_open: %.2f (target <= 1.5)\n",
                (melhor.mostrar + r2010 + r4020) / (p2010 + p4020));
}

} // namespace reinf::bench
