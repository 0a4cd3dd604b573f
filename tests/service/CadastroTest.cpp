// The assessment list with its columns, deleting an assessment, and the contributor data checked
// where they are entered.
#include "ServiceFixture.h"

#include "database/Inscricao.h"
#include "reinf/service/Cadastro.h"
#include "reinf/service/Validacao.h"

#include <functional>

namespace reinf::service::test {
namespace {

// Checks over the assessment registry and contributor data; cadastro() builds a new Cadastro on
// the test database each call, so no state is kept between calls.
class CadastroTest : public ServiceTest {
protected:
    Cadastro cadastro() { return Cadastro(db()); }
    // The message of the ErroValidacao `f` throws; empty when it throws nothing.
    template <typename F>
    QString recusa(F &&f)
    {
        // Only ErroValidacao is caught; any other exception escapes and fails the test, so an
        // empty result means the call was accepted.
        try {
            f();
        } catch (const ErroValidacao &e) {
            return e.message();
        }
        return {};
    }
};

// A plain test with no database or backend: an invalid QDate gives an empty text.
TEST(CompetenciaTest, MonthNameAndYear)
{
    const struct {
        QDate data;
        const char *texto;
    } casos[] = {
        {QDate(2024, 1, 1), "Janeiro/2024"}, {QDate(2024, 3, 17), "Março/2024"}, {QDate(2023, 12, 31), "Dezembro/2023"},
        {QDate(), ""},
    };
    for (const auto &c : casos)
        EXPECT_EQ(Cadastro::competencia(c.data), QString::fromUtf8(c.texto)) << c.texto;
}

TEST_P(CadastroTest, ListsACompanysAssessmentsNewestFirstWithTheListColumns)
{
    // Only January gets the contributor data; March is created without them.
    const qint64 janeiro = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    const qint64 marco = svc().novaApuracao(demo().kMatriz, QDate(2024, 3, 1));
    // Another company's assessment, which must not appear in the main company's list.
    svc().novaApuracao(demo().kOutraEmpresa, QDate(2024, 2, 1));

    // Newest first: March (index 0) precedes January (index 1).
    const std::vector<LinhaApuracao> l = cadastro().apuracoes(demo().kMatriz);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].id, marco);
    EXPECT_EQ(l[1].id, janeiro);
    EXPECT_EQ(l[0].competencia, QStringLiteral("Março/2024"));
    EXPECT_EQ(l[1].competencia, QStringLiteral("Janeiro/2024"));
    EXPECT_TRUE(l[0].razaoSocial.startsWith(QStringLiteral(" 01 - "))) << l[0].razaoSocial.toStdString();
    EXPECT_EQ(l[0].versao, QStringLiteral("2.01.02"));
    // March was created without data yet shows the January environment.
    EXPECT_EQ(l[0].ambienteDesc, QStringLiteral("Homologação")) << "copied from January";
    EXPECT_EQ(l[0].situacaoDesc, QStringLiteral("Aberto"));
    EXPECT_EQ(l[1].codigoEntidade, 601) << "the responsible person of the 4000 series";
    EXPECT_EQ(l[1].nome, QStringLiteral("ANA PAULA RESPONSAVEL"));
    // The responsible person set on January is not carried into March.
    EXPECT_EQ(l[0].codigoEntidade, 0);
    EXPECT_TRUE(l[0].nome.isEmpty());
    // Company code 0 means no filter: all three assessments.
    EXPECT_EQ(cadastro().apuracoes(0).size(), 3u) << "company 0 lists every company";
    EXPECT_TRUE(cadastro().apuracoes(demo().kColigada).empty());
}

