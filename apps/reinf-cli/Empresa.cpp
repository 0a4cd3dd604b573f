// reinf-cli company show|set and cert show|set|check: the contributor data a new assessment
// starts from and the certificate that signs the company's events, kept without SQL. The
// certificate's password comes from REINF_SENHA_CERTIFICADO or the terminal (not echoed) and is
// never printed.
#include "Empresa.h"

#include "Cli.h"
#include "Comando.h"
#include "platform/core/Error.h"
#include "reinf/service/ConfiguracaoEmpresa.h"
#include "reinf/service/Situacao.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace reinf::cli {

namespace {

using service::AlteracaoEmpresa;
using service::DadosEmpresa;
using service::InfoCertificado;

// lerSenha only checks that this variable is set. When it is, its value is the password and the
// terminal is never asked.
const char *kVariavelSenha = "REINF_SENHA_CERTIFICADO";

// Printed to stdout by runEmpresa when --help or -h throws a UsoErrado with an empty message.
const char *kUsoEmpresa =
    "Uso: reinf-cli [--db PASTA | --pg CONEXAO] [--user NOME] [--json] company|cert AÇÃO --company N ...\n"
    "\n"
    "  company show --company N\n"
    "        dados do contribuinte que a próxima apuração copia (os da última apuração da empresa)\n"
    "  company set --company N [--ambiente 0|1] [--classificacao CC] [--ecd 0|1] [--desoneracao 0|1]\n"
    "        [--acordo-isencao 0|1] [--situacao-pj 0..4] [--contato-nome T] [--contato-cpf T]\n"
    "        [--contato-fone T] [--contato-celular T] [--contato-email T] [--responsavel CODIGO|nenhum]\n"
    "        [--validade-inicial AAAA-MM]\n"
    "        altera esses dados na última apuração (aberta) da empresa, com as regras da tela; se o\n"
    "        R-1000 já foi enviado, o próximo fechamento envia os dados novos\n"
    "        ambiente: 0 = produção, 1 = produção restrita (homologação)\n"
    "  cert show --company N           certificado guardado: arquivo, titular, raiz do CNPJ, validade\n"
    "  cert check --company N [--pfx ARQUIVO]\n"
    "        confere o certificado guardado (ou o arquivo) para a empresa; sai com 1 se não servir\n"
    "  cert set --company N --pfx ARQUIVO\n"
    "        confere e guarda o certificado da empresa\n"
    "\n"
    "A senha do PFX vem da variável REINF_SENHA_CERTIFICADO ou é pedida no terminal (sem eco);\n"
    "nunca é mostrada. Saída: 0 ok, 1 falha (nada é gravado), 2 uso errado.\n";

// Thrown while parsing. An empty mensagem means help was asked for (exit 0); any other mensagem
// goes to stderr with exit 2.
struct UsoErrado {
    QString mensagem;
};

// Filled by interpretar. empresa stays empty until --company is read, and alteracao holds only the
// fields whose options were given.
struct OpcoesEmpresa {
    QString db, pg, user;
    bool json = false;
    QString comando, acao;
    std::optional<qint64> empresa;
    QString pfx;
    AlteracaoEmpresa alteracao;
    QString opcaoDeAlteracao;   // the first option of `company set` seen
};

// The options of `company set`, each with the field it fills.
struct OpcaoTexto {
    const char *nome;
    // Member pointer to the optional field that takes the option's trimmed text. An empty text
    // still sets the field, to an empty string, which differs from leaving it unset.
    std::optional<QString> AlteracaoEmpresa::*campo;
};
// Scanned in order by opcaoDeAlteracao, comparing each name with the whole argument.
const OpcaoTexto kOpcoesTexto[] = {
    {"--classificacao", &AlteracaoEmpresa::classificacaoTributaria},
    {"--contato-nome", &AlteracaoEmpresa::contatoNome},
    {"--contato-cpf", &AlteracaoEmpresa::contatoCpf},
    {"--contato-fone", &AlteracaoEmpresa::contatoTelFixo},
    {"--contato-celular", &AlteracaoEmpresa::contatoTelCelular},
    {"--contato-email", &AlteracaoEmpresa::contatoEmail},
};

struct OpcaoCodigo {
    const char *nome;
    std::optional<int> AlteracaoEmpresa::*campo;
    // Inclusive upper bound; the lower bound is always 0. For example, --situacao-pj accepts 0 to
    // 4, and --ecd 2 is refused with "use de 0 a 1".
    int maior;
};
const OpcaoCodigo kOpcoesCodigo[] = {
    {"--ambiente", &AlteracaoEmpresa::ambiente, 1},
    {"--ecd", &AlteracaoEmpresa::indicativoEscrituracaoEcd, 1},
    {"--desoneracao", &AlteracaoEmpresa::indicativoDesoneracaoFolha, 1},
    {"--acordo-isencao", &AlteracaoEmpresa::possuiAcordoIsencaoMulta, 1},
    {"--situacao-pj", &AlteracaoEmpresa::situacaoPessoaJuridica, 4},
};

// Turns carriage returns into line breaks, writes UTF-8 and flushes at once, so lines on stdout
// and stderr keep the order they were written in.
void escrever(FILE *f, const QString &t)
{
    QString s = t;
    s.replace(u'\r', u'\n');
    std::fprintf(f, "%s\n", s.toUtf8().constData());
    std::fflush(f);
}

// Accepts only positive whole numbers after trimming. " 7 " gives 7, while "0", "-3" or "7a" throw
// a UsoErrado naming the option.
qint64 numero(const QString &opcao, const QString &t)
{
    bool ok = false;
    const qint64 n = t.trimmed().toLongLong(&ok);
    if (!ok || n <= 0)
        throw UsoErrado{QStringLiteral("Valor inválido para %1: %2").arg(opcao, t)};
    return n;
}

// Fills `o` from option `a` of `company set`; false when `a` is none of them.
bool opcaoDeAlteracao(OpcoesEmpresa &o, const QString &a, const std::function<QString()> &valor)
{
    // Keeps only the first company set option seen, so interpretar can name it when it comes with
    // an action other than company set.
    const auto visto = [&] {
        if (o.opcaoDeAlteracao.isEmpty())
            o.opcaoDeAlteracao = a;
    };
    for (const OpcaoTexto &t : kOpcoesTexto)
        if (a == QLatin1String(t.nome)) {
            o.alteracao.*t.campo = valor().trimmed();
            visto();
            return true;
        }
    for (const OpcaoCodigo &c : kOpcoesCodigo)
        if (a == QLatin1String(c.nome)) {
            // The untrimmed text is kept so the error message shows exactly what was typed.
            const QString v = valor();
            bool ok = false;
            const int n = v.trimmed().toInt(&ok);
            if (!ok || n < 0 || n > c.maior)
                throw UsoErrado{QStringLiteral("Valor inválido para %1: %2 (use de 0 a %3).").arg(a, v).arg(c.maior)};
            o.alteracao.*c.campo = n;
            visto();
            return true;
        }
    if (a == QLatin1String("--responsavel")) {
        const QString v = valor().trimmed();
        // "nenhum" stores an empty optional. Any other value must pass numero, so "0" or a
        // non-number is a usage error.
        o.alteracao.responsavel = v == QLatin1String("nenhum") ? std::optional<qint64>() : std::optional<qint64>(numero(a, v));
        visto();
        return true;
    }
    if (a == QLatin1String("--validade-inicial")) {
        const QString v = valor();
        // Appends "-01" so that a month AAAA-MM parses as the first day of that month. A month
        // such as 13 gives an invalid date and a usage error.
        const QDate d = QDate::fromString(v.trimmed() + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            throw UsoErrado{QStringLiteral("Mês inválido para %1: %2 (use AAAA-MM).").arg(a, v)};
        o.alteracao.validadeInicial = d;
        visto();
        return true;
    }
    // False lets interpretar go on to its own checks, where an unmatched dash option becomes
    // "Opção desconhecida".
    return false;
}

// Reads every argument in one pass; options may come anywhere. The first bare word becomes the
// command, the second the action, and a third is refused. After the loop, the combinations are
// checked in a fixed order, and the first failed check decides the message.
OpcoesEmpresa interpretar(const QStringList &args)
{
    OpcoesEmpresa o;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Consumes the next argument by advancing the loop's i. When the option is the last
        // argument, it throws a UsoErrado naming the option.
        const auto valor = [&]() -> QString {
            if (i + 1 >= args.size())
                throw UsoErrado{QStringLiteral("A opção %1 precisa de um valor.").arg(a)};
            return args.at(++i);
        };
        // Throws at once, so nothing after --help is parsed or checked and runEmpresa prints the
        // usage with exit 0.
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            throw UsoErrado{};
        else if (a == QLatin1String("--db"))
            o.db = valor();
        else if (a == QLatin1String("--pg"))
            o.pg = valor();
        else if (a == QLatin1String("--user"))
            o.user = valor().trimmed();
        else if (a == QLatin1String("--json"))
            o.json = true;
        else if (a == QLatin1String("--company"))
            o.empresa = numero(a, valor());
        else if (a == QLatin1String("--pfx")) {
            // Trimmed first, so a value made only of spaces is refused as a missing file.
            o.pfx = valor().trimmed();
            if (o.pfx.isEmpty())
                throw UsoErrado{QStringLiteral("Informe o arquivo do certificado em --pfx.")};
        } else if (opcaoDeAlteracao(o, a, valor))
            continue;
        else if (a.startsWith(u'-'))
            throw UsoErrado{QStringLiteral("Opção desconhecida: %1").arg(a)};
        else if (o.comando.isEmpty())
            o.comando = a;   // "company" or "cert"
        else if (o.acao.isEmpty())
            o.acao = a;
        else
            throw UsoErrado{QStringLiteral("Argumento inesperado: %1").arg(a)};
    }
    // Any command word other than "company" gets the cert actions, which add check to show and
    // set.
    const bool empresa = o.comando == QLatin1String("company");
    const QStringList acoes = empresa ? QStringList{QStringLiteral("show"), QStringLiteral("set")}
                                      : QStringList{QStringLiteral("show"), QStringLiteral("set"), QStringLiteral("check")};
    if (o.acao.isEmpty())
        throw UsoErrado{QStringLiteral("Informe a ação de %1: %2.").arg(o.comando, acoes.join(QStringLiteral(", ")))};
    if (!acoes.contains(o.acao))
        throw UsoErrado{QStringLiteral("Ação desconhecida de %1: %2 (use %3).").arg(o.comando, o.acao, acoes.join(QStringLiteral(", ")))};
    // --db and --pg select the database in two different ways, so giving both is refused before
    // any database is opened.
    if (!o.db.isEmpty() && !o.pg.isEmpty())
        throw UsoErrado{QStringLiteral("Use --db ou --pg, não os dois.")};
    if (!o.empresa)
        throw UsoErrado{QStringLiteral("Informe --company N.")};
    const bool alteraEmpresa = empresa && o.acao == QLatin1String("set");
    // A company set option given with any other action is refused, naming the first such option
    // seen.
    if (!o.opcaoDeAlteracao.isEmpty() && !alteraEmpresa)
        throw UsoErrado{QStringLiteral("A opção %1 é de company set.").arg(o.opcaoDeAlteracao)};
    // company set with nothing to change is a usage error, as reported by o.alteracao.vazia().
    if (alteraEmpresa && o.alteracao.vazia())
        throw UsoErrado{QStringLiteral("Informe ao menos um dado a alterar (reinf-cli company --help).")};
    // --pfx is only valid for cert set and cert check. Here "company" covers both company actions,
    // and "show" covers cert show.
    if (!o.pfx.isEmpty() && (empresa || o.acao == QLatin1String("show")))
        throw UsoErrado{QStringLiteral("A opção --pfx é de cert set e cert check.")};
    if (!empresa && o.acao == QLatin1String("set") && o.pfx.isEmpty())
        throw UsoErrado{QStringLiteral("Informe o arquivo do certificado em --pfx.")};
    // The file's existence is checked at parse time, so a missing PFX gives exit 2 before the
    // database is opened.
    if (!o.pfx.isEmpty() && !QFileInfo(o.pfx).isFile())
        throw UsoErrado{QStringLiteral("Arquivo de certificado não encontrado: %1").arg(o.pfx)};
    return o;
}

// Turns the terminal's echo off for its lifetime.
class SemEco {
public:
    // Acts only when stdin is a terminal whose attributes can be read; otherwise it changes
    // nothing and ativo() stays false. TCSAFLUSH also discards any input typed but not yet read.
    SemEco()
    {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &m_antes) != 0)
            return;
        termios t = m_antes;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_ativo = tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
    }
    // Restores the saved attributes only when the constructor changed them.
    ~SemEco()
    {
        if (m_ativo)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_antes);
    }
    // Copying is removed so the saved attributes are restored exactly once.
    SemEco(const SemEco &) = delete;
    SemEco &operator=(const SemEco &) = delete;
    bool ativo() const { return m_ativo; }

