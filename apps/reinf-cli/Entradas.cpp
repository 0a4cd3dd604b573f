// reinf-cli entries: the typed rows of the R-2050, R-2060, R-4040 and R-4080 editors without a
// screen — import them from a CSV file (all or nothing), list them, delete one.
#include "Entradas.h"

#include "Cli.h"
#include "platform/core/Error.h"
#include "platform/data/Field.h"
#include "reinf/service/ApuracaoService.h"
#include "reinf/service/Importacao.h"
#include "reinf/service/Lancamentos.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>

namespace reinf::cli {

namespace {

using service::Grade;

// Only the start of the usage text. runEntradas appends one header line per kind, built from
// listagem and Importacao::cabecalho.
const char *kUsoEntradas =
    "Uso: reinf-cli [--db PASTA | --pg CONEXAO] [--user NOME] [--json] entries AÇÃO --kind R2050|R2060|R4040|R4080 ...\n"
    "\n"
    "  entries import --kind K --company N --month AAAA-MM ARQUIVO.csv\n"
    "        inclui as linhas do arquivo na apuração aberta do mês; confere cada linha como a tela\n"
    "        e só grava se todas passarem (UTF-8, separador ';' ou ',', cabeçalho abaixo)\n"
    "  entries list --kind K --company N --month AAAA-MM\n"
    "  entries delete --kind K --id CHAVE\n"
    "\n"
    "Cabeçalhos (R-2050 e R-2060: as linhas de uma empresa formam um estabelecimento,\n"
    "uma comercialização ou atividade por linha):\n";

// What `list` shows of each kind's rows, after the key.
struct Listagem {
    // grade is the kind, chave the key column printed first, and colunas the columns printed after
    // it, read by name from each row.
    Grade grade;
    const char *chave;
    std::vector<const char *> colunas;
};

// Column names are looked up in each Registro. In the output they are lowercased, both as JSON
// keys and in the key=value text.
const Listagem kListagens[] = {
    {Grade::R2050, "ID_REINF_2050",
     {"CODIGO_EMPRESA", "NUMERO_INSCRICAO", "VALOR_CONTRIBUICAO", "VALOR_CONTRIBUICAO_GILRAT", "VALOR_CONTRIBUICAO_SENAR",
      "VALOR_RECEITA_BRUTA", "SITUACAO_RFB"}},
    {Grade::R2060, "ID_REINF_2060",
     {"CODIGO_EMPRESA", "TIPO_INSCRICAO", "VALOR_RECEITA_ATIVIDADE", "VALOR_CONTRIB_RECEITA_BRUTA", "SITUACAO_RFB"}},
    {Grade::R4040, "ID_REINF_4040",
     {"CODIGO_EMPRESA", "CODIGO_NATUREZA_RENDIMENTO", "DATA_FATO_GERADOR", "VALOR_LIQUIDO", "VALOR_BASE_IR", "VALOR_IR",
      "DESCRICAO_PAGAMENTO", "SITUACAO_RFB"}},
    {Grade::R4080, "ID_REINF_4080",
     {"CODIGO_EMPRESA", "ID_ENTIDADE_FONTE_PAGADORA", "CODIGO_NATUREZA_RENDIMENTO", "DATA_RECEBIMENTO", "VALOR_BRUTO",
      "VALOR_BASE_IR", "VALOR_IR", "SITUACAO_RFB"}},
};

// Linear search by kind. When no entry matches, it returns the first entry, the R-2050 one.
const Listagem &listagem(Grade g)
{
    for (const Listagem &l : kListagens)
        if (l.grade == g)
            return l;
    return kListagens[0];
}

// Thrown while parsing. An empty mensagem means help: usage goes to stdout with exit 0. Otherwise
// the message and the usage go to stderr with exit 2.
struct UsoErrado {
    QString mensagem;
};

struct OpcoesEntradas {
    QString db, pg, user;
    bool json = false;
    QString acao;
    std::optional<Grade> grade;
    QString tipo;
    std::optional<qint64> empresa, id;
    QDate mes;
    QString arquivo;
};

// Writes one UTF-8 line and flushes at once, so lines on stdout and stderr keep their order.
void escrever(FILE *f, const QString &t)
{
    std::fprintf(f, "%s\n", t.toUtf8().constData());
    std::fflush(f);
}

// No trimming here because proximo already trims. "0", negative numbers and non-numbers throw a
// UsoErrado naming the option.
qint64 numero(const QString &opcao, const QString &t)
{
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (!ok || n <= 0)
        throw UsoErrado{QStringLiteral("Valor inválido para %1: %2").arg(opcao, t)};
    return n;
}

// The options that take a text and those that take a positive number, by name.
const std::pair<const char *, QString OpcoesEntradas::*> kTextos[] = {
    {"--db", &OpcoesEntradas::db}, {"--pg", &OpcoesEntradas::pg}, {"--user", &OpcoesEntradas::user}};
// Each entry maps an option name to the member it fills, so interpretar handles these options with
// one loop per table.
const std::pair<const char *, std::optional<qint64> OpcoesEntradas::*> kNumeros[] = {
    {"--company", &OpcoesEntradas::empresa}, {"--id", &OpcoesEntradas::id}};

// The table options are tried first. The first bare word is taken as the command word without
// comparing it; the second must be import, list or delete; a third is accepted only as import's
// CSV file. After the loop, what each action needs is checked.
OpcoesEntradas interpretar(const QStringList &args)
{
    OpcoesEntradas o;
    bool viuComando = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // Advances the loop's i past the value and trims it. A missing value throws, naming the
        // option.
        const auto proximo = [&]() -> QString {
            if (i + 1 >= args.size())
                throw UsoErrado{QStringLiteral("A opção %1 precisa de um valor.").arg(a)};
            return args.at(++i).trimmed();
        };
        // Set when a table option matched, so the chain below is skipped for that argument.
        bool tratada = false;
        for (const auto &[nome, membro] : kTextos)
            if (a == QLatin1String(nome)) {
                o.*membro = proximo();
                tratada = true;
            }
        for (const auto &[nome, membro] : kNumeros)
            if (a == QLatin1String(nome)) {
                o.*membro = numero(a, proximo());
                tratada = true;
            }
        if (tratada)
            continue;
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            throw UsoErrado{};
        if (a == QLatin1String("--json")) {
            o.json = true;
        } else if (a == QLatin1String("--kind")) {
            // Uppercased, so "r4040" is accepted. An empty result from gradeDoTipo means the kind
            // is unknown.
            o.tipo = proximo().toUpper();
            o.grade = service::Importacao::gradeDoTipo(o.tipo);
            if (!o.grade)
                throw UsoErrado{QStringLiteral("Tipo inválido para entries: %1 (use R2050, R2060, R4040 ou R4080).").arg(o.tipo)};
        } else if (a == QLatin1String("--month")) {
            const QString m = proximo();
            // "-01" turns AAAA-MM into the first day of that month. Anything else gives an invalid
            // date and a usage error.
            o.mes = QDate::fromString(m + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
            if (!o.mes.isValid())
                throw UsoErrado{QStringLiteral("Mês inválido: %1 (use AAAA-MM).").arg(m)};
        } else if (a.startsWith(u'-')) {
            throw UsoErrado{QStringLiteral("Opção desconhecida: %1").arg(a)};
        } else if (!viuComando) {
            // Not compared with "entries": ehEntradas already chose this path from that same word.
            viuComando = true;   // "entries"
        } else if (o.acao.isEmpty()) {
            if (a != QLatin1String("import") && a != QLatin1String("list") && a != QLatin1String("delete"))
                throw UsoErrado{QStringLiteral("Ação desconhecida: %1 (use import, list ou delete).").arg(a)};
            o.acao = a;
        } else if (o.acao == QLatin1String("import") && o.arquivo.isEmpty()) {
            o.arquivo = a;
        } else {
            throw UsoErrado{QStringLiteral("Argumento inesperado: %1").arg(a)};
        }
    }
    if (o.acao.isEmpty())
        throw UsoErrado{QStringLiteral("Informe a ação: import, list ou delete.")};
    if (!o.grade)
        throw UsoErrado{QStringLiteral("Informe --kind R2050, R2060, R4040 ou R4080.")};
    if (!o.db.isEmpty() && !o.pg.isEmpty())
        throw UsoErrado{QStringLiteral("Use --db ou --pg, não os dois.")};
    // delete needs only --id. import and list need both --company and --month, and import also
    // needs the file.
    if (o.acao == QLatin1String("delete")) {
        if (!o.id)
            throw UsoErrado{QStringLiteral("Informe --id CHAVE.")};
    } else if (!o.empresa || !o.mes.isValid())
        throw UsoErrado{QStringLiteral("Informe --company N e --month AAAA-MM.")};
    if (o.acao == QLatin1String("import") && o.arquivo.isEmpty())
        throw UsoErrado{QStringLiteral("Informe o arquivo CSV.")};
    return o;
}

// Dates and date-times both print as dd/MM/yyyy, so a date-time's time is not shown. Other values
// use QVariant's text.
QString texto(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    return v.toString();
}

int executar(const OpcoesEntradas &o)
{
    data::Database db = abrirBanco(o.db, o.pg, o.user);
    service::Lancamentos lanc(db);
    if (o.acao == QLatin1String("delete")) {
        lanc.excluir(*o.grade, *o.id);
        if (o.json)
            escrever(stdout, QString::fromUtf8(QJsonDocument(QJsonObject{{"excluido", *o.id}}).toJson(QJsonDocument::Compact)));
        else
            escrever(stdout, QStringLiteral("Lançamento %1 (%2) excluído.").arg(*o.id).arg(o.tipo));
        return kOk;
    }
    service::ApuracaoService s(db);
    // import and list both need an assessment of that company in that month. Without one, an Error
    // tells the user to create it with new (exit 1).
    const std::optional<service::Apuracao> a = s.apuracaoDoPeriodo(*o.empresa, o.mes);
    if (!a)
        throw Error(QStringLiteral("Não há apuração da empresa %1 em %2; crie-a com o comando new.")
                        .arg(*o.empresa)
                        .arg(o.mes.toString(QStringLiteral("yyyy-MM"))));
    if (o.acao == QLatin1String("import")) {
        QFile f(o.arquivo);
        if (!f.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(o.arquivo, f.errorString()));
        try {
            // The file's bytes go to Importacao as read. It returns how many lines were written
            // and their keys, or throws ErroImportacao.
            const service::ResultadoImportacao r = service::Importacao(db).importar(*o.grade, a->id, f.readAll());
            QJsonArray chaves;
            for (qint64 c : r.chaves)
                chaves.append(c);
            if (o.json)
                escrever(stdout, QString::fromUtf8(QJsonDocument(QJsonObject{{"apuracao", a->id}, {"linhas", r.linhas}, {"chaves", chaves}})
                                                       .toJson(QJsonDocument::Compact)));
            else
                escrever(stdout, QStringLiteral("%1 linha(s) importada(s) na apuração %2 (%3).").arg(r.linhas).arg(a->id).arg(o.tipo));
        } catch (const service::ErroImportacao &e) {
            // Every refused line, not only the first ones the message carries.
            escrever(stderr, QStringLiteral("O arquivo não foi importado; nada foi gravado."));
            for (const service::ErroLinha &l : e.erros())
                escrever(stderr, l.texto());
            return kFalha;
        }
        return kOk;
    }
    const Listagem &l = listagem(*o.grade);
    QJsonArray lista;
    for (const service::Registro &r : lanc.linhas(*o.grade, a->id)) {
        // The key column is read as an int64 both for the JSON "chave" and for the first text
        // field.
        QJsonObject j{{"chave", data::variantToInt64(r.value(QLatin1String(l.chave)))}};
        QStringList partes{QString::number(data::variantToInt64(r.value(QLatin1String(l.chave))))};
        for (const char *c : l.colunas) {
            const QString t = texto(r.value(QLatin1String(c)));
            // For example, VALOR_IR becomes the key valor_ir. Values are always the strings from
            // texto, never JSON numbers.
            j.insert(QString::fromLatin1(c).toLower(), t);
            partes << QStringLiteral("%1=%2").arg(QString::fromLatin1(c).toLower(), t);
        }
        lista.append(j);
        if (!o.json)
            escrever(stdout, partes.join(QStringLiteral("  ")));
    }
    // With --json nothing is printed per row. One compact array with all rows comes at the end,
    // and is empty when there are none.
    if (o.json)
        escrever(stdout, QString::fromUtf8(QJsonDocument(lista).toJson(QJsonDocument::Compact)));
    return kOk;
}

} // namespace

// Skips the values of --db, --pg and --user the same way palavraComando does, so "--db entries
// list" does not count the folder name as the command.
bool ehEntradas(const QStringList &args)
{
    // The first word that is neither an option nor an option's value.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--db") || a == QLatin1String("--pg") || a == QLatin1String("--user"))
            ++i;
        else if (!a.startsWith(u'-'))
            return a == QLatin1String("entries");
    }
    return false;
}