TEST_P(CadastroTest, DeletesAnUnsentAssessmentWithItsRowsAndEvents)
{
    const qint64 id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    // Assessing and closing generate the events and rows the deletion has to remove.
    svc().apurar(id, TipoApuracao::Todos);
    svc().fechar(id);
    // Guards against a vacuous check: without events the zero counts below would prove nothing.
    ASSERT_GT(contar(QStringLiteral("select count(*) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"), {{"id", id}}), 0);
    const qint64 outra = svc().novaApuracao(demo().kMatriz, QDate(2024, 2, 1));

    cadastro().excluirApuracao(id);
    // Each table is checked by the deleted assessment's id; the stream names the table that kept
    // rows.
    for (const char *tabela : {"reinf_apuracao", "reinf_evento", "reinf_servicos_tomados", "reinf_2055", "reinf_4010",
                               "reinf_4020"})
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.%1 where id_reinf_apuracao = :id").arg(QLatin1String(tabela)),
                         {{"id", id}}),
                  0)
            << tabela;
    EXPECT_EQ(svc().apuracao(outra).id, outra) << "another assessment stays";
}

TEST_P(CadastroTest, DeleteIsRefusedWhileAnEventWasSent)
{
    const struct {
        const char *caso;
        const char *update;
    } casos[] = {
        {"authorised", "situacao_rfb = 'A', numero_protocolo = '1.2.3'"},
        {"processing", "situacao_rfb = 'P', numero_protocolo = '1.2.3'"},
        {"refused with a protocol", "numero_protocolo = '1.2.3'"},
        {"posted without an answer", "id_xml_pendente = 'ID1123456780000002024010112000000001'"},
    };
    const qint64 id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    svc().apurar(id, TipoApuracao::R2010);
    // The first event of the R-2010 assessment is the one marked as sent in each case.
    const qint64 evento = contar(QStringLiteral("select min(id_reinf_evento) from pelix_fis.reinf_evento where id_reinf_apuracao = :id"),
                                 {{"id", id}});
    ASSERT_GT(evento, 0);
    // Counted so that each refusal can be shown to leave the service rows untouched.
    const qint64 itens = contar(QStringLiteral("select count(*) from pelix_fis.reinf_servicos_tomados where id_reinf_apuracao = :id"),
                                {{"id", id}});
    ASSERT_GT(itens, 0);
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        // Resets the event to unsent with no protocol or pending id, so each case starts clean and
        // only its own update applies.
        db().execute(QStringLiteral("update pelix_fis.reinf_evento set situacao_rfb = 'NE', numero_protocolo = null,"
                                    " id_xml_pendente = null where id_reinf_evento = :e"),
                     {{"e", evento}});
        // The last two cases show that a protocol alone, or a pending document id alone, already
        // counts as sent, whatever situacao_rfb says.
        db().execute(QStringLiteral("update pelix_fis.reinf_evento set %1 where id_reinf_evento = :e").arg(QLatin1String(c.update)),
                     {{"e", evento}});
        EXPECT_EQ(recusa([&] { cadastro().excluirApuracao(id); }),
                  QStringLiteral("Não é possível excluir a apuração: ela possui 1 evento(s) já enviado(s) à Receita."));
        // The refusal comes before any deletion: the row count is unchanged.
        EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_servicos_tomados where id_reinf_apuracao = :id"),
                         {{"id", id}}),
                  itens)
            << "nothing deleted";
    }
}

