// The package test fixture.
#include "PackageFixture.h"

#include "database/Installer.h"
#include "database/package/AssessmentPackage.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"

namespace reinf::test {

// Builds a fresh database for the backend parameter, installs the base objects and then the
// assessment package on it, and seeds the demo data starting in March 2024. mes(i) in the header
// reads from the months this seed returns.
void PackageTest::SetUp()
{
    m_db = std::make_unique<TestDb>(GetParam());
    database::install(db());
    package::installAssessmentPackage(db());
    database::DemoOptions o;
    o.firstMonth = QDate(2024, 3, 1);
    m_demo = database::seedDemo(db(), o);
}

qint64 PackageTest::novaApuracao(qint64 empresa, const QDate &mes, const QString &situacao)
{
    // The key comes from the sequence before the insert, so the caller gets the new id back
    // without reading the table again.
    const qint64 id = db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_APURACAO"));
    // The start date is always moved to the first of the month, so 2024-03-17 is stored as
    // 2024-03-01. Environment 1, classification '99' and validity 2024-01-01 to 2099-12-31 are
    // fixed for every assessment made here.
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.REINF_APURACAO (ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_INICIAL, "
                                "SITUACAO, AMBIENTE, CLASSIFICACAO_TRIBUTARIA, VALIDADE_INICIAL_CONTRIBUINTE, "
                                "VALIDADE_FINAL_CONTRIBUINTE) VALUES (:ID, :C, :D, :S, 1, '99', :VI, :VF)"),
                 {{"ID", id}, {"C", empresa}, {"D", QDate(mes.year(), mes.month(), 1)}, {"S", situacao},
                  {"VI", QDate(2024, 1, 1)}, {"VF", QDate(2099, 12, 31)}});
    return id;
}

void PackageTest::chamar(const QString &procedimento, const QVariantMap &params)
{
    // The short name is turned into the package's full name. Parameters are bound by name, in the
    // map's key order.
    data::StoredProc sp(db(), package::qualified(procedimento));
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        sp.setParam(it.key(), it.value());
    sp.execProc();
}

QVariant PackageTest::funcao(const QString &nome, const QVariantList &args)
{
    // Arguments are bound by position under generated names, so {a, b} becomes ARG0 = a and ARG1 =
    // b. The function's result comes back as the variant.
    data::StoredProc sp(db(), package::qualified(nome));
    for (int i = 0; i < args.size(); ++i)
        sp.setParam(QStringLiteral("ARG%1").arg(i), args[i]);
    return sp.execFunction();
}

std::vector<EventoRow> PackageTest::eventos(qint64 apuracao, const QString &tipo)
{
    std::vector<EventoRow> out;
    // An empty type becomes '%', so LIKE matches every type. A pattern such as 'R20%' matches a
    // prefix. Rows are ordered by id, which is creation order when ids come from the sequence.
    for (const QVariantList &r :
         rows(QStringLiteral("SELECT ID_REINF_EVENTO, TIPO_EVENTO, SITUACAO_RFB, ID_REINF_EVENTO_REFERENCIA, SITUACAO_EVENTO "
                             "FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :A AND TIPO_EVENTO LIKE :T "
                             "ORDER BY ID_REINF_EVENTO"),
              {{"A", apuracao}, {"T", tipo.isEmpty() ? QStringLiteral("%") : tipo}})) {
        // Every listed event must have SITUACAO_EVENTO 'N'. A row that fails this records a test
        // failure but is still returned.
        EXPECT_EQ(r.value(4).toString(), QStringLiteral("N"));
        out.push_back({data::variantToInt64(r.value(0)), r.value(1).toString(), r.value(2).toString(),
                       data::variantToInt64(r.value(3))});
    }
    return out;
}

void PackageTest::situacao(qint64 evento, const QString &situacao)
{
    // The transmission time is always the same fixed instant, 2024-06-01 10:00, whatever situation
    // is written.
    db().execute(QStringLiteral("UPDATE PELIX_FIS.REINF_EVENTO SET SITUACAO_RFB = :S, DATA_TRANSMISSAO = :D "
                                "WHERE ID_REINF_EVENTO = :E"),
                 {{"S", situacao}, {"D", QDateTime(QDate(2024, 6, 1), QTime(10, 0))}, {"E", evento}});
}

qint64 PackageTest::evento(qint64 apuracao, const QString &tipo, const QString &sit)
{
    const qint64 id = db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"));
    // New events are written with SITUACAO_EVENTO 'N', the value eventos() expects.
    db().execute(QStringLiteral("INSERT INTO PELIX_FIS.REINF_EVENTO (ID_REINF_EVENTO, ID_REINF_APURACAO, TIPO_EVENTO, "
                                "SITUACAO_EVENTO, SITUACAO_RFB) VALUES (:E, :A, :T, 'N', :S)"),
                 {{"E", id}, {"A", apuracao}, {"T", tipo}, {"S", sit}});
    return id;
}

qint64 PackageTest::exclusao(qint64 apuracao, qint64 excluido, const QString &sit)
{
    // Two steps are needed: the R9000 event is created through evento(), and only then is its
    // reference pointed at the excluded event.
    const qint64 id = evento(apuracao, QStringLiteral("R9000"), sit);
    db().execute(QStringLiteral("UPDATE PELIX_FIS.REINF_EVENTO SET ID_REINF_EVENTO_REFERENCIA = :R WHERE ID_REINF_EVENTO = :E"),
                 {{"R", excluido}, {"E", id}});
    return id;
}

qint64 PackageTest::count(const QString &sql, const QVariantMap &p)
{
    // The value is the first column of the first row, as scalar() returns it, converted to a
    // 64-bit integer.
    return data::variantToInt64(db().scalar(sql, p));
}

std::vector<QVariantList> PackageTest::rows(const QString &sql, const QVariantMap &p)
{
    data::Query q(db());
    q.setSql(sql);
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        q.setParam(it.key(), it.value());
    // Parameters must be bound before open() runs the query.
    q.open();
    std::vector<QVariantList> out;
    // eof() is tested before each read, so an empty result gives an empty vector. Each row copies
    // every field in column order.
    while (!q.eof()) {
        QVariantList r;
        for (int i = 0; i < q.fieldCount(); ++i)
            r << q.value(i);
        out.push_back(r);
        // Without next() the loop would never reach eof().
        q.next();
    }
    return out;
}

QString PackageTest::text(const QString &sql, const QVariantMap &p)
{
    return db().scalar(sql, p).toString();
}

} // namespace reinf::test
