// The assessing procedures on the demo data: the rows and events they leave, and the
// re-assessment rule.
#include "PackageFixture.h"

#include "database/package/NaturezaRendimento.h"
#include "platform/data/Field.h"

#include <map>
#include <set>

using namespace reinf;
using database::DemoInfo;
using reinf::test::PackageTest;

namespace {

// Fixture for the assessing procedures, with two helpers that read R-2010 results back from the
// database. Each TEST_P below runs once for every backend instantiated at the end of the file.
class AssessmentTest : public PackageTest {
protected:
    // Turns a database value into a two-decimal money string, so expected amounts can be written
    // as literals like "600.00" whatever numeric type the backend returns.
    QString money(const QVariant &v) { return data::Field({}, v).asMoney().toDecimalString(); }

    // (supplier, invoice company) → event, for the R-2010 rows of an assessment.
    std::map<std::pair<qint64, qint64>, std::set<qint64>> eventosR2010(qint64 a)
    {
        // The value is a set of event ids, not one id, so a pair whose rows point at two events
        // shows up as a set of size two instead of one id silently overwriting the other.
        std::map<std::pair<qint64, qint64>, std::set<qint64>> out;
        // Goes from each services-taken row to its invoice item and then to the invoice header to
        // get the supplier and the invoice's company, limited to assessment a.
        for (const QVariantList &r : rows("SELECT N.CODIGO_FORNECEDOR, N.CODIGO_EMPRESA, ST.ID_REINF_EVENTO "
                                          "FROM PELIX_FIS.REINF_SERVICOS_TOMADOS ST "
                                          "JOIN PELIX_MAT.ITEM_ENTRADA IE ON IE.SEQUENCIAL_ITEM_ENTRADA = ST.SEQUENCIAL_ITEM_ENTRADA "
                                          "JOIN PELIX_MAT.NOTA_ENTRADA N ON N.SEQUENCIAL_NOTA_ENTRADA = IE.SEQUENCIAL_NOTA_ENTRADA "
                                          "WHERE ST.ID_REINF_APURACAO = :A",
                                          {{"A", a}}))
            out[{data::variantToInt64(r.value(0)), data::variantToInt64(r.value(1))}].insert(data::variantToInt64(r.value(2)));
        return out;
    }
    // Gives the one event of a (supplier, company) pair, or 0 when the pair has no rows and also
    // when its rows point at more than one event. Either case then fails any comparison with a
    // real event id.
    qint64 eventoDe(qint64 a, qint64 fornecedor, qint64 empresa)
    {
        // Rebuilds the map from the database on every call, so the result reflects the latest
        // apurar run.
        const auto m = eventosR2010(a);
        const auto it = m.find({fornecedor, empresa});
        return it == m.end() || it->second.size() != 1 ? 0 : *it->second.begin();
    }
};

// Three items with withholding spread over two suppliers and two establishments must give three
// rows, three pairs and three events.
TEST_P(AssessmentTest, ServicesTakenOneEventPerSupplierAndBranch)
{
    // A new assessment of the head office for the first demo month. The same setup starts most
    // tests.
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARSERVICOSTOMADOS", a);

    // Items with withholding of the group's head office and branch; the unrelated company's and
    // the goods item are left out.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_SERVICOS_TOMADOS WHERE ID_REINF_APURACAO = :A", {{"A", a}}), 3);
    const auto m = eventosR2010(a);
    // Three rows and three distinct pairs mean each pair has exactly one row.
    ASSERT_EQ(m.size(), 3u);
    // Collects every event id the rows point at, to check below that the events table holds
    // exactly these.
    std::set<qint64> todos;
    for (const auto &[chave, evs] : m) {
        EXPECT_EQ(evs.size(), 1u);
        todos.insert(evs.begin(), evs.end());
    }
    // The cleaning supplier appears at both establishments and gets two separate pairs, so one
    // supplier can have several events, one per establishment.
    EXPECT_TRUE(m.count({DemoInfo::kFornecedorLimpeza, DemoInfo::kMatriz}));
    EXPECT_TRUE(m.count({DemoInfo::kFornecedorLimpeza, DemoInfo::kFilial}));
    EXPECT_TRUE(m.count({DemoInfo::kFornecedorVigilancia, DemoInfo::kMatriz}));
    // The events table must agree with the rows: three R2010 events, all NE, each referenced by
    // some row, so there is no orphan event.
    const auto evs = eventos(a, "R2010");
    ASSERT_EQ(evs.size(), 3u);
    for (const auto &e : evs) {
        EXPECT_EQ(e.situacao, "NE");
        EXPECT_TRUE(todos.count(e.id));
    }

    // A month without documents of the group gives nothing.
    const qint64 vazio = novaApuracao(DemoInfo::kMatriz, mes(1));
    // The second month has no documents of the group, and eventos without a type shows that no
    // event of any kind was created.
    apurar("APURARSERVICOSTOMADOS", vazio);
    EXPECT_TRUE(eventos(vazio).empty());
}

// Locked events (A and P) and their rows survive a reassessment. Pending ones are rebuilt, and an
// excluded authorised event stops locking its data.
TEST_P(AssessmentTest, ReassessingServicesKeepsLockedEventsAndRebuildsTheRest)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARSERVICOSTOMADOS", a);
    // Captures the three events before the situations change. The security supplier's event is
    // left NE as the unlocked case.
    const qint64 autorizado = eventoDe(a, DemoInfo::kFornecedorLimpeza, DemoInfo::kMatriz);
    const qint64 processando = eventoDe(a, DemoInfo::kFornecedorLimpeza, DemoInfo::kFilial);
    const qint64 pendente = eventoDe(a, DemoInfo::kFornecedorVigilancia, DemoInfo::kMatriz);
    situacao(autorizado, "A");
    situacao(processando, "P");

