// The closing generators, the reopening, the exclusion generators and the release procedures.
#include "PackageFixture.h"

#include "platform/core/Error.h"
#include "platform/data/Field.h"

#include <algorithm>
#include <map>

using namespace reinf;
using database::DemoInfo;
using reinf::test::PackageTest;

namespace {

// Fixture with helpers that seed R-2050 and R-4040 rows directly, read a row's event, and capture
// a procedure's error message.
class EventsTest : public PackageTest {
protected:
    // Inserts an R-2050 row of company empresa into assessment a and returns its sequence id. With
    // no event passed, ID_REINF_EVENTO is bound as a typed null, so the row starts unlinked.
    qint64 inserir2050(qint64 a, qint64 empresa, const QVariant &evento = {})
    {
        const qint64 id = db().nextSequence("PELIX_FIS.SQ_REINF_2050");
        db().execute("INSERT INTO PELIX_FIS.REINF_2050 (ID_REINF_2050, ID_REINF_APURACAO, ID_REINF_EVENTO, CODIGO_EMPRESA, "
                     "TIPO_INSCRICAO) VALUES (:ID, :A, :E, :C, 1)",
                     {{"ID", id}, {"A", a}, {"E", evento.isValid() ? evento : QVariant(QMetaType::fromType<qlonglong>())}, {"C", empresa}});
        return id;
    }
    // Same pattern for R-4040, with fixed values: nature 19001, net 65, IR base 100, IR 35, dated
    // three days after mes(0).
    qint64 inserir4040(qint64 a, qint64 empresa, const QVariant &evento = {})
    {
        const qint64 id = db().nextSequence("PELIX_FIS.SQ_REINF_4040");
        db().execute("INSERT INTO PELIX_FIS.REINF_4040 (ID_REINF_4040, ID_REINF_APURACAO, ID_REINF_EVENTO, CODIGO_EMPRESA, "
                     "DATA_FATO_GERADOR, DESCRICAO_PAGAMENTO, CODIGO_NATUREZA_RENDIMENTO, VALOR_LIQUIDO, VALOR_BASE_IR, VALOR_IR) "
                     "VALUES (:ID, :A, :E, :C, :D, 'pagamento', 19001, 65, 100, 35)",
                     {{"ID", id}, {"A", a}, {"E", evento.isValid() ? evento : QVariant(QMetaType::fromType<qlonglong>())},
                      {"C", empresa}, {"D", mes(0).addDays(3)}});
        return id;
    }
    // The table name fills both the table and its id column, so "REINF_2050" queries
    // ID_REINF_2050. Tests read a result of 0 as "the row has no event".
    qint64 eventoDaLinha(const QString &tabela, qint64 id)
    {
        return count(QStringLiteral("SELECT ID_REINF_EVENTO FROM PELIX_FIS.%1 WHERE ID_%1 = :ID").arg(tabela), {{"ID", id}});
    }
    // Returns the message of the Error the procedure throws, or an empty string when it succeeds,
    // so a test can check both that it was refused and what it said.
    QString erro(const QString &procedimento, const QVariantMap &params)
    {
        try {
            chamar(procedimento, params);
        } catch (const Error &e) {
            return e.message();
        }
        return {};
    }
};

// APURARPROCESSOSJUDICIAIS must build, for assessment A, at most one R1070 per process, listing
// every suspension entry A uses. The cases cover what earlier R1070 and R9000 events already hold.
TEST_P(EventsTest, ProcessesOneR1070PerProcessWithEveryEntryTheAssessmentUses)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    // Both assessments are run so that A uses entries through its R-2010 items and its R-2055
    // acquisitions.
    apurar("APURARSERVICOSTOMADOS", a);
    apurar("APURARPRODUCAORURAL", a);
    // R-2010 uses the injunction (principal) and the administrative decision (additional);
    // R-2055 the injunction again. A second entry of the judicial process on the same item.
    const qint64 item = count("SELECT MIN(IEP.SEQUENCIAL_ITEM_ENTRADA) FROM PELIX_MAT.ITEM_ENTRADA_PROCESSO IEP "
                              "JOIN PELIX_FIS.REINF_SERVICOS_TOMADOS ST ON ST.SEQUENCIAL_ITEM_ENTRADA = "
                              "IEP.SEQUENCIAL_ITEM_ENTRADA WHERE ST.ID_REINF_APURACAO = :A AND IEP.ID_REINF_PROCESSO_SUSPENSAO = :S",
                              {{"A", a}, {"S", demo().suspensaoLiminar}});
    // Stops early if no R-2010 item of A carries the injunction, since every later case depends on
    // one.
    ASSERT_NE(item, 0);
    // Adds the suspensaoSem entry to that same item (type 'P', value 10), so A uses two entries of
    // the judicial process.
    db().execute("INSERT INTO PELIX_MAT.ITEM_ENTRADA_PROCESSO (SEQUENCIAL_ITEM_ENTRADA, ID_REINF_PROCESSO_SUSPENSAO, TIPO, VALOR) "
                 "VALUES (:I, :S, 'P', 10)",
                 {{"I", item}, {"S", demo().suspensaoSem}});
    // An entry of the judicial process that A does not use, registered at the authority earlier.
    const qint64 antiga = db().nextSequence("PELIX_FIS.SQ_REINF_PROCESSO_SUSPENSAO");
    // Registers the entry antiga under the same judicial process, but links it to nothing of A's.
    db().execute("INSERT INTO PELIX_FIS.REINF_PROCESSO_SUSPENSAO (ID_REINF_PROCESSO_SUSPENSAO, ID_REINF_PROCESSO, "
                 "CODIGO_SUSPENSAO, CODIGO_INDICATIVO_SUSPENSAO, DATA_DECISAO, CODIGO_INDICATIVO_DEPOSITO) "
                 "VALUES (:S, :P, '7', 92, :D, 'N')",
                 {{"S", antiga}, {"P", demo().processoJudicial}, {"D", QDate(2023, 5, 2)}});
    const qint64 liminar = demo().suspensaoLiminar, sem = demo().suspensaoSem;
    // Sorted ascending because gerados lists each event's entries by entry id.
    const std::vector<qint64> judicial{std::min(liminar, sem), std::max(liminar, sem)};
    const std::vector<qint64> administrativo{demo().suspensaoDefinitiva};
    using Gerado = std::pair<QString, std::vector<qint64>>;   // operation, entries
    const Gerado inclusaoJud{"I", judicial}, inclusaoAdm{"I", administrativo};