private:
    termios m_antes{};
    bool m_ativo = false;
};

// Takes the environment variable first. Otherwise it reads one line from stdin, showing the prompt
// on stderr only for a terminal, so piped input gets no prompt text.
xml::Segredo lerSenha()
{
    if (qEnvironmentVariableIsSet(kVariavelSenha))
        return xml::Segredo(qEnvironmentVariable(kVariavelSenha));
    const bool terminal = isatty(STDIN_FILENO);
    if (terminal) {
        std::fputs("Senha do certificado: ", stderr);
        std::fflush(stderr);
    }
    std::string linha;
    {
        // Echo is off only inside this block. It is restored before the newline below is printed.
        SemEco semEco;
        // Reads up to a newline or end of input. Carriage returns are dropped, so a line ending in
        // CRLF gives the same password as one ending in LF.
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
            if (c != '\r')
                linha.push_back(static_cast<char>(c));
    }
    // The user's Enter was not echoed, so the prompt line is ended here.
    if (terminal)
        std::fputs("\n", stderr);
    xml::Segredo s(QString::fromUtf8(linha.data(), static_cast<qsizetype>(linha.size())));
    // Zeroes the std::string's buffer once its text has been copied into the Segredo.
    std::memset(linha.data(), 0, linha.size());
    return s;
}