    // Reassessing the same assessment, with one event authorised and one processing.
    apurar("APURARSERVICOSTOMADOS", a);
    // Both locked pairs keep their original event ids.
    EXPECT_EQ(eventoDe(a, DemoInfo::kFornecedorLimpeza, DemoInfo::kMatriz), autorizado);
    EXPECT_EQ(eventoDe(a, DemoInfo::kFornecedorLimpeza, DemoInfo::kFilial), processando);
    // The pending pair gets a new non-zero event id, and the next check shows the old NE event row
    // is deleted rather than left behind.
    const qint64 novo = eventoDe(a, DemoInfo::kFornecedorVigilancia, DemoInfo::kMatriz);
    EXPECT_NE(novo, 0);
    EXPECT_NE(novo, pendente);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_EVENTO = :E", {{"E", pendente}}), 0);
    // Still three rows, so the rebuild replaced the pending pair's row instead of adding to it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_SERVICOS_TOMADOS WHERE ID_REINF_APURACAO = :A", {{"A", a}}), 3);

    // Once the authorised event is excluded it is no longer locked: its items go to a new event,
    // and the excluded event itself stays for the exclusion to name.
    exclusao(a, autorizado);
    apurar("APURARSERVICOSTOMADOS", a);
    // After the exclusion, the head office's cleaning items get a new event.
    const qint64 refeito = eventoDe(a, DemoInfo::kFornecedorLimpeza, DemoInfo::kMatriz);
    EXPECT_NE(refeito, autorizado);
    EXPECT_NE(refeito, 0);
    // The excluded event itself stays in the table and is still in situation A.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_EVENTO = :E AND SITUACAO_RFB = 'A'",
                    {{"E", autorizado}}),
              1);
    // The processing event is untouched through both reassessments.
    EXPECT_EQ(eventoDe(a, DemoInfo::kFornecedorLimpeza, DemoInfo::kFilial), processando);
}