    // A's R1070 events in event order, with the operation of their rows; all still unsent.
    const auto gerados = [&] {
        // Starts a new group whenever the event id changes, so the ORDER BY on event id is what
        // keeps one event's rows together.
        std::vector<Gerado> out;
        qint64 ultimo = 0;
        for (const auto &r : rows("SELECT E.ID_REINF_EVENTO, RAP.ID_REINF_PROCESSO_SUSPENSAO, RAP.TIPO_OPERACAO, "
                                  "E.SITUACAO_RFB FROM PELIX_FIS.REINF_EVENTO E LEFT JOIN PELIX_FIS.REINF_APURACAO_PROCESSO RAP "
                                  "ON RAP.ID_REINF_EVENTO = E.ID_REINF_EVENTO WHERE E.ID_REINF_APURACAO = :A "
                                  "AND E.TIPO_EVENTO = 'R1070' ORDER BY E.ID_REINF_EVENTO, RAP.ID_REINF_PROCESSO_SUSPENSAO",
                                  {{"A", a}})) {
            // All R1070 events produced for A must still be NE.
            EXPECT_EQ(r.value(3).toString(), "NE");
            if (data::variantToInt64(r.value(0)) != ultimo)
                out.push_back({r.value(2).toString(), {}});
            ultimo = data::variantToInt64(r.value(0));
            // All rows of one event must share one operation, which is checked against the first
            // row of the group.
            EXPECT_EQ(out.back().first, r.value(2).toString()) << "one operation per event";
            out.back().second.push_back(data::variantToInt64(r.value(1)));
        }
        return out;
    };