// An empty string becomes JSON null, which textoDe prints as "-".
QJsonValue textoOuNulo(const QString &s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); }
// Converted to UTC, so the printed validity does not depend on the local time zone.
QString dataHora(const QDateTime &d) { return d.toUTC().toString(QStringLiteral("dd/MM/yyyy HH:mm 'UTC'")); }

// One line of `company show`: its label, JSON key and value.
struct LinhaEmpresa {
    const char *rotulo;
    const char *chave;
    // One extractor gives the value for both outputs: the JSON key gets it as is, and the text
    // line gets it through textoDe.
    std::function<QJsonValue(const DadosEmpresa &)> valor;
};

// An invalid date becomes null, which prints as "-"; a valid one prints as yyyy-MM.
QJsonValue mes(const QDate &d) { return d.isValid() ? QJsonValue(d.toString(QStringLiteral("yyyy-MM"))) : QJsonValue(); }

// The table is built once, on the first call, and reused. Its order is the order of the text
// lines, while the JSON keys come from chave.
const std::vector<LinhaEmpresa> &linhasEmpresa()
{
    using service::DadosContribuinte;
    // texto and codigo turn a member pointer of DadosContribuinte into an extractor that reads
    // that field from d.dados.
    const auto texto = [](QString DadosContribuinte::*c) {
        return [c](const DadosEmpresa &d) { return textoOuNulo(d.dados.*c); };
    };
    const auto codigo = [](int DadosContribuinte::*c) {
        return [c](const DadosEmpresa &d) { return QJsonValue(d.dados.*c); };
    };
    static const std::vector<LinhaEmpresa> linhas = {
        {"Ambiente", "ambiente", codigo(&DadosContribuinte::ambiente)},
        {"Classificação tributária", "classificacao", texto(&DadosContribuinte::classificacaoTributaria)},
        {"Obrigatoriedade ECD", "ecd", codigo(&DadosContribuinte::indicativoEscrituracaoEcd)},
        {"Desoneração da folha (CPRB)", "desoneracao", codigo(&DadosContribuinte::indicativoDesoneracaoFolha)},
        {"Acordo de isenção de multa", "acordo_isencao", codigo(&DadosContribuinte::possuiAcordoIsencaoMulta)},
        {"Situação PJ", "situacao_pj", codigo(&DadosContribuinte::situacaoPessoaJuridica)},
        {"Contato", "contato_nome", texto(&DadosContribuinte::contatoNome)},
        {"CPF do contato", "contato_cpf", texto(&DadosContribuinte::contatoCpf)},
        {"Telefone fixo", "contato_fone", texto(&DadosContribuinte::contatoTelFixo)},
        {"Telefone celular", "contato_celular", texto(&DadosContribuinte::contatoTelCelular)},
        {"E-mail", "contato_email", texto(&DadosContribuinte::contatoEmail)},
        {"Responsável (bloco 4000)", "responsavel",
         [](const DadosEmpresa &d) { return d.responsavel.codigo ? QJsonValue(d.responsavel.codigo) : QJsonValue(); }},
        {"Início da validade", "validade_inicial", [](const DadosEmpresa &d) { return mes(d.dados.validadeInicial); }},
        {"Fim da validade", "validade_final", [](const DadosEmpresa &d) { return mes(d.dados.validadeFinal); }},
    };
    return linhas;
}