// Rural production gives one header row, one acquisition and one event per producer-establishment
// pair. The suspension process is carried down to the acquisition.
TEST_P(AssessmentTest, RuralProductionOneRowAndEventPerProducerAndEstablishment)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARPRODUCAORURAL", a);
    // ORDER BY company puts the head office first, matching the order of the exp table below.
    const auto r = rows("SELECT R.CODIGO_EMPRESA, R.TIPO_INSCRICAO, R.NUMERO_INSCRICAO, AQ.IND_AQUISICAO, AQ.INDOPCCP, "
                        "AQ.VALOR_RECEITA_BRUTA, AQ.VALOR_CONTRIBUICAO, AQ.VALOR_CONTRIBUICAO_GILRAT, "
                        "AQ.VALOR_CONTRIBUICAO_SENAR, R.ID_REINF_EVENTO, AQ.ID_REINF_2055_AQUISICAO "
                        "FROM PELIX_FIS.REINF_2055 R JOIN PELIX_FIS.REINF_2055_AQUISICAO AQ ON AQ.ID_REINF_2055 = R.ID_REINF_2055 "
                        "WHERE R.ID_REINF_APURACAO = :A ORDER BY R.CODIGO_EMPRESA",
                        {{"A", a}});
    ASSERT_EQ(r.size(), 2u);
    // The expected registration numbers are read from entities 401 and 402 instead of being
    // written out. The head office row must carry the first (type 2) and the branch row the second
    // (type 1).
    const QString cpfProdutor = text("SELECT CPF_CNPJ FROM PELIX_VEN.ENTIDADE WHERE ID_ENTIDADE = 401");
    const QString cnpjProdutor = text("SELECT CPF_CNPJ FROM PELIX_VEN.ENTIDADE WHERE ID_ENTIDADE = 402");
    struct Exp {
        qint64 empresa;
        int tipo;
        QString inscricao, opcao, bruto, cp, gilrat, senar;
    };
    // Per row: company, registration type and number, option flag, then gross revenue and the
    // three contribution amounts as money strings.
    const Exp exp[] = {{DemoInfo::kMatriz, 2, cpfProdutor, "N", "50000.00", "600.00", "50.00", "100.00"},
                       {DemoInfo::kFilial, 1, cnpjProdutor, "S", "30000.00", "510.00", "30.00", "75.00"}};
    // Collects each row's event. Two distinct ids mean each producer-establishment pair has its
    // own event.
    std::set<qint64> evs;
    for (size_t i = 0; i < 2; ++i) {
        // Labels any failure inside the loop with the row index.
        SCOPED_TRACE(i);
        EXPECT_EQ(data::variantToInt64(r[i].value(0)), exp[i].empresa);
        EXPECT_EQ(r[i].value(1).toInt(), exp[i].tipo);
        EXPECT_EQ(r[i].value(2).toString(), exp[i].inscricao);
        // Both rows must have acquisition indicator 1.
        EXPECT_EQ(r[i].value(3).toInt(), 1);
        EXPECT_EQ(r[i].value(4).toString(), exp[i].opcao);
        EXPECT_EQ(money(r[i].value(5)), exp[i].bruto);
        EXPECT_EQ(money(r[i].value(6)), exp[i].cp);
        EXPECT_EQ(money(r[i].value(7)), exp[i].gilrat);
        EXPECT_EQ(money(r[i].value(8)), exp[i].senar);
        evs.insert(data::variantToInt64(r[i].value(9)));
    }
    EXPECT_EQ(evs.size(), 2u);
    // The events table has exactly the two events the rows point at.
    EXPECT_EQ(eventos(a, "R2055").size(), 2u);
    // The first month's soybean invoice carries a suspension process.
    const auto proc = rows("SELECT P.ID_REINF_2055_AQUISICAO, P.ID_REINF_PROCESSO_SUSPENSAO, P.VALOR_CONTRIB_SUSPENSA "
                           "FROM PELIX_FIS.REINF_2055_PROCESSO P");
    // This query has no assessment filter, so it counts the whole table. It relies on this test
    // being the only one that has run rural assessment on this database.
    ASSERT_EQ(proc.size(), 1u);
    // The process row hangs off the head office acquisition (r[0]), the one bought with the
    // soybean invoice.
    EXPECT_EQ(proc[0].value(0), r[0].value(10));
    EXPECT_EQ(data::variantToInt64(proc[0].value(1)), demo().suspensaoLiminar);
    EXPECT_EQ(money(proc[0].value(2)), "150.00");
}

