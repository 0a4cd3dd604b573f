// A company's set-up without SQL: the contributor data kept on its latest assessment (every value
// checked before anything is written) and its certificate, refused when it is no PFX, has
// another password, is out of its validity or belongs to another CNPJ root.
#include "ServiceFixture.h"

#include "database/Inscricao.h"
#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "reinf/service/ConfiguracaoEmpresa.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QTimeZone>
#include <functional>

namespace reinf::service::test {
namespace {

class ConfiguracaoEmpresaTest : public ServiceTest {
protected:
    // Builds a new ConfiguracaoEmpresa over the fixture's database at each call, so every check
    // reads back what was actually written.
    ConfiguracaoEmpresa cfg() { return ConfiguracaoEmpresa(db()); }
    // Gives the full path of a test certificate under the data directory's certs folder. A name
    // with no file behind it, such as sem-arquivo.pfx, is passed through unchanged, so the refusal
    // for a missing file can be tested.
    static QString certificado(const char *nome) { return reinf::test::dataDir() + QStringLiteral("/certs/") + QLatin1String(nome); }
    // Everything kept about a company: its latest assessment's row and its certificate row.
    QString retratoEmpresa(qint64 empresa)
    {
        // Collects every column of every matching row as text, in query order. Two snapshots are
        // therefore equal only when nothing changed for that company in either table.
        QStringList r;
        // Assessment rows are ordered by id so the snapshot does not depend on the backend's row
        // order. The certificate table is expected to hold one row per company, as the last test
        // checks with its count of 1.
        for (const char *sql : {"SELECT * FROM PELIX_FIS.REINF_APURACAO WHERE CODIGO_EMPRESA = :E ORDER BY ID_REINF_APURACAO",
                                "SELECT * FROM PELIX_NFE.PARAMETROS WHERE CODIGO_EMPRESA = :E"}) {
            data::Query q(db());
            q.setSql(QString::fromLatin1(sql));
            q.setParam(QStringLiteral("E"), empresa);
            q.open();
            for (; !q.eof(); q.next())
                for (int i = 0; i < q.fieldCount(); ++i)
                    r << q.field(i).asString();
        }
        // Everything is joined into a single string, so any difference shows up in one EXPECT_EQ.
        return r.join(u'|');
    }
    // The kind and message of what `f` throws: "valor: ...", "regra: ..." or "erro: ...".
    static QString falha(const std::function<void()> &f)
    {
        // Handlers are tried in order, so ValorInvalido and ErroValidacao must come before Error
        // for their own prefix to win over "erro: ".
        try {
            f();
        } catch (const ValorInvalido &e) {
            return QStringLiteral("valor: ") + e.message();
        } catch (const ErroValidacao &e) {
            return QStringLiteral("regra: ") + e.message();
        } catch (const Error &e) {
            return QStringLiteral("erro: ") + e.message();
        }
        // An empty string means f returned without throwing. Any exception of another type is not
        // caught here and fails the test.
        return {};
    }
};

TEST_P(ConfiguracaoEmpresaTest, ShowsWhatTheNextAssessmentStartsFrom)
{
    // With no assessment yet, dados does not throw. It returns idApuracao 0 and the
    // first-assessment defaults, with classification "06".
    const DadosEmpresa vazio = cfg().dados(demo().kMatriz);
    EXPECT_EQ(vazio.idApuracao, 0);
    EXPECT_EQ(vazio.dados.classificacaoTributaria, QStringLiteral("06")) << "a first assessment's defaults";
    EXPECT_EQ(vazio.empresa.codigo, demo().kMatriz);

    // The first month takes complemento()'s values and the second, given none, copies them from
    // the first. The values checked below therefore reach the second assessment through that copy.
    svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    const qint64 segunda = svc().novaApuracao(demo().kMatriz, demo().months[1]);
    const DadosEmpresa d = cfg().dados(demo().kMatriz);
    EXPECT_EQ(d.idApuracao, segunda) << "the newest assessment is the one a new one copies";
    EXPECT_EQ(d.situacao, SituacaoApuracao::Aberto);
    EXPECT_EQ(d.dados.ambiente, 1);
    EXPECT_EQ(d.dados.classificacaoTributaria, QStringLiteral("99"));
    EXPECT_EQ(d.dados.contatoNome, QStringLiteral("ANA PAULA RESPONSAVEL"));
    EXPECT_EQ(d.responsavel.codigo, 0) << "the responsible person is not copied";
    EXPECT_TRUE(d.habilitacao.editaDados);

    // Both an unknown code (999) and demo().kFilial must be refused with a ValorInvalido, not a
    // rule or generic error.
    for (qint64 e : {qint64(999), demo().kFilial})
        EXPECT_TRUE(falha([&] { cfg().dados(e); }).startsWith(QStringLiteral("valor: "))) << e;
}

TEST_P(ConfiguracaoEmpresaTest, SetStoresOnTheLatestAssessmentAndTheNextOneCopiesThem)
{
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    AlteracaoEmpresa a;
    a.classificacaoTributaria = QStringLiteral("01");
    a.indicativoEscrituracaoEcd = 1;
    a.situacaoPessoaJuridica = 2;
    // The contact name is expected to be stored trimmed. The phone "(11) 98888-7777" is expected
    // to be stored as just its digits, "11988887777".
    a.contatoNome = QStringLiteral("  BRUNO CONTADOR ");
    a.contatoTelCelular = QStringLiteral("(11) 98888-7777");
    a.ambiente = 0;
    // An empty optional<qint64> is given to clear the responsible person. Fields left unset in
    // AlteracaoEmpresa keep their stored value, as the contatoCpf check below shows.
    a.responsavel = std::optional<qint64>();
    const ResultadoAlteracao r = cfg().alterar(demo().kMatriz, a);
    EXPECT_TRUE(r.alterado);
    EXPECT_FALSE(r.enviaR1000) << "the R-1000 was never sent: the first closing carries the data";
    EXPECT_EQ(r.depois.idApuracao, id);
    EXPECT_EQ(r.depois.dados.classificacaoTributaria, QStringLiteral("01"));
    EXPECT_EQ(r.depois.dados.indicativoEscrituracaoEcd, 1);
    EXPECT_EQ(r.depois.dados.situacaoPessoaJuridica, 2);
    EXPECT_EQ(r.depois.dados.contatoNome, QStringLiteral("BRUNO CONTADOR"));
    EXPECT_EQ(r.depois.dados.contatoTelCelular, QStringLiteral("11988887777"));
    EXPECT_EQ(r.depois.dados.contatoCpf, complemento().contatoCpf.value()) << "what was not given is kept";
    EXPECT_EQ(r.depois.dados.ambiente, 0);
    EXPECT_EQ(r.depois.responsavel.codigo, 0) << "'nenhum' cleared the responsible person";

    // Sending identical values again reports alterado false, so a caller can tell a no-op from a
    // write.
    EXPECT_FALSE(cfg().alterar(demo().kMatriz, a).alterado) << "the same values again change nothing";

    // After the reset only the responsible person is given. Code 601 must resolve to a stored
    // person, whose name comes back in depois.
    a = {};
    a.responsavel = std::optional<qint64>(601);
    EXPECT_EQ(cfg().alterar(demo().kMatriz, a).depois.responsavel.nome, QStringLiteral("ANA PAULA RESPONSAVEL"));

    // dadosIniciais is what the next assessment would start from. It must carry the values just
    // stored on the latest assessment.
    const DadosIniciais proximo = svc().dadosIniciais(demo().kMatriz);
    EXPECT_EQ(proximo.classificacaoTributaria, QStringLiteral("01"));
    EXPECT_EQ(proximo.contatoTelCelular, QStringLiteral("11988887777"));
    EXPECT_EQ(proximo.ambiente, 0);
}

TEST_P(ConfiguracaoEmpresaTest, EveryValueIsCheckedBeforeAnythingIsWritten)
{
    svc().novaApuracao(demo().kMatriz, demo().months[0], complemento());
    // The snapshot is taken once the assessment exists, so each failing case below is compared
    // with the same state.
    const QString antes = retratoEmpresa(demo().kMatriz);
    // Each case also carries a valid change: none of it may be stored.
    const struct {
        const char *nome;
        std::function<void(AlteracaoEmpresa &)> muda;
        const char *mensagem;
    } casos[] = {
        {"classification outside the table", [](AlteracaoEmpresa &a) { a.classificacaoTributaria = QStringLiteral("05"); },
         "Classificação tributária \"05\" não consta"},
        {"empty classification", [](AlteracaoEmpresa &a) { a.classificacaoTributaria = QString(); },
         "Não foi informada a classificação tributária."},
        {"CPF check digits", [](AlteracaoEmpresa &a) { a.contatoCpf = QStringLiteral("15350946057"); }, "O CPF \"15350946057\""},
        {"letters in a phone number", [](AlteracaoEmpresa &a) { a.contatoTelCelular = QStringLiteral("abc"); },
         "não é um número de CPF ou telefone"},
        {"landline digits", [](AlteracaoEmpresa &a) { a.contatoTelFixo = QStringLiteral("113333444"); }, "deve ter 10 dígitos"},
        {"legal situation code", [](AlteracaoEmpresa &a) { a.situacaoPessoaJuridica = 5; }, "Valor 5 inválido para \"Situação PJ\""},
        {"month before the layouts", [](AlteracaoEmpresa &a) { a.validadeInicial = QDate(2010, 1, 1); }, "Início da validade"},
        {"unknown responsible person", [](AlteracaoEmpresa &a) { a.responsavel = std::optional<qint64>(999); },
         "O Responsável 999 inválido"},
        {"responsible person not an individual", [](AlteracaoEmpresa &a) { a.responsavel = std::optional<qint64>(501); },
         "Não é do tipo \"Pessoa Física\""},
    };
    for (const auto &c : casos) {
        AlteracaoEmpresa a;
        // Each case also sets a valid contact name. If fields were written one by one as they were
        // checked, this name would reach the table and the snapshot comparison would fail.
        a.contatoNome = QStringLiteral("OUTRO NOME");
        c.muda(a);
        const QString f = falha([&] { cfg().alterar(demo().kMatriz, a); });
        // Every bad value must surface as ValorInvalido ("valor: "), and its message must contain
        // the case's fragment.
        EXPECT_TRUE(f.startsWith(QStringLiteral("valor: "))) << c.nome << ": " << f.toStdString();
        EXPECT_TRUE(f.contains(QString::fromUtf8(c.mensagem))) << c.nome << ": " << f.toStdString();
        EXPECT_EQ(retratoEmpresa(demo().kMatriz), antes) << c.nome;
    }
}

TEST_P(ConfiguracaoEmpresaTest, TheAssessmentsRulesDecideWhatMayChange)
{
    AlteracaoEmpresa nome;
    nome.contatoNome = QStringLiteral("OUTRO NOME");
    // With no assessment at all, a change is refused as a rule (ErroValidacao) rather than as a
    // bad value.
    EXPECT_TRUE(falha([&] { cfg().alterar(demo().kMatriz, nome); }).startsWith(QStringLiteral("regra: A empresa 1 ainda não tem apuração")))
        << "a first assessment takes its data from new";
    AlteracaoEmpresa ruim;
    ruim.contatoCpf = QStringLiteral("123");
    // A bad value on the same company, still without an assessment, gives "valor: " and not
    // "regra: ". Values are checked before the assessment's rules.
    EXPECT_TRUE(falha([&] { cfg().alterar(demo().kMatriz, ruim); }).startsWith(QStringLiteral("valor: ")))
        << "a wrong value is told first";

    // Once fechada() has closed the assessment, changes to both the contributor data and the
    // responsible person are refused as rules, and the snapshot must stay as it was.
    fechada();
    const QString antes = retratoEmpresa(demo().kMatriz);
    EXPECT_TRUE(falha([&] { cfg().alterar(demo().kMatriz, nome); })
                    .startsWith(QStringLiteral("regra: Os dados do contribuinte não podem ser alterados nesta apuração")));
    AlteracaoEmpresa responsavel;
    responsavel.responsavel = std::optional<qint64>();
    EXPECT_TRUE(falha([&] { cfg().alterar(demo().kMatriz, responsavel); }).startsWith(QStringLiteral("regra: ")));
    EXPECT_EQ(retratoEmpresa(demo().kMatriz), antes);
}

TEST_P(ConfiguracaoEmpresaTest, AfterTheR1000WasSentAChangeIsStampedForTheNextClosing)
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->usar();
    // Running road() on the first month with the sandbox in use is what leaves the R-1000 sent
    // before the second assessment is created.
    road(demo().months[0]);
    const qint64 id = svc().novaApuracao(demo().kMatriz, demo().months[1]);
    AlteracaoEmpresa a;
    a.contatoEmail = QStringLiteral("fiscal@empresa.com.br");
    const ResultadoAlteracao r = cfg().alterar(demo().kMatriz, a);
    // enviaR1000 true tells the caller that the change must go out with the next closing. The
    // assessment row is also stamped with the current database user.
    EXPECT_TRUE(r.enviaR1000);
    EXPECT_EQ(Cadastro(db()).linha(id).usuarioAlteracao, db().currentUser());

