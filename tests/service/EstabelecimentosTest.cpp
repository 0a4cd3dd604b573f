// A beneficiary, a legal-entity supplier and a paying source dealt with by two establishments of
// the group: one event per establishment each, all authorised by the sandbox, and an invoice with
// several withholding lines reports its taxable income once (the sandbox refuses it above the gross).
#include "ServiceFixture.h"

#include "database/DemoSeed.h"

namespace reinf::service::test {
namespace {

using D = database::DemoInfo;

// Checks that a beneficiary, a legal-entity supplier and a paying source, each dealt with by both
// the branch (kFilial) and the head office (kMatriz), come out of one road as one authorised event
// per establishment. The nota helper writes an invoice header plus its first tax lines. The test
// then opens the head office's assessment, seeds the demo entries, and adds a branch R-4080
// receipt by hand. It runs the road against a fresh sandbox and checks the database. Finally it
// reads the sent XML of the three-line invoice.
class EstabelecimentosTest : public ServiceTest {
protected:
    // Invoice `seq` of 1000.00 on `dia` with the first `linhas` of IRRF 15%, CSLL 1% and COFINS 3%.
    void nota(qint64 seq, qint64 empresa, qint64 fornecedor, const QDate &dia, int linhas)
    {
        // The invoice number repeats the key :s, emission and entry share the date :d, and every
        // invoice totals 1000 in category 1.
        db().execute(QStringLiteral("insert into pelix_mat.nota_entrada (sequencial_nota_entrada, codigo_empresa,"
                                    " codigo_fornecedor, especie, serie, nota_entrada, data_emissao, data_entrada, valor_total,"
                                    " sequencial_categoria_entrada) values (:s, :e, :f, 'NFS', '1', :s, :d, :d, 1000, 1)"),
                     {{QStringLiteral("s"), seq}, {QStringLiteral("e"), empresa}, {QStringLiteral("f"), fornecedor},
                      {QStringLiteral("d"), dia}});
        // Each amount is 1000 times the rate: 15% gives 150, 1% gives 10, 3% gives 30.
        const struct {
            int tipo;
            double aliquota, valor;
        } impostos[] = {{1, 15, 150}, {2, 1, 10}, {3, 3, 30}};
        // linhas must lie between 0 and 3, the size of impostos; 1 writes IRRF only, 3 writes all
        // three.
        for (int i = 0; i < linhas; ++i)
            db().execute(QStringLiteral("insert into pelix_mat.tributacao_entrada (sequencial_nota_entrada,"
                                        " codigo_tipo_imposto, base_calculo, aliquota, imposto_creditado)"
                                        " values (:s, :t, 1000, :a, :v)"),
                         {{QStringLiteral("s"), seq}, {QStringLiteral("t"), impostos[i].tipo},
                          {QStringLiteral("a"), impostos[i].aliquota}, {QStringLiteral("v"), impostos[i].valor}});
    }
};

TEST_P(EstabelecimentosTest, TwoEstablishmentsPayingOneBeneficiaryCompleteTheRoad)
{
    // A fresh sandbox is put in use before anything is sent.
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    const QDate mes = demo().months[0];
    // The self-employed supplier gets invoices from both establishments (9001 here, 9003 below),
    // so it is expected under two companies.
    nota(9001, D::kFilial, D::kFornecedorAutonomo, mes.addDays(8), 1);
    nota(9002, D::kFilial, D::kFornecedorConsultoria, mes.addDays(8), 1);
    nota(9003, D::kMatriz, D::kFornecedorAutonomo, mes.addDays(20), 3);
    const qint64 id = svc().novaApuracao(D::kMatriz, mes, complemento());
    // Seeding must report Written, or the counts below would rest on a partial assessment.
    ASSERT_EQ(database::seedDemoEntries(db(), id).status, database::DemoEntries::Written);
    // A branch receipt from the paying source: nature 20010, gross and base 2000, IR 30, keyed
    // from the R-4080 sequence.
    db().execute(QStringLiteral("insert into pelix_fis.reinf_4080 (id_reinf_4080, id_reinf_apuracao, codigo_empresa,"
                                " data_recebimento, id_entidade_fonte_pagadora, codigo_natureza_rendimento, valor_bruto,"
                                " valor_base_ir, valor_ir, observacao) values (:k, :a, :e, :d, :f, 20010, 2000, 2000, 30,"
                                " 'COMISSAO DA FILIAL')"),
                 {{QStringLiteral("k"), db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4080"))},
                  {QStringLiteral("a"), id}, {QStringLiteral("e"), D::kFilial}, {QStringLiteral("d"), mes.addDays(16)},
                  {QStringLiteral("f"), D::kFontePagadora}});

    // road must complete the very assessment opened above.
    ASSERT_EQ(road(mes), id);
    EXPECT_EQ(situacao(id), "EV");
    verificarVerdade(id);
    // Any event not authorised ('A') by the sandbox makes this count non-zero.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :a"
                                    " and situacao_rfb <> 'A'"),
                     {{QStringLiteral("a"), id}}),
              0);