QString textoDe(const QJsonValue &v) { return v.isNull() ? QStringLiteral("-") : v.toVariant().toString(); }

// Fills the JSON object and the text lines side by side: the company header, then the assessment
// the data comes from (if any), then one entry for each row of linhasEmpresa.
void mostrarEmpresa(const DadosEmpresa &d, QJsonObject &j, QStringList &t)
{
    j.insert(QStringLiteral("empresa"), d.empresa.codigo);
    j.insert(QStringLiteral("nome"), d.empresa.nome);
    j.insert(QStringLiteral("cnpj"), d.empresa.cnpj);
    // An idApuracao of 0 means there is no assessment. The key is then null, and competencia,
    // situacao and editavel are left out of the JSON.
    j.insert(QStringLiteral("apuracao"), d.idApuracao ? QJsonValue(d.idApuracao) : QJsonValue());
    t << QStringLiteral("Empresa %1 - %2 (CNPJ %3)").arg(d.empresa.codigo).arg(d.empresa.nome, d.empresa.cnpj);
    if (d.idApuracao) {
        j.insert(QStringLiteral("competencia"), d.competencia);
        j.insert(QStringLiteral("situacao"), service::codigoSituacao(d.situacao));
        j.insert(QStringLiteral("editavel"), d.habilitacao.editaDados);
        t << QStringLiteral("Dados da apuração %1 (%2, %3): a próxima apuração parte deles%4.")
                 .arg(d.idApuracao)
                 .arg(d.competencia, d.situacaoDesc,
                      d.habilitacao.editaDados ? QString() : QStringLiteral("; não podem ser alterados nela"));
    } else {
        t << QStringLiteral("Sem apuração: valores iniciais de uma primeira apuração (informe-os no comando new).");
    }
    for (const LinhaEmpresa &l : linhasEmpresa()) {
        const QJsonValue v = l.valor(d);
        j.insert(QLatin1String(l.chave), v);
        QString s = textoDe(v);
        // Only the text adds readable extras: the environment's description, and the responsible
        // person's name when a code is set. The JSON keeps just the raw values.
        if (QLatin1String(l.chave) == QLatin1String("ambiente"))
            s += QStringLiteral(" (%1)").arg(service::Cadastro::ambienteDesc(d.dados.ambiente));
        else if (QLatin1String(l.chave) == QLatin1String("responsavel") && d.responsavel.codigo)
            s += QStringLiteral(" - %1").arg(d.responsavel.nome);
        t << QStringLiteral("  %1: %2").arg(QString::fromUtf8(l.rotulo), s);
    }
}