    // R1070 events already there for the judicial process; empresa 0 = A itself.
    struct Anterior {
        qint64 empresa;
        const char *situacao;
        const char *operacao;
        std::vector<qint64> entradas;
        const char *exclusao = nullptr;   // situation of an R9000 referencing it; null: none
    };
    // A case has a name, the events that exist beforehand, and the groups A must end up with.
    struct Case {
        const char *name;
        std::vector<Anterior> anteriores;
        std::vector<Gerado> esperado;
    };
    // The state of earlier events decides the outcome. An NE or P inclusion already covers the
    // judicial process. An authorised one missing entries forces an alteration with all of them.
    // An excluded event, or an event of another root, counts as absent. The administrative
    // decision is always included.
    const Case cases[] = {
        {"nothing at the authority", {}, {inclusaoJud, inclusaoAdm}},
        {"pending in another month of the root", {{DemoInfo::kFilial, "NE", "I", {sem}}}, {inclusaoAdm}},
        {"processing for the root", {{DemoInfo::kMatriz, "P", "I", {sem}}}, {inclusaoAdm}},
        {"authorised with every entry A uses", {{DemoInfo::kFilial, "A", "I", {liminar, sem}}}, {inclusaoAdm}},
        {"authorised without one entry: alteration with all",
         {{DemoInfo::kFilial, "A", "I", {sem}}}, {{"A", judicial}, inclusaoAdm}},
        {"registered entries A does not use go in the alteration",
         {{DemoInfo::kMatriz, "A", "I", {antiga}}}, {{"A", {liminar, sem, antiga}}, inclusaoAdm}},
        {"an authorised alteration completed the list",
         {{DemoInfo::kMatriz, "A", "I", {sem}}, {DemoInfo::kFilial, "A", "A", {liminar, sem}}}, {inclusaoAdm}},
        {"an alteration pending for the root",
         {{DemoInfo::kMatriz, "A", "I", {sem}}, {DemoInfo::kFilial, "NE", "A", {sem, antiga}}}, {inclusaoAdm}},
        {"A's unsent alteration is rebuilt with the missing entry",
         {{DemoInfo::kFilial, "A", "I", {sem}}, {0, "NE", "A", {sem}}}, {{"A", judicial}, inclusaoAdm}},
        {"A's unsent inclusion of an entry it no longer uses is rebuilt", {{0, "NE", "I", {antiga}}},
         {inclusaoJud, inclusaoAdm}},
        {"excluded inclusion: included again", {{DemoInfo::kMatriz, "A", "I", {liminar, sem}, "A"}},
         {inclusaoJud, inclusaoAdm}},
        {"excluded alteration: its entries no longer count",
         {{DemoInfo::kMatriz, "A", "I", {sem}}, {DemoInfo::kFilial, "A", "A", {liminar, sem}, "A"}},
         {{"A", judicial}, inclusaoAdm}},
        {"authorised, exclusion not yet sent", {{DemoInfo::kMatriz, "A", "I", {sem}, "NE"}}, {inclusaoJud, inclusaoAdm}},
        {"authorised for another root", {{DemoInfo::kOutraEmpresa, "A", "I", {liminar, sem}}}, {inclusaoJud, inclusaoAdm}},
    };
    // Each case starts from A's own assessment data only.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap pa{{"A", a}};
        // Clears every process link, every R1070 and R9000, and every other assessment, so no case
        // sees the previous case's events.
        db().execute("DELETE FROM PELIX_FIS.REINF_APURACAO_PROCESSO", {});
        db().execute("DELETE FROM PELIX_FIS.REINF_EVENTO WHERE TIPO_EVENTO IN ('R1070', 'R9000')", {});
        db().execute("DELETE FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO <> :A", pa);
        // n++ % 2 puts the first earlier assessment in mes(1) and the second in mes(2), so two
        // earlier events of one case never share an assessment month.
        int n = 0;
        for (const Anterior &ant : c.anteriores) {
            // Company 0 attaches the earlier event to A itself. That is how the cases test
            // rebuilding A's own unsent events.
            const qint64 ap = ant.empresa == 0 ? a : novaApuracao(ant.empresa, mes(1 + n++ % 2));
            const qint64 ev = evento(ap, "R1070", QString::fromLatin1(ant.situacao));
            for (qint64 s : ant.entradas)
                db().execute("INSERT INTO PELIX_FIS.REINF_APURACAO_PROCESSO (ID_REINF_EVENTO, ID_REINF_PROCESSO_SUSPENSAO, "
                             "TIPO_OPERACAO) VALUES (:E, :S, :O)",
                             {{"E", ev}, {"S", s}, {"O", QString::fromLatin1(ant.operacao)}});
            // Adds an R9000 in the given situation that references this event.
            if (ant.exclusao)
                exclusao(ap, ev, QString::fromLatin1(ant.exclusao));
        }
        apurar("APURARPROCESSOSJUDICIAIS", a);
        // Sorts the expected entry lists, since literals like {liminar, sem, antiga} are not
        // written in id order.
        auto esperado = c.esperado;
        for (auto &g : esperado)
            std::sort(g.second.begin(), g.second.end());
        EXPECT_EQ(gerados(), esperado);
        // Running it again creates nothing more.
        apurar("APURARPROCESSOSJUDICIAIS", a);
        // A second run must find everything already generated and change nothing.
        EXPECT_EQ(gerados(), esperado);
    }
}

// GERAREVENTOR1000 creates a new contributor event only when the data changed after the last
// sending or the validity starts anew.
TEST_P(EventsTest, ContributorEventOnlyWhenFirstChangedOrNewValidity)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    // Running it twice on A must still leave a single R1000.
    apurar("GERAREVENTOR1000", a);
    apurar("GERAREVENTOR1000", a);
    const auto primeiro = eventos(a, "R1000");
    ASSERT_EQ(primeiro.size(), 1u);
    // Authorises the event and copies the contributor validity into the authorised columns,
    // recording what was sent.
    situacao(primeiro[0].id, "A");
    db().execute("UPDATE PELIX_FIS.REINF_APURACAO SET VALIDADE_INICIAL_AUTORIZADA = VALIDADE_INICIAL_CONTRIBUINTE, "
                 "VALIDADE_FINAL_AUTORIZADA = VALIDADE_FINAL_CONTRIBUINTE WHERE ID_REINF_APURACAO = :A",
                 {{"A", a}});

    // update runs against the new assessment before generation, and eventos is the number of R1000
    // events B must get.
    struct Case {
        const char *name;
        const char *update; // applied to the new assessment :B
        size_t eventos;
    };
    // Changes that do not move the validity month, or data stamped before the sending, give no
    // event. A later stamp, a new start or an open end gives one.
    const Case cases[] = {
        {"nothing changed", nullptr, 0},
        {"same month of validity", "UPDATE PELIX_FIS.REINF_APURACAO SET VALIDADE_FINAL_CONTRIBUINTE = :D1 WHERE ID_REINF_APURACAO = :B", 0},
        {"data stamped after the sending", "UPDATE PELIX_FIS.REINF_APURACAO SET DATA_ALTERACAO = :D2 WHERE ID_REINF_APURACAO = :B", 1},
        {"data stamped before the sending", "UPDATE PELIX_FIS.REINF_APURACAO SET DATA_ALTERACAO = :D3 WHERE ID_REINF_APURACAO = :B", 0},
        {"new start of validity", "UPDATE PELIX_FIS.REINF_APURACAO SET VALIDADE_INICIAL_CONTRIBUINTE = :D4 WHERE ID_REINF_APURACAO = :B", 1},
        {"open end of validity", "UPDATE PELIX_FIS.REINF_APURACAO SET VALIDADE_FINAL_CONTRIBUINTE = NULL WHERE ID_REINF_APURACAO = :B", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's assessment B and its events, keeping A and A's authorised
        // R1000.
        db().execute("DELETE FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO <> :A", {{"A", a}});
        db().execute("DELETE FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO <> :A AND CODIGO_EMPRESA = 1", {{"A", a}});
        // B is two months after A, so it follows the sending recorded on A.
        const qint64 b = novaApuracao(DemoInfo::kMatriz, mes(2));
        if (c.update) {
            QVariantMap p{{"B", b}};
            // Binds only the parameters the statement names. D2 is later than D3, and the case
            // names say which side of the sending each falls on.
            const QString sql = QString::fromLatin1(c.update);
            if (sql.contains(":D1")) p.insert("D1", QDate(2099, 12, 1));
            if (sql.contains(":D2")) p.insert("D2", QDateTime(QDate(2024, 6, 2), QTime(8, 0)));
            if (sql.contains(":D3")) p.insert("D3", QDateTime(QDate(2024, 5, 30), QTime(8, 0)));
            if (sql.contains(":D4")) p.insert("D4", QDate(2024, 5, 1));
            db().execute(sql, p);
        }
        // Generates for B, and the next line counts only B's R1000 events.
        apurar("GERAREVENTOR1000", b);
        EXPECT_EQ(eventos(b, "R1000").size(), c.eventos);
    }
}