    // Each case names a table, the column holding the party, and the party's code.
    const struct {
        const char *tabela, *chave;
        qint64 valor;
    } casos[] = {{"reinf_4010", "codigo_fornecedor", D::kFornecedorAutonomo},
                 {"reinf_4020", "codigo_fornecedor", D::kFornecedorConsultoria},
                 {"reinf_4080", "id_entidade_fonte_pagadora", D::kFontePagadora}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.tabela);
        const QVariantMap p{{QStringLiteral("a"), id}, {QStringLiteral("v"), c.valor}};
        // The join counts only rows already linked to an event.
        const QString de = QStringLiteral(" from pelix_fis.%1 r join pelix_fis.reinf_evento e"
                                          " on e.id_reinf_evento = r.id_reinf_evento"
                                          " where r.id_reinf_apuracao = :a and r.%2 = :v")
                               .arg(QLatin1String(c.tabela), QLatin1String(c.chave));
        // Two companies per party, one for each establishment.
        EXPECT_EQ(contar(QStringLiteral("select count(distinct r.codigo_empresa)") + de, p), 2);
        // Two authorised events per party: one per establishment, never merged into one.
        EXPECT_EQ(contar(QStringLiteral("select count(distinct e.id_reinf_evento)") + de + QStringLiteral(" and e.situacao_rfb = 'A'"), p),
                  2);
    }
    // The invoice of three withholding lines: its taxable income and tax once.
    const QString xml = db().scalar(QStringLiteral("select max(e.xml_envio) from pelix_fis.reinf_evento e"
                                                   " join pelix_fis.reinf_4010 r on r.id_reinf_evento = e.id_reinf_evento"
                                                   " where r.sequencial_nota_entrada = 9003"))
                            .toString();
    // The payment is found by its fact date, twenty days after the month's first date, in ISO
    // form.
    const int i = xml.indexOf(QStringLiteral("<dtFG>") + mes.addDays(20).toString(Qt::ISODate));
    ASSERT_GE(i, 0);
    // The slice runs from dtFG to the closing infoPgto, so only this payment's amounts are
    // matched.
    const QString pagamento = xml.mid(i, xml.indexOf(QStringLiteral("</infoPgto>"), i) - i);
    // Three tax lines each carry base 1000; a sum would report 3000 against a gross of 1000, so
    // the base must appear once as 1000,00 with IR 150,00.
    EXPECT_TRUE(pagamento.contains(QStringLiteral("<vlrRendBruto>1000,00</vlrRendBruto><vlrRendTrib>1000,00</vlrRendTrib>"
                                                  "<vlrIR>150,00</vlrIR>")))
        << pagamento.toStdString();
}

// Runs every test of the fixture once per database backend.
REINF_INSTANTIATE_BACKENDS(EstabelecimentosTest);

} // namespace
} // namespace reinf::service::test