// The JSON has ISO dates in UTC; the text shows dd/MM/yyyy HH:mm UTC through dataHora.
void mostrarCertificado(const InfoCertificado &i, QJsonObject &j, QStringList &t)
{
    j.insert(QStringLiteral("arquivo"), i.caminho);
    j.insert(QStringLiteral("titular"), i.titular);
    j.insert(QStringLiteral("cnpj"), i.cnpj);
    j.insert(QStringLiteral("raiz_cnpj"), i.raizCnpj);
    j.insert(QStringLiteral("numero_serie"), i.numeroSerie);
    j.insert(QStringLiteral("valido_de"), i.validoDe.toUTC().toString(Qt::ISODate));
    j.insert(QStringLiteral("valido_ate"), i.validoAte.toUTC().toString(Qt::ISODate));
    t << QStringLiteral("  Arquivo: %1").arg(i.caminho) << QStringLiteral("  Titular: %1").arg(i.titular)
      << QStringLiteral("  Raiz do CNPJ: %1").arg(i.raizCnpj) << QStringLiteral("  Número de série: %1").arg(i.numeroSerie)
      << QStringLiteral("  Validade: %1 a %2").arg(dataHora(i.validoDe), dataHora(i.validoAte));
}

// Opens the database, then runs one action. Keys go into j and text lines into t. Exceptions
// propagate to executarComando, which turns them into an exit code and a message.
int executar(const OpcoesEmpresa &o, QJsonObject &j, QStringList &t)
{
    data::Database db = abrirBanco(o.db, o.pg, o.user);
    service::ConfiguracaoEmpresa cfg(db);
    // interpretar refuses a command without --company, so empresa always has a value here.
    const qint64 e = *o.empresa;
    if (o.comando == QLatin1String("company")) {
        if (o.acao == QLatin1String("show")) {
            mostrarEmpresa(cfg.dados(e), j, t);
            return kOk;
        }
        // The only other company action is set. The text and JSON then show the data as it is
        // after the change.
        const service::ResultadoAlteracao r = cfg.alterar(e, o.alteracao);
        j.insert(QStringLiteral("alterado"), r.alterado);
        j.insert(QStringLiteral("envia_r1000"), r.enviaR1000);
        t << (r.alterado ? QStringLiteral("Dados do contribuinte da empresa %1 alterados na apuração %2.").arg(e).arg(r.depois.idApuracao)
                         : QStringLiteral("Nada a alterar: os dados da empresa %1 já são esses.").arg(e));
        if (r.enviaR1000)
            t << QStringLiteral("O R-1000 já foi enviado: o próximo fechamento envia os dados novos à Receita.");
        mostrarEmpresa(r.depois, j, t);
        return kOk;
    }
    // From here on the command is cert. show reads the stored certificate without asking for a
    // password.
    j.insert(QStringLiteral("empresa"), e);
    if (o.acao == QLatin1String("show")) {
        const service::CertificadoGuardado g = cfg.certificadoGuardado(e);
        j.insert(QStringLiteral("arquivo"), textoOuNulo(g.caminho));
        j.insert(QStringLiteral("senha_guardada"), g.temSenha);
        if (g.caminho.isEmpty()) {
            t << QStringLiteral("A empresa %1 não tem certificado; defina-o com: reinf-cli cert set --company %1 --pfx ARQUIVO").arg(e);
            return kOk;
        }
        t << QStringLiteral("Certificado da empresa %1 (senha %2):").arg(e).arg(g.temSenha ? QStringLiteral("guardada")
                                                                                          : QStringLiteral("não guardada"));
        // show reports a certificate that does not serve as "problema" and still exits 0.
        // ValorInvalido is rethrown so it still becomes a usage error.
        try {
            mostrarCertificado(cfg.conferirGuardado(e), j, t);
            j.insert(QStringLiteral("problema"), QJsonValue());
        } catch (const service::ValorInvalido &) {
            throw;
        } catch (const Error &x) {
            // show reports what is wrong without failing; check fails.
            j.insert(QStringLiteral("problema"), x.message());
            t << QStringLiteral("  Arquivo: %1").arg(g.caminho) << QStringLiteral("  Problema: %1").arg(x.message());
        }
        return kOk;
    }
    // check without --pfx checks the stored certificate and needs no password from the user.
    if (o.acao == QLatin1String("check") && o.pfx.isEmpty()) {
        mostrarCertificado(cfg.conferirGuardado(e), j, t);
        // prepend puts the heading above the certificate lines that mostrarCertificado has already
        // added.
        t.prepend(QStringLiteral("O certificado guardado serve para a empresa %1:").arg(e));
        return kOk;
    }
    // The password is read only here, for check with a file and for set, after all parsing is
    // done.
    const xml::Segredo senha = lerSenha();
    if (o.acao == QLatin1String("check")) {
        mostrarCertificado(cfg.conferir(e, o.pfx, senha), j, t);
        t.prepend(QStringLiteral("O certificado serve para a empresa %1 (não foi guardado):").arg(e));
        return kOk;
    }
    // The only action left is cert set, which checks the file and stores it.
    mostrarCertificado(cfg.definirCertificado(e, o.pfx, senha), j, t);
    t.prepend(QStringLiteral("Certificado da empresa %1 guardado:").arg(e));
    return kOk;
}

} // namespace