// Authorising one producer's event keeps its header row intact, while the other is rebuilt with
// fresh children.
TEST_P(AssessmentTest, ReassessingRuralProductionKeepsTheAuthorisedProducer)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARPRODUCAORURAL", a);
    // Ordered by company so that index 0 is the head office both before and after the rerun.
    const auto antes = rows("SELECT ID_REINF_2055, ID_REINF_EVENTO FROM PELIX_FIS.REINF_2055 WHERE ID_REINF_APURACAO = :A "
                            "ORDER BY CODIGO_EMPRESA",
                            {{"A", a}});
    ASSERT_EQ(antes.size(), 2u);
    // Authorises the head office's event, which is column 1 of row 0.
    situacao(data::variantToInt64(antes[0].value(1)), "A");
    apurar("APURARPRODUCAORURAL", a);
    const auto depois = rows("SELECT ID_REINF_2055, ID_REINF_EVENTO FROM PELIX_FIS.REINF_2055 WHERE ID_REINF_APURACAO = :A "
                             "ORDER BY CODIGO_EMPRESA",
                             {{"A", a}});
    ASSERT_EQ(depois.size(), 2u);
    // The whole head office row (header id and event id) is unchanged.
    EXPECT_EQ(depois[0], antes[0]);
    // The branch row is rebuilt, so its header id changes.
    EXPECT_NE(depois[1].value(0), antes[1].value(0));
    // The rebuilt row's old acquisition and process rows are gone, not duplicated. Counts stay at
    // 2 and 1, and the single process row belongs to the head office's locked acquisition.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_2055_AQUISICAO"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_2055_PROCESSO"), 1);
    EXPECT_EQ(eventos(a, "R2055").size(), 2u);
}

// Payments to individuals get their nature, taxable income and IR from the nature rule. The form's
// completion function must give the same amounts.
TEST_P(AssessmentTest, PaymentsToIndividualsFilledByTheNatureRule)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARCREDITOPESSOAFISICA", a);
    // Ordered by supplier, so r[0] is the self-employed supplier and r[1] is the other individual.
    const auto r = rows("SELECT CODIGO_FORNECEDOR, CODIGO_TIPO_IMPOSTO, CODIGO_NATUREZA_RENDIMENTO, VALOR_BRUTO, "
                        "RENDIMENTO_TRIBUTAVEL, VALOR_IR, DATA, ID_REINF_EVENTO, SEQUENCIAL_NOTA_ENTRADA "
                        "FROM PELIX_FIS.REINF_4010 WHERE ID_REINF_APURACAO = :A ORDER BY CODIGO_FORNECEDOR",
                        {{"A", a}});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(data::variantToInt64(r[0].value(0)), DemoInfo::kFornecedorAutonomo);
    EXPECT_EQ(r[0].value(1).toInt(), 1);
    EXPECT_EQ(r[0].value(2).toInt(), 10002);
    EXPECT_EQ(money(r[0].value(3)), "3000.00");
    EXPECT_EQ(money(r[0].value(4)), "3000.00");
    EXPECT_EQ(money(r[0].value(5)), "450.00");
    // The payment date must be six days after mes(0), compared as a date whatever form the backend
    // stores it in.
    EXPECT_EQ(data::Dialect::dateFromDb(r[0].value(6)), mes(0).addDays(6));
    EXPECT_EQ(r[1].value(2).toInt(), 13002);
    EXPECT_EQ(money(r[1].value(5)), "600.00");
    // Each supplier's row has its own event.
    EXPECT_NE(r[0].value(7), r[1].value(7));
    EXPECT_EQ(eventos(a, "R4010").size(), 2u);
    // The form's completion of the same row gives the same values.
    const auto v = package::preencheImpostosR4010(db(), r[0].value(2), data::variantToInt64(r[0].value(8)));
    // preencheImpostosR4010, given r[0]'s nature and invoice, must reproduce the procedure's
    // amounts.
    EXPECT_EQ(v.rendimentoTributavel.toDecimalString(), "3000.00");
    EXPECT_EQ(v.valorIr.toDecimalString(), "450.00");
}