TEST_P(CadastroTest, ContributorDataAreCheckedWhereTheyAreEntered)
{
    const struct {
        const char *caso;
        std::function<void(Complemento &, QDate &)> mudar;
        const char *mensagem;
    } casos[] = {
        {"unknown classification", [](Complemento &c, QDate &) { c.classificacaoTributaria = QStringLiteral("05"); },
         "Classificação tributária \"05\" não consta da tabela oficial do EFD-Reinf."},
        {"CPF check digits", [](Complemento &c, QDate &) { c.contatoCpf = QStringLiteral("153.509.460-00"); },
         "O CPF \"15350946000\" do contato é inválido: os dígitos verificadores não conferem."},
        {"CPF of one repeated digit", [](Complemento &c, QDate &) { c.contatoCpf = QStringLiteral("11111111111"); },
         "O CPF \"11111111111\" do contato é inválido: os dígitos verificadores não conferem."},
        {"short phone", [](Complemento &c, QDate &) { c.contatoTelFixo = QStringLiteral("113333444"); },
         "O \"Telefone Fixo\" deve ter 10 dígitos (DDD e número)."},
        {"month before the first layout", [](Complemento &, QDate &m) { m = QDate(2018, 4, 1); },
         "A competência Abril/2018 é anterior ao primeiro leiaute do EFD-Reinf (vigente a partir de 01/05/2018)."},
        {"validity before the first layout", [](Complemento &c, QDate &) { c.validadeInicial = QDate(2017, 6, 1); },
         "Início da validade dos dados do contribuinte: A competência Junho/2017 é anterior ao primeiro leiaute do "
         "EFD-Reinf (vigente a partir de 01/05/2018)."},
    };
    // Each case changes its own copy of the data and a January 2024 month, so one case's change
    // never leaks into the next.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.caso);
        Complemento comp = complemento();
        QDate mes(2024, 1, 1);
        c.mudar(comp, mes);
        // The CPF case entered with punctuation is reported as "15350946000": punctuation is
        // stripped before the check; a CPF of one repeated digit fails with the same message.
        EXPECT_EQ(recusa([&] { svc().novaApuracao(demo().kMatriz, mes, comp); }), QString::fromUtf8(c.mensagem));
    }
    // None of the refused cases left an assessment row.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from pelix_fis.reinf_apuracao")), 0);
    // May 2018 is the boundary month and is accepted, while April 2018 above is refused.
    EXPECT_NE(svc().novaApuracao(demo().kMatriz, QDate(2018, 5, 1), complemento()), 0) << "the first layout's month";

    // The contributor is the company: its CNPJ's check digits too.
    db().execute(QStringLiteral("update pelix_fis.empresa set cgc = '12.345.678/0001-96' where codigo_empresa = :e"),
                 {{"e", demo().kMatriz}});
    // The CNPJ check applies to the company's own record, so the same data in a valid month are
    // still refused; the message quotes the CNPJ as stored.
    EXPECT_EQ(recusa([&] { svc().novaApuracao(demo().kMatriz, QDate(2024, 2, 1), complemento()); }),
              QStringLiteral("O CNPJ \"12.345.678/0001-96\" da empresa 1 é inválido: os dígitos verificadores não conferem."));
}

TEST_P(CadastroTest, SavesTheContributorDataTheTabLetsTheUserChange)
{
    const qint64 id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1), complemento());
    // Before any R-1000 went out everything is editable and there is nothing to change at the
    // authority.
    const HabilitacaoContribuinte h = cadastro().habilitacao(id);
    EXPECT_TRUE(h.primeiraTransmissaoR1000);
    EXPECT_TRUE(h.editaDados);
    EXPECT_TRUE(h.editaAmbiente);
    EXPECT_FALSE(h.alterarNaReceita) << "offered only once the R-1000 was sent";

    DadosContribuinte d = cadastro().contribuinte(id);
    d.classificacaoTributaria = QStringLiteral("06");
    d.situacaoPessoaJuridica = 3;
    // Entered punctuated, to check that storage keeps digits only.
    d.contatoCpf = database::punctuateCpf(database::makeCpf(QStringLiteral("529982247")));
    d.contatoTelCelular = QStringLiteral("(11)98765-4321");
    cadastro().salvarContribuinte(id, d);
    const DadosContribuinte lido = cadastro().contribuinte(id);
    EXPECT_EQ(lido.classificacaoTributaria, QStringLiteral("06"));
    EXPECT_EQ(lido.situacaoPessoaJuridica, 3);
    EXPECT_EQ(lido.contatoCpf, database::makeCpf(QStringLiteral("529982247"))) << "digits only";
    // The phone "(11)98765-4321" is stored as its eleven digits.
    EXPECT_EQ(lido.contatoTelCelular, QStringLiteral("11987654321"));

    d.situacaoPessoaJuridica = 5;
    // Situation 5 is outside the accepted values, while 3 passes above.
    EXPECT_EQ(recusa([&] { cadastro().salvarContribuinte(id, d); }), QStringLiteral("Valor 5 inválido para \"Situação PJ\"."));
    d.situacaoPessoaJuridica = 3;
    d.classificacaoTributaria = QStringLiteral("00");
    EXPECT_EQ(recusa([&] { cadastro().salvarContribuinte(id, d); }),
              QStringLiteral("Classificação tributária \"00\" não consta da tabela oficial do EFD-Reinf."));
    // Both refused saves wrote nothing: the classification read back is still "06".
    EXPECT_EQ(cadastro().contribuinte(id).classificacaoTributaria, QStringLiteral("06")) << "nothing written";
    // Changing data at the authority is refused while the R-1000 has not been sent.
    EXPECT_EQ(recusa([&] { cadastro().alterarDadosNaReceita(id); }),
              QStringLiteral("O R-1000 da empresa ainda não foi enviado: os dados do contribuinte seguem no primeiro "
                             "fechamento."));

    // A closed assessment's data stay as they are.
    db().execute(QStringLiteral("update pelix_fis.reinf_apuracao set situacao = 'FE' where id_reinf_apuracao = :id"), {{"id", id}});
    // The closed state is written straight to the table; the message shows 'FE' as "Fechado".
    d = cadastro().contribuinte(id);
    d.contatoNome = QStringLiteral("OUTRO");
    EXPECT_EQ(recusa([&] { cadastro().salvarContribuinte(id, d); }),
              QStringLiteral("Os dados do contribuinte não podem ser alterados nesta apuração (situação \"Fechado\")."));
}