    const QString antes = retratoEmpresa(demo().kMatriz);
    AlteracaoEmpresa ambiente;
    // 1 - ambiente flips between the two codes used here, so a stored 1 gives 0 and a stored 0
    // gives 1. After the R-1000 was sent, this change must be refused with the exact message
    // below.
    ambiente.ambiente = 1 - r.depois.dados.ambiente;
    EXPECT_EQ(falha([&] { cfg().alterar(demo().kMatriz, ambiente); }),
              QStringLiteral("regra: O ambiente só pode ser alterado enquanto o R-1000 da empresa não foi enviado."));
    EXPECT_EQ(retratoEmpresa(demo().kMatriz), antes);
}

TEST_P(ConfiguracaoEmpresaTest, ABadCertificateIsRefusedWithItsReasonAndNothingIsKept)
{
    // The time is passed to definirCertificado as agora, so validity is judged against the given
    // time. The com-cadeia case passes a far-future time to make an otherwise good certificate
    // expired.
    const QDateTime hoje = QDateTime::currentDateTimeUtc();
    const struct {
        const char *arquivo;
        const char *senha;
        qint64 empresa;
        QDateTime agora;
        const char *mensagem;
    } casos[] = {
        {"nao-e-pfx.pfx", "teste", demo().kMatriz, hoje, "não é um certificado PFX"},
        {"teste-12345678000195.pfx", "errada", demo().kMatriz, hoje, "Senha do certificado incorreta"},
        {"expirado.pfx", "teste", demo().kMatriz, hoje, "Certificado vencido em 31/12/2021"},
        {"futuro.pfx", "teste", demo().kMatriz, hoje, "ainda não é válido"},
        {"com-cadeia.pfx", "teste", demo().kMatriz, QDateTime(QDate(2037, 1, 2), QTime(0, 0), QTimeZone::utc()), "Certificado vencido"},
        {"teste-12345678000195.pfx", "reinf-teste", demo().kColigada, hoje,
         "é da raiz de CNPJ 12345678 e a empresa 5 é da raiz 45678912"},
        {"sem-arquivo.pfx", "teste", demo().kMatriz, hoje, "Certificado não encontrado"},
    };
    for (const auto &c : casos) {
        // The snapshot is taken for each case's own company, because the CNPJ-root case uses
        // kColigada instead of kMatriz.
        const QString antes = retratoEmpresa(c.empresa);
        const QString f = falha([&] { cfg().definirCertificado(c.empresa, certificado(c.arquivo), QString::fromLatin1(c.senha), c.agora); });
        // Every certificate refusal is a generic Error ("erro: "), unlike the value and rule kinds
        // checked in the tests above.
        EXPECT_TRUE(f.startsWith(QStringLiteral("erro: "))) << c.arquivo << ": " << f.toStdString();
        EXPECT_TRUE(f.contains(QString::fromUtf8(c.mensagem))) << c.arquivo << ": " << f.toStdString();
        // The message must not contain the password given, whether that password was right or
        // wrong.
        EXPECT_FALSE(f.contains(QLatin1String(c.senha))) << "the password is never shown";
        EXPECT_EQ(retratoEmpresa(c.empresa), antes) << c.arquivo;
    }
    // conferirGuardado checks the certificate already stored for a company against the given time,
    // and refuses it for a CNPJ-root mismatch the same way definirCertificado does.
    EXPECT_TRUE(falha([&] { cfg().conferirGuardado(demo().kColigada, hoje); }).contains(QStringLiteral("da raiz de CNPJ 12345678")))
        << "the demo's affiliate signs with the head office's certificate by default";
}

TEST_P(ConfiguracaoEmpresaTest, AGoodCertificateIsKeptWithPasswordAndSerial)
{
    const QDateTime hoje = QDateTime::currentDateTimeUtc();
    // Without a row the certificate is added; with one it replaces the kept one.
    db().execute(QStringLiteral("DELETE FROM PELIX_NFE.PARAMETROS WHERE CODIGO_EMPRESA = :E"), {{QStringLiteral("E"), demo().kMatriz}});
    // With no row, certificadoGuardado reports existe false, and conferirGuardado refuses with
    // "não tem certificado".
    EXPECT_FALSE(cfg().certificadoGuardado(demo().kMatriz).existe);
    EXPECT_TRUE(falha([&] { cfg().conferirGuardado(demo().kMatriz, hoje); }).contains(QStringLiteral("não tem certificado")));
    // The first file creates the row and the second replaces it. The count at the end of each pass
    // shows there is still exactly one row.
    for (const char *arquivo : {"com-cadeia.pfx", "teste-12345678000195.pfx"}) {
        const QString senha = QLatin1String(arquivo) == QLatin1String("com-cadeia.pfx") ? QStringLiteral("teste") : QStringLiteral("reinf-teste");
        const InfoCertificado i = cfg().definirCertificado(demo().kMatriz, certificado(arquivo), senha, hoje);
        EXPECT_EQ(i.raizCnpj, QStringLiteral("12345678")) << arquivo;
        // The stored path is the absolute form of the path given.
        EXPECT_EQ(i.caminho, QFileInfo(certificado(arquivo)).absoluteFilePath());
        EXPECT_FALSE(i.numeroSerie.isEmpty());
        EXPECT_TRUE(i.validoDe < hoje && hoje < i.validoAte);
        const CertificadoGuardado g = cfg().certificadoGuardado(demo().kMatriz);
        EXPECT_TRUE(g.existe && g.temSenha);
        EXPECT_EQ(g.caminho, i.caminho);
        EXPECT_EQ(g.numeroSerie, i.numeroSerie);
        EXPECT_EQ(db().scalar(QStringLiteral("SELECT ACBR_SENHA_CERTIFICADO FROM PELIX_NFE.PARAMETROS WHERE CODIGO_EMPRESA = 1")).toString(),
                  senha)
            << "kept where the transmitter reads it";
        // conferirGuardado reads back what definirCertificado just stored and returns the same
        // serial number.
        EXPECT_EQ(cfg().conferirGuardado(demo().kMatriz, hoje).numeroSerie, i.numeroSerie);
        EXPECT_EQ(contar(QStringLiteral("SELECT COUNT(*) FROM PELIX_NFE.PARAMETROS WHERE CODIGO_EMPRESA = 1")), 1);
    }
}

REINF_INSTANTIATE_BACKENDS(ConfiguracaoEmpresaTest);

} // namespace
} // namespace reinf::service::test