// The user's nature, closing date and note on a pending row are carried into the rebuilt row. The
// amounts are recomputed, and an authorised row stays as it is.
TEST_P(AssessmentTest, ReassessingPaymentsCarriesTheUsersCompletionOver)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARCREDITOPESSOAFISICA", a);
    // Parameters shared by both queries on the self-employed supplier's row.
    const QVariantMap pa{{"A", a}, {"F", DemoInfo::kFornecedorAutonomo}};
    // count is used here to read one scalar, the row's id, which is compared after the rebuild.
    const qint64 antigo = count("SELECT ID_REINF_4010 FROM PELIX_FIS.REINF_4010 WHERE ID_REINF_APURACAO = :A "
                                "AND CODIGO_FORNECEDOR = :F",
                                pa);
    // Simulates the user's edits. The amounts are set to 1 on purpose, so seeing 3000.00 and
    // 450.00 later proves they were recomputed and not copied.
    db().execute("UPDATE PELIX_FIS.REINF_4010 SET CODIGO_NATUREZA_RENDIMENTO = 12052, DATA_ENCERRAMENTO = :D, "
                 "OBSERVACAO = 'conferido', RENDIMENTO_TRIBUTAVEL = 1, VALOR_IR = 1 WHERE ID_REINF_4010 = :ID",
                 {{"D", mes(0).addDays(27)}, {"ID", antigo}});
    // The landlord's row is authorised: it and its invoice stay as they are.
    const qint64 locador = count("SELECT ID_REINF_EVENTO FROM PELIX_FIS.REINF_4010 WHERE CODIGO_FORNECEDOR = :F",
                                 {{"F", DemoInfo::kFornecedorLocador}});
    // Marks the landlord's event as authorised so that its row is locked during the reassessment.
    situacao(locador, "A");

    apurar("APURARCREDITOPESSOAFISICA", a);
    const auto r = rows("SELECT ID_REINF_4010, CODIGO_NATUREZA_RENDIMENTO, DATA_ENCERRAMENTO, OBSERVACAO, "
                        "RENDIMENTO_TRIBUTAVEL, VALOR_IR FROM PELIX_FIS.REINF_4010 "
                        "WHERE ID_REINF_APURACAO = :A AND CODIGO_FORNECEDOR = :F",
                        pa);
    // One row per supplier after the rebuild: carried over, not added.
    ASSERT_EQ(r.size(), 1u);
    // A new row id with the old user fields shows the values were copied across a delete and
    // reinsert.
    EXPECT_NE(data::variantToInt64(r[0].value(0)), antigo);
    EXPECT_EQ(r[0].value(1).toInt(), 12052);
    EXPECT_EQ(data::Dialect::dateFromDb(r[0].value(2)), mes(0).addDays(27));
    EXPECT_EQ(r[0].value(3).toString(), "conferido");
    // Amounts come from the rule for the carried nature (12052 lists IR), not from the old row.
    EXPECT_EQ(money(r[0].value(4)), "3000.00");
    EXPECT_EQ(money(r[0].value(5)), "450.00");
    // The landlord's row still points at its authorised event.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_4010 WHERE CODIGO_FORNECEDOR = :F AND ID_REINF_EVENTO = :E",
                    {{"F", DemoInfo::kFornecedorLocador}, {"E", locador}}),
              1);
    // Two rows in the whole table, one per supplier, so nothing is duplicated.
    EXPECT_EQ(count("SELECT COUNT(*) FROM PELIX_FIS.REINF_4010"), 2);
}