// GERAREVENTOR2050 gives every unlinked row its own event and leaves rows of an authorised event
// alone. R-2060 rows pointing at a missing event are relinked.
TEST_P(EventsTest, CommercialisationAndCprbOneEventPerUnlockedRow)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    // semEvento starts without an event, while travada is locked to an authorised event.
    const qint64 autorizado = evento(a, "R2050", "A");
    const qint64 semEvento = inserir2050(a, DemoInfo::kMatriz);
    const qint64 travada = inserir2050(a, DemoInfo::kFilial, autorizado);
    apurar("GERAREVENTOR2050", a);
    // The unlinked row gets a new non-zero event.
    const qint64 novo = eventoDaLinha("REINF_2050", semEvento);
    EXPECT_NE(novo, 0);
    // The locked row keeps the authorised event.
    EXPECT_EQ(eventoDaLinha("REINF_2050", travada), autorizado);
    // A rerun keeps the same event on the row instead of replacing it.
    apurar("GERAREVENTOR2050", a);
    EXPECT_EQ(eventoDaLinha("REINF_2050", semEvento), novo);
    // Two R2050 events: the authorised one and the new one.
    EXPECT_EQ(eventos(a, "R2050").size(), 2u);

    // A row whose event the user deleted gets a new one.
    const qint64 id2060 = db().nextSequence("PELIX_FIS.SQ_REINF_2060");
    // 999999 is used as an event id that has no event row.
    db().execute("INSERT INTO PELIX_FIS.REINF_2060 (ID_REINF_2060, ID_REINF_APURACAO, ID_REINF_EVENTO, CODIGO_EMPRESA, "
                 "TIPO_INSCRICAO) VALUES (:ID, :A, 999999, 1, 1)",
                 {{"ID", id2060}, {"A", a}});
    apurar("GERAREVENTOR2060", a);
    const auto r2060 = eventos(a, "R2060");
    ASSERT_EQ(r2060.size(), 1u);
    // The row is relinked to the single new R2060 event.
    EXPECT_EQ(eventoDaLinha("REINF_2060", id2060), r2060[0].id);
}

// R-4040 rows are grouped one event per company, reusing a pending event of that company.
// Authorised events stay locked, and pending events left empty are deleted. R-4080 groups by
// paying source.
TEST_P(EventsTest, UnidentifiedPaymentsOneEventPerCompanyReusingPendingOnes)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    // pendente is linked to a head office row, vazio to nothing, and autorizado to a branch row.
    const qint64 pendente = evento(a, "R4040", "NE");
    const qint64 vazio = evento(a, "R4040", "NE");
    const qint64 autorizado = evento(a, "R4040", "A");
    // Head office: one linked row and one unlinked. Branch: one unlinked row and one locked.
    const qint64 m1 = inserir4040(a, DemoInfo::kMatriz, pendente);
    const qint64 m2 = inserir4040(a, DemoInfo::kMatriz);
    const qint64 f1 = inserir4040(a, DemoInfo::kFilial);
    const qint64 f2 = inserir4040(a, DemoInfo::kFilial, autorizado);
    apurar("GERAREVENTOR4040", a);
    // Both head office rows end up on the pending event it already had.
    EXPECT_EQ(eventoDaLinha("REINF_4040", m1), pendente);
    EXPECT_EQ(eventoDaLinha("REINF_4040", m2), pendente);
    // The unlinked branch row gets a new event, because the authorised one is locked to f2 and is
    // not reused.
    const qint64 filial = eventoDaLinha("REINF_4040", f1);
    EXPECT_NE(filial, 0);
    EXPECT_NE(filial, autorizado);
    EXPECT_EQ(eventoDaLinha("REINF_4040", f2), autorizado);
    // The pending event left without rows would block the closing: it is gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_EVENTO = :E", {{"E", vazio}}), 0);
    // Three events: the reused pending one, the branch's new one, and the authorised one.
    EXPECT_EQ(eventos(a, "R4040").size(), 3u);

    // R-4080 groups by paying source.
    for (qint64 fonte : {DemoInfo::kFontePagadora, DemoInfo::kFontePagadora, qint64(502)}) {
        // Two rows for kFontePagadora and one for source 502, all unlinked and of company 1.
        db().execute("INSERT INTO PELIX_FIS.REINF_4080 (ID_REINF_4080, ID_REINF_APURACAO, CODIGO_EMPRESA, DATA_RECEBIMENTO, "
                     "ID_ENTIDADE_FONTE_PAGADORA, CODIGO_NATUREZA_RENDIMENTO, VALOR_BRUTO, VALOR_BASE_IR, VALOR_IR) "
                     "VALUES (:ID, :A, 1, :D, :F, 20001, 100, 100, 1.5)",
                     {{"ID", db().nextSequence("PELIX_FIS.SQ_REINF_4080")}, {"A", a}, {"D", mes(0).addDays(9)}, {"F", fonte}});
    }
    // Two sources give two events.
    apurar("GERAREVENTOR4080", a);
    EXPECT_EQ(eventos(a, "R4080").size(), 2u);
    // Both rows of kFontePagadora share one event.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT ID_REINF_EVENTO) FROM PELIX_FIS.REINF_4080 WHERE ID_ENTIDADE_FONTE_PAGADORA = :F",
                    {{"F", DemoInfo::kFontePagadora}}),
              1);
}