bool ehEmpresa(const QStringList &args)
{
    const QString c = palavraComando(args);
    return c == QLatin1String("company") || c == QLatin1String("cert");
}

// Parse errors are handled here, before any database is opened. After that, executarComando maps
// exceptions to exit codes. With --json only the JSON object goes to stdout; without it, the text
// lines are printed only on success.
int runEmpresa(const QStringList &args)
{
    OpcoesEmpresa o;
    try {
        o = interpretar(args);
    } catch (const UsoErrado &u) {
        // An empty message means help was asked for, so the usage text goes to stdout with exit 0.
        if (u.mensagem.isEmpty()) {
            std::fputs(kUsoEmpresa, stdout);
            return kOk;
        }
        escrever(stderr, u.mensagem);
        return kUso;
    }
    QJsonObject j;
    QStringList t;
    QString falha;
    const int codigo = executarComando([&] { return executar(o, j, t); }, falha);
    // Called on success and failure alike, so with --json a failure still yields an object with ok
    // false and erro set.
    terminarComando(falha, o.json, j);
    // On failure, any text lines gathered before the error are dropped; only the message on stderr
    // remains.
    if (!o.json && falha.isEmpty()) {
        for (const QString &l : t)
            escrever(stdout, l);
    }
    return codigo;
}

} // namespace reinf::cli
