// reinf-cli report: one line per event and supplier/beneficiary (company, month, kind, situation,
// protocol, receipt, gross, base and withheld amounts), written through the export layer's
// spreadsheet writers so that CSV and XLSX carry the same columns.
#include "Relatorio.h"

#include "Cli.h"
#include "Comando.h"
#include "platform/core/Error.h"
#include "platform/export/Planilha.h"
#include "reinf/service/ApuracaoService.h"
#include "reinf/service/Relatorios.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace reinf::cli {

namespace {

using service::LinhaEventoRelatorio;

// Usage text for the report command. runRelatorio prints it to stdout when --help or -h is given;
// a usage error prints only the message plus a pointer to --help.
const char *kUsoRelatorio =
    "Uso: reinf-cli [--db PASTA | --pg CONEXAO] [--user NOME] [--json] report --format csv|xlsx\n"
    "        [--out ARQUIVO] [--company N | --all-companies] [--month AAAA-MM]\n"
    "\n"
    "  Eventos das apurações com protocolo, recibo e, por fornecedor/beneficiário (o estabelecimento\n"
    "  no R-2050 e no R-2060), valor bruto, base e valor retido. Sem --month, todos os meses.\n"
    "  CSV: separado por ';', UTF-8 com BOM, vírgula decimal (sem --out, na saída padrão).\n"
    "  XLSX: exige --out. Situação: NE não enviado ou recusado, P em processamento, A autorizado.\n"
    "  Saída: 0 ok, 1 falha (nenhum arquivo gravado), 2 uso errado.\n";

// Thrown while options are parsed. An empty mensagem means help was asked for, so runRelatorio
// prints kUsoRelatorio and returns kOk instead of reporting an error.
struct UsoErrado {
    QString mensagem;
};

// Filled by interpretar. After it returns, exactly one of empresa and todas is set, and
// competencia, when present, is the first day of the chosen month.
struct OpcoesRelatorio {
    QString db, pg, user;
    bool json = false;
    QString formato;
    QString saida;
    std::optional<qint64> empresa;
    bool todas = false;
    std::optional<QDate> competencia;
};

// One column of the report: its title, how the cell is written and the value (an invalid
// QVariant leaves the cell empty).
enum class Celula { Texto, Inteiro, Dinheiro, DataHora };
// gravar walks kColunas in order for both the title row and every data row, so a column's index in
// the sheet is its position in the table.
struct Coluna {
    const char *titulo;
    Celula celula;
    double largura;
    QVariant (*valor)(const LinhaEventoRelatorio &);
};

// A zero id means there is no linked event, and the cell stays empty rather than showing 0.
QVariant idOuNada(qint64 id) { return id ? QVariant(id) : QVariant(); }
// Carries the amount as integer cents. gravar turns it back into a Money and then a double, so
// 123456 cents is written as 1234.56 under the #,##0.00 format.
QVariant dinheiro(const std::optional<Money> &m) { return m ? QVariant(qlonglong(m->cents())) : QVariant(); }

// The single definition of the report's columns: title, cell kind, width and value. Both the CSV
// and XLSX writers get the same columns from this table.
const Coluna kColunas[] = {
    {"Empresa", Celula::Inteiro, 8, [](const LinhaEventoRelatorio &l) { return QVariant(l.codigoEmpresa); }},
    {"Competência", Celula::Texto, 11, [](const LinhaEventoRelatorio &l) { return QVariant(l.competencia.toString(QStringLiteral("yyyy-MM"))); }},
    {"Apuração", Celula::Inteiro, 9, [](const LinhaEventoRelatorio &l) { return QVariant(l.idApuracao); }},
    {"Evento", Celula::Inteiro, 8, [](const LinhaEventoRelatorio &l) { return QVariant(l.idEvento); }},
    {"Tipo", Celula::Texto, 7, [](const LinhaEventoRelatorio &l) { return QVariant(l.tipoEvento); }},
    {"Situação", Celula::Texto, 8, [](const LinhaEventoRelatorio &l) { return QVariant(l.situacaoRfb); }},
    {"Protocolo", Celula::Texto, 26, [](const LinhaEventoRelatorio &l) { return QVariant(l.protocolo); }},
    {"Recibo", Celula::Texto, 26, [](const LinhaEventoRelatorio &l) { return QVariant(l.recibo); }},
    {"Data de transmissão", Celula::DataHora, 19,
     [](const LinhaEventoRelatorio &l) { return l.dataTransmissao.isValid() ? QVariant(l.dataTransmissao) : QVariant(); }},
    {"Excluído pelo evento", Celula::Inteiro, 10, [](const LinhaEventoRelatorio &l) { return idOuNada(l.excluidoPor); }},
    {"Exclui o evento", Celula::Inteiro, 10, [](const LinhaEventoRelatorio &l) { return idOuNada(l.exclui); }},
    {"CNPJ/CPF", Celula::Texto, 20, [](const LinhaEventoRelatorio &l) { return QVariant(l.inscricao); }},
    {"Fornecedor/beneficiário", Celula::Texto, 40, [](const LinhaEventoRelatorio &l) { return QVariant(l.nome); }},
    {"Valor bruto", Celula::Dinheiro, 15, [](const LinhaEventoRelatorio &l) { return dinheiro(l.bruto); }},
    {"Base", Celula::Dinheiro, 15, [](const LinhaEventoRelatorio &l) { return dinheiro(l.base); }},
    {"Valor retido", Celula::Dinheiro, 15, [](const LinhaEventoRelatorio &l) { return dinheiro(l.retido); }},
};

// Writes the text as UTF-8 followed by a newline, then flushes so the line reaches the stream at
// once.
void escrever(FILE *f, const QString &t)
{
    std::fprintf(f, "%s\n", t.toUtf8().constData());
    std::fflush(f);
}

// The options by name: whether each takes a value, and what it sets.
struct Opcao {
    const char *nome;
    bool comValor;
    void (*ler)(OpcoesRelatorio &o, const QString &v);
};
// interpretar matches these by exact name. Each setter validates its own value and throws
// UsoErrado on the spot. If an option is repeated, the last value wins.
const Opcao kOpcoes[] = {
    {"--db", true, [](OpcoesRelatorio &o, const QString &v) { o.db = v; }},
    {"--pg", true, [](OpcoesRelatorio &o, const QString &v) { o.pg = v; }},
    {"--user", true, [](OpcoesRelatorio &o, const QString &v) { o.user = v.trimmed(); }},
    {"--json", false, [](OpcoesRelatorio &o, const QString &) { o.json = true; }},
    {"--all-companies", false, [](OpcoesRelatorio &o, const QString &) { o.todas = true; }},
    {"--format", true,
     [](OpcoesRelatorio &o, const QString &v) {
         // Trimming and lowercasing let " CSV " or "Xlsx" through. The error message shows the
         // normalised value.
         o.formato = v.trimmed().toLower();
         if (o.formato != QLatin1String("csv") && o.formato != QLatin1String("xlsx"))
             throw UsoErrado{QStringLiteral("Formato inválido: %1 (use csv ou xlsx).").arg(o.formato)};
     }},
    {"--out", true,
     [](OpcoesRelatorio &o, const QString &v) {
         o.saida = v.trimmed();
         if (o.saida.isEmpty())
             throw UsoErrado{QStringLiteral("Informe o arquivo em --out.")};
     }},
    {"--company", true,
     [](OpcoesRelatorio &o, const QString &v) {
         bool ok = false;
         // Surrounding spaces are ignored. Zero, negative numbers and non-numbers are all
         // rejected.
         const qint64 n = v.trimmed().toLongLong(&ok);
         if (!ok || n <= 0)
             throw UsoErrado{QStringLiteral("Valor inválido para --company: %1").arg(v)};
         o.empresa = n;
     }},
    {"--month", true,
     [](OpcoesRelatorio &o, const QString &v) {
         // Appending "-01" makes "2024-03" parse as 2024-03-01. A value such as "2024-13", or one
         // that already has a day, yields an invalid date and is rejected.
         const QDate d = QDate::fromString(v.trimmed() + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
         if (!d.isValid())
             throw UsoErrado{QStringLiteral("Competência inválida: %1 (use AAAA-MM).").arg(v)};
         o.competencia = d;
     }},
};

// Skips args[0], the program name. The first bare word is taken as the command without checking
// its text, since ehRelatorio already matched it; any second bare word is an error. After the
// loop, the cross-option rules are checked.
OpcoesRelatorio interpretar(const QStringList &args)
{
    OpcoesRelatorio o;
    bool comando = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            throw UsoErrado{};
        const auto op = std::find_if(std::begin(kOpcoes), std::end(kOpcoes),
                                     [&a](const Opcao &x) { return a == QLatin1String(x.nome); });
        if (op != std::end(kOpcoes)) {
            // An option that needs a value and is the last argument cannot read past the end.
            if (op->comValor && i + 1 >= args.size())
                throw UsoErrado{QStringLiteral("A opção %1 precisa de um valor.").arg(a)};
            // The ++i consumes the value, so it is never seen as a command word. A value that
            // begins with '-' is still taken as the value.
            op->ler(o, op->comValor ? args.at(++i) : QString());
        } else if (a.startsWith(u'-')) {
            throw UsoErrado{QStringLiteral("Opção desconhecida: %1").arg(a)};
        } else if (comando) {
            throw UsoErrado{QStringLiteral("Argumento inesperado: %1").arg(a)};
        } else {
            comando = true;   // the word "report"
        }
    }
    if (o.formato.isEmpty())
        throw UsoErrado{QStringLiteral("Informe --format csv ou --format xlsx.")};
    if (!o.db.isEmpty() && !o.pg.isEmpty())
        throw UsoErrado{QStringLiteral("Use --db ou --pg, não os dois.")};
    // The two sides are equal when both options were given or neither was, and either case is an
    // error.
    if (o.todas == o.empresa.has_value())
        throw UsoErrado{o.todas ? QStringLiteral("Use --company ou --all-companies, não os dois.")
                                : QStringLiteral("Informe --company N ou --all-companies.")};
    // XLSX cannot go to standard output. With --json, standard output carries the JSON result, so
    // the CSV also needs a file.
    if (o.saida.isEmpty() && (o.formato == QLatin1String("xlsx") || o.json))
        throw UsoErrado{o.json ? QStringLiteral("Com --json, informe o arquivo do relatório em --out.")
                               : QStringLiteral("Informe --out ARQUIVO para o formato xlsx.")};
    return o;
}

// Writes the title row and the lines; the file appears only at fechar().
void gravar(exportacao::EscritorPlanilha &e, const std::vector<LinhaEventoRelatorio> &linhas)
{
    // Titles go in row 0 and data starts at row 1. Column widths are set once, while the titles
    // are written.
    int c = 0;
    for (const Coluna &col : kColunas) {
        e.texto(0, c, QString::fromUtf8(col.titulo), true);
        e.larguraColuna(c++, col.largura);
    }
    int r = 1;
    for (const LinhaEventoRelatorio &l : linhas) {
        c = 0;
        for (const Coluna &col : kColunas) {
            const QVariant v = col.valor(l);
            // An invalid value leaves the cell unwritten, for example a link id of zero or an
            // amount that is absent.
            if (v.isValid()) {
                switch (col.celula) {
                case Celula::Texto:
                    e.texto(r, c, v.toString());
                    break;
                case Celula::Inteiro:
                    e.numero(r, c, double(v.toLongLong()), QStringLiteral("0"));
                    break;
                case Celula::Dinheiro:
                    e.numero(r, c, Money::fromCents(v.toLongLong()).toDouble(), QStringLiteral("#,##0.00"));
                    break;
                case Celula::DataHora:
                    e.data(r, c, v.toDateTime(), QStringLiteral("dd/mm/yyyy hh:mm:ss"));
                    break;
                }
            }
            ++c;
        }
        ++r;
    }
    e.fechar();
}

// Fills j with the summary and texto with the human-readable line, then returns kOk. Any exception
// is left for the caller, executarComando, to handle.
int executar(const OpcoesRelatorio &o, QJsonObject &j, QString &texto)
{
    // The writer first: a file that cannot be written fails before any work.
    auto escritor = o.formato == QLatin1String("xlsx") ? exportacao::escritorXlsx(o.saida, QStringLiteral("Eventos"))
                                                       : exportacao::escritorCsv(o.saida);
    data::Database db = abrirBanco(o.db, o.pg, o.user);
    // The ApuracaoService step runs only with --company; with --all-companies it is skipped.
    if (o.empresa) {
        service::ApuracaoService s(db);
        s.empresa(*o.empresa);
    }
    service::FiltroRelatorio f;
    f.empresa = o.empresa;
    f.competencia = o.competencia;
    // With --all-companies, f.empresa stays empty. Without --month, f.competencia stays empty.
    const std::vector<LinhaEventoRelatorio> linhas = service::Relatorios(db).eventos(f);
    gravar(*escritor, linhas);
    // One event can yield several lines, one per supplier or beneficiary, so events are counted as
    // distinct ids. For example, 3 lines of event 7 and 1 line of event 9 give eventos=2 and
    // linhas=4.
    QSet<qint64> eventos;
    for (const LinhaEventoRelatorio &l : linhas)
        eventos.insert(l.idEvento);
    j.insert(QStringLiteral("formato"), o.formato);
    j.insert(QStringLiteral("arquivo"), o.saida);
    j.insert(QStringLiteral("eventos"), qint64(eventos.size()));
    j.insert(QStringLiteral("linhas"), qint64(linhas.size()));
    // When CSV goes to standard output, texto stays empty so the summary line does not mix with
    // the CSV data.
    if (!o.saida.isEmpty())
        texto = QStringLiteral("Relatório gravado em %1: %2 evento(s) em %3 linha(s).")
                    .arg(o.saida)
                    .arg(eventos.size())
                    .arg(linhas.size());
    return kOk;
}

} // namespace

// palavraComando picks the command word from the arguments, after the program name.
bool ehRelatorio(const QStringList &args) { return palavraComando(args) == QLatin1String("report"); }

// Exit codes: kOk for help or success, kUso for wrong usage, and otherwise the code returned by
// executarComando.
int runRelatorio(const QStringList &args)
{
    OpcoesRelatorio o;
    try {
        o = interpretar(args);
    } catch (const UsoErrado &u) {
        if (u.mensagem.isEmpty()) {
            std::fputs(kUsoRelatorio, stdout);
            return kOk;
        }
        escrever(stderr, u.mensagem + QStringLiteral(" (reinf-cli report --help)"));
        return kUso;
    }
    QJsonObject j;
    QString texto, falha;
    // The lambda captures by reference, so the j and texto that executar fills are visible here
    // afterwards.
    const int codigo = executarComando([&] { return executar(o, j, texto); }, falha);
    terminarComando(falha, o.json, j);
    // In JSON mode only the JSON is printed, and the summary sentence is dropped.
    if (!o.json && !texto.isEmpty())
        escrever(stdout, texto);
    return codigo;
}

} // namespace reinf::cli