// R-4080 needs one event per pair of paying source and establishment. A pending event that spans
// two establishments must be split, and a pending event of one establishment is reused.
TEST_P(EventsTest, ReceiptsOneEventPerPayingSourceAndEstablishment)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    // A pending event linked before the split joins both establishments (it must end up with
    // one at most); another is the head office's own and is reused.
    const qint64 juntos = evento(a, "R4080", "NE");
    const qint64 matriz = evento(a, "R4080", "NE");
    // Inserts a receipt for source and company. An invalid ev is bound as a typed null, so the row
    // starts unlinked.
    const auto inserir = [&](qint64 fonte, qint64 empresa, const QVariant &ev) {
        db().execute("INSERT INTO PELIX_FIS.REINF_4080 (ID_REINF_4080, ID_REINF_APURACAO, ID_REINF_EVENTO, CODIGO_EMPRESA, "
                     "DATA_RECEBIMENTO, ID_ENTIDADE_FONTE_PAGADORA, CODIGO_NATUREZA_RENDIMENTO, VALOR_BRUTO, VALOR_BASE_IR, "
                     "VALOR_IR) VALUES (:ID, :A, :E, :C, :D, :F, 20001, 100, 100, 1.5)",
                     {{"ID", db().nextSequence("PELIX_FIS.SQ_REINF_4080")}, {"A", a},
                      {"E", ev.isValid() ? ev : QVariant(QMetaType::fromType<qlonglong>())}, {"C", empresa},
                      {"D", mes(0).addDays(9)}, {"F", fonte}});
    };
    // Five rows in three groups: source/head office (juntos, matriz), source/branch (juntos,
    // unlinked), and 502/head office (unlinked).
    inserir(DemoInfo::kFontePagadora, DemoInfo::kMatriz, juntos);
    inserir(DemoInfo::kFontePagadora, DemoInfo::kFilial, juntos);
    inserir(DemoInfo::kFontePagadora, DemoInfo::kMatriz, matriz);
    inserir(DemoInfo::kFontePagadora, DemoInfo::kFilial, {});
    inserir(502, DemoInfo::kMatriz, {});
    apurar("GERAREVENTOR4080", a);

    // For each source and company: the number of distinct events and the lowest event id.
    const auto grupos = rows("SELECT ID_ENTIDADE_FONTE_PAGADORA, CODIGO_EMPRESA, COUNT(DISTINCT ID_REINF_EVENTO), "
                             "MIN(ID_REINF_EVENTO) FROM PELIX_FIS.REINF_4080 WHERE ID_REINF_APURACAO = :A "
                             "GROUP BY ID_ENTIDADE_FONTE_PAGADORA, CODIGO_EMPRESA ORDER BY 1, 2",
                             {{"A", a}});
    // Three groups, each with exactly one event.
    ASSERT_EQ(grupos.size(), 3u);
    for (const QVariantList &g : grupos)
        EXPECT_EQ(g.value(2).toLongLong(), 1) << g.value(0).toLongLong() << "/" << g.value(1).toLongLong();
    // The first group (kFontePagadora, head office) ends on the matriz event, so the head office's
    // own pending event wins over juntos.
    EXPECT_EQ(grupos[0].value(3).toLongLong(), matriz);
    // No event is shared by rows of two different companies.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_4080 R WHERE R.ID_REINF_APURACAO = :A AND EXISTS (SELECT 1 "
                    "FROM PELIX_FIS.REINF_4080 O WHERE O.ID_REINF_EVENTO = R.ID_REINF_EVENTO AND O.CODIGO_EMPRESA <> R.CODIGO_EMPRESA)",
                    {{"A", a}}),
              0);
    // Three R4080 events, one per group.
    EXPECT_EQ(eventos(a, "R4080").size(), 3u);
}