TEST_P(CadastroTest, ResponsiblePersonIsAnActiveIndividual)
{
    // Created without contributor data, so no responsible person is set beforehand.
    const qint64 id = svc().novaApuracao(demo().kMatriz, QDate(2024, 1, 1));
    const struct {
        qint64 codigo;
        const char *mensagem;
    } casos[] = {
        {999, "Atenção! O Responsável 999 inválido ou não cadastrado."},
        {603, ""},   // an employee who left is still a partner: only the partner's flags count
        {502, "Atenção! O Responsável \"FONTE INATIVA LTDA\" Não está ativo."},
        {501, "Atenção! O Responsável \"BANCO EXEMPLO S.A.\" Não é do tipo \"Pessoa Física\"."},
        {601, ""},
    };
    // The order matters: refusals leave the stored person unchanged, and 601, the last accepted
    // code, is what linha shows afterwards.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(recusa([&] { cadastro().definirResponsavel(id, c.codigo); }), QString::fromUtf8(c.mensagem));
    }
    EXPECT_EQ(cadastro().linha(id).codigoEntidade, 601);
    EXPECT_EQ(cadastro().linha(id).nome, QStringLiteral("ANA PAULA RESPONSAVEL"));
    // nullopt clears the person, read back as id 0.
    cadastro().definirResponsavel(id, std::nullopt);
    EXPECT_EQ(cadastro().linha(id).idResponsavel, 0) << "an empty code clears it";
}

TEST_P(CadastroTest, OnceTheR1000WasSentTheChangeAtTheAuthorityIsStamped)
{
    // A sandbox is needed here because road sends the first month, R-1000 included.
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    road(demo().months[0]);
    // The next month's assessment sees the R-1000 already sent.
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[1]);
    const HabilitacaoContribuinte h = cadastro().habilitacao(id);
    EXPECT_FALSE(h.primeiraTransmissaoR1000);
    EXPECT_TRUE(h.alterarNaReceita);
    EXPECT_FALSE(h.editaAmbiente) << "the environment is fixed once the R-1000 went out";
    DadosContribuinte d = cadastro().contribuinte(id);
    // 1 - x never equals x for an integer, so this always asks for a different environment.
    d.ambiente = 1 - d.ambiente;
    EXPECT_EQ(recusa([&] { cadastro().salvarContribuinte(id, d); }),
              QStringLiteral("O ambiente só pode ser alterado enquanto o R-1000 da empresa não foi enviado."));

    // No user is stamped until the change at the authority is made.
    EXPECT_TRUE(cadastro().linha(id).usuarioAlteracao.isEmpty());
    cadastro().alterarDadosNaReceita(id);
    const LinhaApuracao l = cadastro().linha(id);
    // The stamp is the database's current user plus a valid date.
    EXPECT_EQ(l.usuarioAlteracao, db().currentUser());
    EXPECT_TRUE(l.dataAlteracao.isValid());
}

// Instantiates the parameterised CadastroTest suite; the TEST_P cases above run only through this
// instantiation.
REINF_INSTANTIATE_BACKENDS(CadastroTest);

} // namespace
} // namespace reinf::service::test