int runEntradas(const QStringList &args)
{
    OpcoesEntradas o;
    try {
        o = interpretar(args);
    } catch (const UsoErrado &u) {
        // Help goes to stdout. An error prints its message and then the usage, both on stderr.
        FILE *f = u.mensagem.isEmpty() ? stdout : stderr;
        if (!u.mensagem.isEmpty())
            escrever(stderr, u.mensagem);
        QString uso = QString::fromUtf8(kUsoEntradas);
        // The kind name in the usage comes from the key column. For example,
        // "ID_REINF_2050".mid(9, 4) is "2050", and prepending R gives "R2050".
        for (Grade g : {Grade::R2050, Grade::R2060, Grade::R4040, Grade::R4080})
            uso += QStringLiteral("  %1: %2\n").arg(QString::fromLatin1(listagem(g).chave).mid(9, 4).prepend(u'R'),
                                                  service::Importacao::cabecalho(g));
        std::fputs(uso.toUtf8().constData(), f);
        return u.mensagem.isEmpty() ? kOk : kUso;
    }
    // An Error from executar becomes exit 1, with carriage returns in its message turned into line
    // breaks.
    try {
        return executar(o);
    } catch (const Error &e) {
        QString m = e.message();
        escrever(stderr, m.replace(u'\r', u'\n'));
        return kFalha;
    }
}

} // namespace reinf::cli