// Each closing generator creates at most one pending event. A new one appears only after the
// earlier one leaves NE.
TEST_P(EventsTest, ClosingEventsAreCreatedOncePerPendingState)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    // An authorised R4010 gives R4099 a 4000-series event to close, as the next test requires.
    evento(a, "R4010", "A");
    // Each generator is run twice, and the checks below expect a single event each time.
    for (const char *p : {"GERAREVENTOR2099", "GERAREVENTOR4099", "GERAREVENTOR2098"}) {
        apurar(p, a);
        apurar(p, a);
    }
    EXPECT_EQ(eventos(a, "R2099").size(), 1u);
    EXPECT_EQ(eventos(a, "R4099").size(), 1u);
    EXPECT_EQ(eventos(a, "R2098").size(), 1u);
    // Once the closing was sent, a new closing (after a reopening) is a new event.
    situacao(eventos(a, "R2099")[0].id, "A");
    // With the R2099 authorised, a rerun creates a second R2099 instead of reusing it.
    apurar("GERAREVENTOR2099", a);
    EXPECT_EQ(eventos(a, "R2099").size(), 2u);
}

// R4099 is created only when the assessment has a current 4000-series event. An R-2010 alone, or a
// 4000 event covered by an authorised exclusion, gives none.
TEST_P(EventsTest, WithholdingClosingOnlyForAPeriodWithCurrentEventsOfTheSeries)
{
    struct Case {
        const char *name;
        const char *tipo;        // the assessment's one event; null: none
        const char *situacao;
        const char *exclusao;    // situation of an R9000 referencing it; null: none
        size_t r4099;
    };
    // Each case has one event of type tipo in situation situacao, an optional R9000 in situation
    // exclusao, and the number of R4099 expected.
    const Case cases[] = {
        {"no event at all", nullptr, nullptr, nullptr, 0},
        {"only the 2000 series", "R2010", "A", nullptr, 0},
        {"individual payments pending", "R4010", "NE", nullptr, 1},
        {"legal-entity payments processing", "R4020", "P", nullptr, 1},
        {"unidentified payments authorised", "R4040", "A", nullptr, 1},
        {"receipts authorised", "R4080", "A", nullptr, 1},
        {"the only 4000 event excluded", "R4010", "A", "A", 0},
    };
    // One assessment shared by all cases. Its events are cleared at the start of each case.
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears all events, so each case sees only the event it creates.
        db().execute("DELETE FROM PELIX_FIS.REINF_EVENTO WHERE TIPO_EVENTO = 'R9000'", {});
        db().execute("DELETE FROM PELIX_FIS.REINF_EVENTO", {});
        // The "no event at all" case creates nothing.
        if (c.tipo) {
            const qint64 ev = evento(a, QString::fromLatin1(c.tipo), QString::fromLatin1(c.situacao));
            if (c.exclusao)
                exclusao(a, ev, QString::fromLatin1(c.exclusao));
        }
        apurar("GERAREVENTOR4099", a);
        const auto r4099 = eventos(a, "R4099");
        ASSERT_EQ(r4099.size(), c.r4099);
        // A generated R4099 must start in NE.
        if (c.r4099) {
            EXPECT_EQ(r4099[0].situacao, "NE");
        }
    }
}

// REABRIRAPURACAO deletes what the closing generated and was not sent, and unlinks rows from it.
// Assessed R-2010 events and the authorised R-2050 stay.
TEST_P(EventsTest, ReopeningUndoesTheUnsentClosing)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARSERVICOSTOMADOS", a);
    // An unlinked R-2050, an unlinked R-4040, and a branch R-2050 already on an authorised event.
    const qint64 r2050 = inserir2050(a, DemoInfo::kMatriz);
    const qint64 r4040 = inserir4040(a, DemoInfo::kMatriz);
    const qint64 r2050Enviado = inserir2050(a, DemoInfo::kFilial, evento(a, "R2050", "A"));
    // The full closing run, which also generates the R1070s and links the unlinked rows.
    for (const char *p : {"GERAREVENTOR1000", "APURARPROCESSOSJUDICIAIS", "GERAREVENTOR2050", "GERAREVENTOR4040",
                          "GERAREVENTOR4080", "GERAREVENTOR2060", "GERAREVENTOR2099", "GERAREVENTOR4099"})
        apurar(p, a);
    // Two R1070s (judicial and administrative), and r2050 now has an event, so the reopening has
    // work to undo.
    ASSERT_EQ(eventos(a, "R1070").size(), 2u);
    ASSERT_NE(eventoDaLinha("REINF_2050", r2050), 0);

    apurar("REABRIRAPURACAO", a);
    // Counts the remaining events by type.
    std::map<QString, int> porTipo;
    for (const auto &e : eventos(a))
        ++porTipo[e.tipo];
    // What the closing generated is gone; the assessed R-2010 and the authorised R-2050 stay.
    EXPECT_EQ(porTipo, (std::map<QString, int>{{"R2010", 3}, {"R2050", 1}}));
    // The process links built by APURARPROCESSOSJUDICIAIS are removed along with the R1070s.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_APURACAO_PROCESSO"), 0);
    // Rows that were linked by the closing run are unlinked, while the row on the authorised event
    // keeps its link.
    EXPECT_EQ(eventoDaLinha("REINF_2050", r2050), 0);
    EXPECT_EQ(eventoDaLinha("REINF_4040", r4040), 0);
    EXPECT_NE(eventoDaLinha("REINF_2050", r2050Enviado), 0);
}