// Each legal-entity row belongs to one tax type and fills only that type's base and value pair.
// All other pairs are zero.
TEST_P(AssessmentTest, PaymentsToLegalEntitiesFillOnlyTheirOwnWithholding)
{
    const qint64 a = novaApuracao(DemoInfo::kMatriz, mes(0));
    apurar("APURARCREDITOPESSOAJURIDICA", a);
    // Each of the five members holds a (base, value) pair as money strings.
    struct Exp {
        qint64 fornecedor;
        int tipo;
        const char *ir[2];
        const char *agregado[2];
        const char *csll[2];
        const char *cofins[2];
        const char *pis[2];
    };
    // Six rows: the consultancy supplier has tax types 1 and 5, the technology supplier types 1 to
    // 4. Along each row, only the pair of its own type is non-zero.
    const Exp exp[] = {
        {DemoInfo::kFornecedorConsultoria, 1, {"20000.00", "300.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}},
        {DemoInfo::kFornecedorConsultoria, 5, {"0.00", "0.00"}, {"20000.00", "930.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}},
        {DemoInfo::kFornecedorTecnologia, 1, {"15000.00", "225.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}},
        {DemoInfo::kFornecedorTecnologia, 2, {"0.00", "0.00"}, {"0.00", "0.00"}, {"15000.00", "150.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}},
        {DemoInfo::kFornecedorTecnologia, 3, {"0.00", "0.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}, {"15000.00", "450.00"}, {"0.00", "0.00"}},
        {DemoInfo::kFornecedorTecnologia, 4, {"0.00", "0.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}, {"0.00", "0.00"}, {"15000.00", "97.50"}},
    };
    // Ordered by supplier, then tax type, to match the order of exp.
    const auto r = rows("SELECT CODIGO_FORNECEDOR, CODIGO_TIPO_IMPOSTO, BASE_IR, VALOR_IR, BASE_AGREGADO, VALOR_AGREGADO, "
                        "BASE_CSLL, VALOR_CSLL, BASE_COFINS, VALOR_COFINS, BASE_PIS_PASEP, VALOR_PIS_PASEP, "
                        "CODIGO_NATUREZA_RENDIMENTO, SEQUENCIAL_NOTA_ENTRADA FROM PELIX_FIS.REINF_4020 "
                        "WHERE ID_REINF_APURACAO = :A ORDER BY CODIGO_FORNECEDOR, CODIGO_TIPO_IMPOSTO",
                        {{"A", a}});
    // Exactly six rows, so no tax type was split or duplicated.
    ASSERT_EQ(r.size(), std::size(exp));
    for (size_t i = 0; i < std::size(exp); ++i) {
        SCOPED_TRACE(i);
        const Exp &e = exp[i];
        EXPECT_EQ(data::variantToInt64(r[i].value(0)), e.fornecedor);
        EXPECT_EQ(r[i].value(1).toInt(), e.tipo);
        // Lets the inner loop walk the five pairs. Pair k is in columns 2+2k (base) and 3+2k
        // (value), so k=2 (CSLL) reads columns 6 and 7.
        const char *const *pares[] = {e.ir, e.agregado, e.csll, e.cofins, e.pis};
        for (int k = 0; k < 5; ++k) {
            // The streamed k tells which pair failed.
            EXPECT_EQ(money(r[i].value(2 + 2 * k)), pares[k][0]) << k;
            EXPECT_EQ(money(r[i].value(3 + 2 * k)), pares[k][1]) << k;
        }
        // The form's completion for the same nature, invoice and tax type must agree with the
        // stored base IR, aggregate value and PIS value.
        const auto v = package::preencheImpostosR4020(db(), r[i].value(12), data::variantToInt64(r[i].value(13)), e.tipo);
        EXPECT_EQ(v.baseIr.toDecimalString(), e.ir[0]);
        EXPECT_EQ(v.valorAgregado.toDecimalString(), e.agregado[1]);
        EXPECT_EQ(v.valorPisPasep.toDecimalString(), e.pis[1]);
    }
    // Six rows but two events: one per supplier, not one per tax type.
    EXPECT_EQ(eventos(a, "R4020").size(), 2u);
}

// Registers every AssessmentTest case once per backend.
REINF_INSTANTIATE_BACKENDS(AssessmentTest);

} // namespace
