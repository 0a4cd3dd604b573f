// The module's screens on large assessments, each next to the plain way of doing the same in the
// same run: the returns viewer over 5 000 events of one kind next to a plain QTableView over a
// QSqlQueryModel of the same rows, and the CSV import of 10 000 R-4040 rows next to a bare
// prepared insert of the same rows; then the detail form's opening and its board during a send
// (Detalhes.cpp, Envio.cpp). SQLite demo database; offscreen.
#include "Cronometro.h"
#include "Telas.h"
#include "VistaSimples.h"
#include "database/DemoSeed.h"
#include "database/Inscricao.h"
#include "database/Installer.h"
#include "database/package/AssessmentPackage.h"
#include "platform/core/Money.h"
#include "platform/data/DataSet.h"
#include "platform/data/Database.h"
#include "reinf/forms/TF_ReinfRetorno.h"
#include "reinf/service/ApuracaoService.h"
#include "reinf/service/Importacao.h"
#include "reinf/service/Lancamentos.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace reinf;

namespace {

// The viewer and the plain view must each return exactly this many rows, or the run exits with
// status 1 before printing a ratio.
constexpr int kEventos = 5000;
// The CSV holds this many data rows, and the bare insert writes the same count; the import must
// end with exactly this many R-4040 rows in its assessment.
constexpr int kLinhasCsv = 10000;

// Repaints synchronously and then drains the queued events, so a timed block includes the widget's
// first full paint and whatever show() left pending.
void paint(QWidget *w)
{
    w->repaint();
    QApplication::processEvents();
}

// Ends the whole process with status 1 instead of returning, so a failed insert never reaches the
// commit and no timing is printed over partial data.
void falha(const QSqlQuery &q)
{
    std::fprintf(stderr, "sql: %s\n", qPrintable(q.lastError().text()));
    std::exit(1);
}

// 5 000 refused R-4040 events with their messages and XML, each with its R-4040 row.
void eventos(data::Database &db, qint64 idApuracao)
{
    // One transaction covers all 10 000 inserts (5 000 events plus 5 000 rows).
    db.startTransaction();
    QSqlQuery linha(db.connection());
    // Company 1, nature 19009 and the amounts are fixed in the statement. Only the row id, the
    // assessment, the event id and the date are bound on each pass.
    linha.prepare(QStringLiteral("INSERT INTO PELIX_FIS.REINF_4040 (ID_REINF_4040, ID_REINF_APURACAO, ID_REINF_EVENTO,"
                                 " CODIGO_EMPRESA, CODIGO_NATUREZA_RENDIMENTO, DATA_FATO_GERADOR, VALOR_LIQUIDO, VALOR_BASE_IR,"
                                 " VALOR_IR, DESCRICAO_PAGAMENTO) VALUES (?, ?, ?, 1, 19009, ?, '65.00', '100.00', '135.00', 'BRINDES')"));
    QSqlQuery q(db.connection());
    // The status 'NE' falls inside the plain query's IN ('NE', 'P') filter, and its CASE turns it
    // into 'Com Erro'.
    q.prepare(QStringLiteral("INSERT INTO PELIX_FIS.REINF_EVENTO (ID_REINF_EVENTO, ID_REINF_APURACAO, TIPO_EVENTO,"
                             " SITUACAO_RFB, MENSAGEM, XML_ENVIO, XML_RETORNO) VALUES (?, ?, 'R4040', 'NE', ?, ?, ?)"));
    // The event goes in first so that its sequence id can be bound as the row's ID_REINF_EVENTO.
    // This gives one row per event, which the plain query's join depends on.
    for (int i = 0; i < kEventos; ++i) {
        const qint64 evento = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"));
        q.bindValue(0, evento);
        q.bindValue(1, idApuracao);
        q.bindValue(2, QStringLiteral("MS1063 - O imposto retido (vlrIR) não pode ser superior à base de cálculo (%1)").arg(i));
        q.bindValue(3, QStringLiteral("<Reinf><evtBenefNId id=\"ID%1\"><ideEvento/></evtBenefNId></Reinf>").arg(i));
        q.bindValue(4, QStringLiteral("<Reinf><retornoEvento><dscResp>Evento %1 recusado</dscResp></retornoEvento></Reinf>").arg(i));
        if (!q.exec())
            falha(q);
        linha.bindValue(0, db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4040")));
        linha.bindValue(1, idApuracao);
        linha.bindValue(2, evento);
        // The date goes through the dialect, so it is stored in the form this database expects.
        linha.bindValue(3, db.dialect().toDbValue(QDate(2024, 1, 5)));
        if (!linha.exec())
            falha(linha);
    }
    db.commit();
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is used only when the environment names no platform, so a run under a real display
    // stays possible.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The SQLite files live in the temporary directory. Schema, assessment package and demo seed
    // must be installed in this order before any assessment is opened.
    data::Database db = data::Database::openSqliteFolder(dir.path(), QStringLiteral("screens_bench"));
    database::install(db);
    package::installAssessmentPackage(db);
    database::DemoOptions o;
    o.certificatePath = QStringLiteral(REINF_SOURCE_DIR "/tests/data/certs/teste-12345678000195.pfx");
    o.firstMonth = QDate(2024, 1, 1);
    database::seedDemo(db, o);
    // Every timed form and view is sized to this, so both sides of each ratio paint the same area.
    const QSize tela(1092, 700);

    // The returns viewer over 5 000 events of one kind.
    const qint64 idViewer = bench::apuracaoDaMatriz(db, QDate(2024, 1, 1));
    eventos(db, idViewer);
    // The query yields one row per refused R-4040 event of the assessment, with the text columns
    // cut to 20 characters, ordered by event id.
    const QString plainSql = QStringLiteral(
        "SELECT CASE WHEN E.SITUACAO_RFB = 'P' THEN 'Em Processamento' ELSE 'Com Erro' END SITUACAO,"
        " SUBSTR(M.RAZAO_SOCIAL, 1, 20) NOME, SUBSTR(M.CGC, 1, 20) DOCUMENTO, E.MENSAGEM,"
        " SUBSTR(E.XML_ENVIO, 1, 20) BOTA_XML_ENVIO, SUBSTR(E.XML_RETORNO, 1, 20) BOTA_XML_RETORNO"
        " FROM PELIX_FIS.REINF_EVENTO E JOIN PELIX_FIS.REINF_4040 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
        " LEFT JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA"
        " WHERE E.ID_REINF_APURACAO = %1 AND E.TIPO_EVENTO = 'R4040' AND E.SITUACAO_RFB IN ('NE', 'P')"
        " ORDER BY E.ID_REINF_EVENTO")
                                 .arg(idViewer);
    VistaSimples simples;
    const double plain = best([&] { simples.abrir(plainSql, db.connection(), tela); });
    const int plainRows = simples.model->rowCount();
    // The view is released after its rows are counted, so it is no longer around while the viewer
    // is timed.
    simples.view.reset();
    int viewerRows = 0;
    // Each timed pass builds a new viewer, shows and paints it, and reads its dataset's record
    // count before closing. The opening cost therefore includes the query and the first paint.
    const double viewer = best([&] {
        forms::TF_ReinfRetorno v(nullptr, db, idViewer, engine::teR4040);
        v.resize(tela);
        v.show();
        paint(&v);
        viewerRows = v.cdsRetorno()->recordCount();
        v.close();
    });
    // A mismatch means the two timings covered different work, so nothing is printed and the exit
    // status is 1.
    if (viewerRows != kEventos || plainRows != kEventos) {
        std::fprintf(stderr, "rows: viewer %d, plain %d, expected %d\n", viewerRows, plainRows, kEventos);
        return 1;
    }
    std::printf("returns viewer over %d events: viewer %.3f s, plain view %.3f s\n", kEventos, viewer, plain);
    // For example, viewer 0.60 s over plain 0.40 s prints 1.50, exactly at the target.
    std::printf("ratio screens_returns_viewer: %.2f (target <= 1.5)\n", viewer / plain);

    // The CSV import of 10 000 R-4040 rows next to a bare insert of the same rows.
    QByteArray csv = service::Importacao::cabecalho(service::Grade::R4040).toUtf8() + '\n';
    // The net amount cycles over 65 to 164. For example, i = 137 gives 65 + 37 = 102, written
    // "102,00". Every row is dated 05/02/2024.
    for (int i = 0; i < kLinhasCsv; ++i)
        csv += QStringLiteral("1;19009;05/02/2024;%1,00;;35,00;BRINDE %2;\n").arg(65 + i % 100).arg(i).toUtf8();
    // A separate February assessment keeps the imported rows apart, so the count below sees only
    // them.
    const qint64 idCsv = bench::apuracaoDaMatriz(db, QDate(2024, 2, 1));
    // The import's result is discarded. Success is judged only by the row count read afterwards.
    const double importa = seconds([&] {
        const service::ResultadoImportacao r = service::Importacao(db).importar(service::Grade::R4040, idCsv, csv);
        Q_UNUSED(r);
    });
    const qint64 importadas =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.REINF_4040 WHERE ID_REINF_APURACAO = :A"), {{QStringLiteral("A"), idCsv}})
            .toLongLong();
    // The March assessment keeps the bare rows out of the February count.
    const qint64 idBare = bench::apuracaoDaMatriz(db, QDate(2024, 3, 1));
    const double bare = seconds([&] {
        // The baseline is one transaction and one prepared statement. The base comes from
        // Lancamentos::baseIrR4040 applied to each net amount.
        db.startTransaction();
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("INSERT INTO PELIX_FIS.REINF_4040 (ID_REINF_4040, ID_REINF_APURACAO, CODIGO_EMPRESA,"
                                 " CODIGO_NATUREZA_RENDIMENTO, DATA_FATO_GERADOR, VALOR_LIQUIDO, VALOR_BASE_IR, VALOR_IR,"
                                 " DESCRICAO_PAGAMENTO) VALUES (?, ?, 1, 19009, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < kLinhasCsv; ++i) {
            // The amount is in cents. For example, i = 0 gives 65 × 100 = 6 500 cents, so "65.00"
            // is stored, the same net amount as the CSV's first row.
            const Money liquido = Money::fromCents(qint64(65 + i % 100) * 100);
            q.bindValue(0, db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4040")));
            q.bindValue(1, idBare);
            q.bindValue(2, db.dialect().toDbValue(QDate(2024, 3, 5)));
            q.bindValue(3, liquido.toDecimalString());
            q.bindValue(4, service::Lancamentos::baseIrR4040(liquido).toDecimalString());
            q.bindValue(5, QStringLiteral("35.00"));
            q.bindValue(6, QStringLiteral("BRINDE %1").arg(i));
            if (!q.exec())
                falha(q);
        }
        db.commit();
    });
    // The count is checked after both timings, so a short import still costs the bare run before
    // the exit.
    if (importadas != kLinhasCsv) {
        std::fprintf(stderr, "imported %lld rows, expected %d\n", importadas, kLinhasCsv);
        return 1;
    }
    std::printf("CSV import of %d R-4040 rows: %.0f rows/s (%.3f s); bare insert %.0f rows/s (%.3f s)\n", kLinhasCsv,
                kLinhasCsv / importa, importa, kLinhasCsv / bare, bare);
    // For example, an import of 3.0 s against a bare insert of 1.5 s prints 2.00, exactly at the
    // target.
    std::printf("ratio csv_import_r4040: %.2f (target <= 2)\n", importa / bare);

    // Both measures reuse this database and size and open their own assessments through
    // apuracaoDaMatriz.
    bench::medirDetalhes(db, tela);
    bench::medirEnvio(db, tela);
    return 0;
}