// Exclusion creates one R9000 per authorised event of the type that has no exclusion yet.
// Processing and pending events are skipped, and a rerun adds nothing.
TEST_P(EventsTest, ExclusionOfServicesTakenOnePerAuthorisedCurrentEvent)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARSERVICOSTOMADOS", a);
    const auto evs = eventos(a, "R2010");
    ASSERT_EQ(evs.size(), 3u);
    // Two authorised events and one processing.
    situacao(evs[0].id, "A");
    situacao(evs[1].id, "A");
    situacao(evs[2].id, "P");
    // Run twice, yet the next check expects only two R9000s.
    apurar("GERAREVENTOEXCLUSAOR2010", a);
    apurar("GERAREVENTOEXCLUSAOR2010", a);
    const auto r9000 = eventos(a, "R9000");
    // The two exclusions reference the two authorised events in order, and each starts NE.
    ASSERT_EQ(r9000.size(), 2u);
    EXPECT_EQ(r9000[0].referencia, evs[0].id);
    EXPECT_EQ(r9000[1].referencia, evs[1].id);
    EXPECT_EQ(r9000[0].situacao, "NE");

    // By kind, for every authorised current event of that kind ("R-4010" spelled either way).
    evento(a, "R4010", "A");
    // Adds authorised and pending R4010 events. Only the two authorised ones should get
    // exclusions.
    evento(a, "R4010", "A");
    evento(a, "R4010", "NE");
    // The type is given as "R-4010" with the hyphen and must match events stored as R4010.
    chamar("GERAREVENTOEXCLUSAO", {{"P_ID_REINF_APURACAO", a}, {"P_TIPO_EVENTO", "R-4010"}});
    // 2 from R-2010 plus 2 from R-4010 gives 4. The pending R4010 is skipped.
    EXPECT_EQ(eventos(a, "R9000").size(), 4u);
    // Excluding R1000 by type is refused with an error.
    EXPECT_FALSE(erro("GERAREVENTOEXCLUSAO", {{"P_ID_REINF_APURACAO", a}, {"P_TIPO_EVENTO", "R1000"}}).isEmpty());
}

// The per-event exclusion refuses every event except an authorised one of its own kind, in this
// assessment, without an exclusion. Each refusal names the event.
TEST_P(EventsTest, ExclusionOfOneEventRefusesAnythingButAnAuthorisedCurrentEventOfItsKind)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    // Another assessment of the same company, used to test an event that belongs elsewhere.
    const qint64 outra = novaApuracao(DemoInfo::kMatriz, mes(2));
    const qint64 ok = evento(a, "R2050", "A");
    const qint64 pendente = evento(a, "R2050", "NE");
    const qint64 processando = evento(a, "R2050", "P");
    const qint64 deOutra = evento(outra, "R2050", "A");
    const qint64 outroTipo = evento(a, "R2060", "A");
    const qint64 excluido = evento(a, "R2050", "A");
    // excluido already has an R9000, which is the "já possui" case below.
    exclusao(a, excluido);
    struct Case {
        qint64 evento;
        const char *trecho;
    };
    // The message fragment expected for each refused event. 424242 is used as an id with no event.
    const Case cases[] = {{pendente, "não está autorizado"}, {processando, "não está autorizado"},
                          {deOutra, "não pertence"}, {outroTipo, "R2060"}, {excluido, "já possui"},
                          {424242, "não foi encontrado"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trecho);
        const QString msg = erro("GERAREVENTOEXCLUSAOR2050", {{"P_ID_REINF_APURACAO", a}, {"P_ID_REINF_EVENTO", c.evento}});
        // Every message must contain the refused event's id as well as its fragment.
        EXPECT_TRUE(msg.contains(QString::number(c.evento))) << msg.toStdString();
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.trecho))) << msg.toStdString();
    }
    // Only the R9000 from the setup exists, so none of the refused calls created anything.
    EXPECT_EQ(eventos(a, "R9000").size(), 1u);
    // The valid call creates a second R9000 that references ok and starts NE.
    chamar("GERAREVENTOEXCLUSAOR2050", {{"P_ID_REINF_APURACAO", a}, {"P_ID_REINF_EVENTO", ok}});
    const auto r = eventos(a, "R9000");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].referencia, ok);
    EXPECT_EQ(r[1].situacao, "NE");
}

// Each LIBERAR…EXCLUIDO procedure frees the data of an event whose exclusion is accepted. Assessed
// tables delete the rows, generated tables only unlink them.
TEST_P(EventsTest, ReleasingAnAcceptedExclusionFreesTheExcludedData)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    // Fills the four assessed tables. The rows inserted below give the other four tables rows on
    // authorised events.
    apurar("APURARSERVICOSTOMADOS", a);
    apurar("APURARPRODUCAORURAL", a);
    apurar("APURARCREDITOPESSOAFISICA", a);
    apurar("APURARCREDITOPESSOAJURIDICA", a);
    // R-2050 and R-4040 rows linked to authorised events through the fixture's helpers.
    const qint64 r2050 = inserir2050(a, DemoInfo::kMatriz, evento(a, "R2050", "A"));
    const qint64 r4040 = inserir4040(a, DemoInfo::kMatriz, evento(a, "R4040", "A"));
    // R-2060 and R-4080 rows, each on its own authorised event, inserted inline.
    db().execute("INSERT INTO PELIX_FIS.REINF_2060 (ID_REINF_2060, ID_REINF_APURACAO, ID_REINF_EVENTO, CODIGO_EMPRESA, "
                 "TIPO_INSCRICAO) VALUES (:ID, :A, :E, 1, 1)",
                 {{"ID", db().nextSequence("PELIX_FIS.SQ_REINF_2060")}, {"A", a}, {"E", evento(a, "R2060", "A")}});
    db().execute("INSERT INTO PELIX_FIS.REINF_4080 (ID_REINF_4080, ID_REINF_APURACAO, ID_REINF_EVENTO, CODIGO_EMPRESA, "
                 "DATA_RECEBIMENTO, ID_ENTIDADE_FONTE_PAGADORA, CODIGO_NATUREZA_RENDIMENTO, VALOR_BRUTO, VALOR_BASE_IR, "
                 "VALOR_IR) VALUES (:ID, :A, :E, 1, :D, 501, 20001, 100, 100, 1.5)",
                 {{"ID", db().nextSequence("PELIX_FIS.SQ_REINF_4080")}, {"A", a}, {"E", evento(a, "R4080", "A")},
                  {"D", mes(0).addDays(9)}});

    struct Case {
        const char *tipo;
        const char *tabela;
        bool apaga; // rows deleted (else only unlinked)
    };
    // apaga marks the assessed tables, whose rows are deleted. The others only have their link set
    // to null.
    const Case cases[] = {{"R2010", "REINF_SERVICOS_TOMADOS", true}, {"R2055", "REINF_2055", true},
                          {"R4010", "REINF_4010", true}, {"R4020", "REINF_4020", true}, {"R2050", "REINF_2050", false},
                          {"R2060", "REINF_2060", false}, {"R4040", "REINF_4040", false}, {"R4080", "REINF_4080", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tipo);
        const QString tabela = QString::fromLatin1(c.tabela);
        // Takes the lowest event id in the table as the one to exclude, and stops if the table has
        // no linked row.
        const qint64 excluido = count(QStringLiteral("SELECT MIN(ID_REINF_EVENTO) FROM PELIX_FIS.%1").arg(tabela));
        ASSERT_NE(excluido, 0);
        // Forces the event to A, since events from assessment start as NE.
        situacao(excluido, "A");
        const qint64 antes = count(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.%1").arg(tabela));
        const qint64 ligadas = count(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.%1 WHERE ID_REINF_EVENTO = :E").arg(tabela),
                                     {{"E", excluido}});
        ASSERT_GT(ligadas, 0);
        // exclusao returns the new R9000's id, in situation NE.
        const qint64 r9000 = exclusao(a, excluido, "NE");
        // Builds the procedure name from the type, e.g. "LIBERARR2010EXCLUIDO".
        const QString nome = QStringLiteral("LIBERAR%1EXCLUIDO").arg(QLatin1String(c.tipo));
        // Not yet accepted: refused, nothing released.
        EXPECT_TRUE(erro(nome, {{"P_ID_REINF_EVENTO", r9000}}).contains(QString::number(r9000)));
        // The refused call must leave every linked row in place.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.%1 WHERE ID_REINF_EVENTO = :E").arg(tabela), {{"E", excluido}}),
                  ligadas);
        situacao(r9000, "A");
        // Once the R9000 is authorised, the release succeeds.
        chamar(nome, {{"P_ID_REINF_EVENTO", r9000}});
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.%1 WHERE ID_REINF_EVENTO = :E").arg(tabela), {{"E", excluido}}), 0);
        // Deleting tables lose exactly ligadas rows. Unlinking tables keep the same row count.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.%1").arg(tabela)), c.apaga ? antes - ligadas : antes);
    }
    // Deleting R-2055 headers also removes their acquisitions, so no acquisition is left pointing
    // at a missing header.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_2055_AQUISICAO A LEFT JOIN PELIX_FIS.REINF_2055 R "
                    "ON R.ID_REINF_2055 = A.ID_REINF_2055 WHERE R.ID_REINF_2055 IS NULL"),
              0);
    // The helper-inserted rows from the setup are now unlinked.
    EXPECT_EQ(eventoDaLinha("REINF_2050", r2050), 0);
    EXPECT_EQ(eventoDaLinha("REINF_4040", r4040), 0);

    // An exclusion of another kind is refused by name.
    const qint64 r2060 = evento(a, "R2060", "A");
    // An accepted exclusion of an R2060 event.
    const qint64 r9000 = exclusao(a, r2060, "A");
    // Passing it to the R-2050 release is refused, and the message names R2060.
    const QString msg = erro("LIBERARR2050EXCLUIDO", {{"P_ID_REINF_EVENTO", r9000}});
    EXPECT_TRUE(msg.contains("R2060")) << msg.toStdString();
}

// Registers every EventsTest case once per backend.
REINF_INSTANTIATE_BACKENDS(EventsTest);

} // namespace
