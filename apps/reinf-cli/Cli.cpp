// reinf-cli: options, commands and their output (text or JSON).
#include "Cli.h"
#include "Ajuda.h"
#include "Andamento.h"
#include "Entradas.h"
#include "Demo.h"
#include "Empresa.h"
#include "Relatorio.h"

#include "database/DemoSeed.h"
#include "database/HostCode.h"
#include "database/Installer.h"
#include "database/Schema.h"
#include "platform/core/Error.h"
#include "platform/data/Database.h"
#include "reinf/engine/TGenericReinf.h"
#include "reinf/engine/TTransmissor.h"
#include "platform/export/Planilha.h"
#include "reinf/service/ApuracaoService.h"
#include "reinf/service/ConfiguracaoEmpresa.h"
#include "reinf/service/Envio.h"
#include "reinf/service/Totais.h"

#ifdef REINF_HAS_PACKAGE
#include "database/package/AssessmentPackage.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace reinf::cli {

namespace {

using service::ApuracaoService;
using service::Apuracao;

// A wrong command line: one line on stderr and a hint where to read more, exit 2.
struct UsoErrado {
    // run prints this on stderr, adds the "Ajuda: reinf-cli … --help" hint, and returns kUso.
    QString mensagem;
};

// The option that answers a value the service refused (ErroValidacao::campo).
QString dicaDoCampo(const QString &campo)
{
    // Only the fields "ambiente" and "producao" get a hint. Any other field returns an empty
    // string, so the service's message stands alone.
    if (campo == QLatin1String("ambiente"))
        return QStringLiteral(" Informe --ambiente 0 (produção) ou 1 (produção restrita).");
    if (campo == QLatin1String("producao"))
        return QStringLiteral(" Confirme com --producao.");
    return {};
}

// Set by Ctrl-C while lots are followed: the follow-up stops between consults.
volatile std::sig_atomic_t g_interrompido = 0;
// The handler only sets the flag. The period loop in executar, the service's interruption callback
// and the follow-up in consult poll it between steps.
extern "C" void aoInterromper(int) { g_interrompido = 1; }

// interpretar fills these options. executar later changes complemento.validadeInicial (for
// --validade-inicial inicio) and sets complemento.exigeAmbiente before the period loop.
struct Opcoes {
    QString comando;
    QString ajuda;              // help asked: "" none, "*" the general one, else a command's
    bool versao = false;
    QString db, pg, user;
    bool json = false;
    bool producao = false;      // posts to production confirmed
    bool sim = false;           // exclude: confirmed
    bool simulacao = false;     // exclude: only list
    bool todos = false;         // status: also the kinds without information
    bool demo = false;
    bool todasEmpresas = false;
    bool mesesDemo = false;
    bool validadeNoInicio = false;
    bool lancamentosDemo = false;
    QString certificadoColigada;
    // Set only by --company, and always positive (lerNumero rejects zero and negatives).
    std::optional<qint64> empresa;
    // The first day of each month from --month, in the order given. Repeated --month options add
    // to the list; meses() adds the demo months when --demo-months is set.
    QList<QDate> meses;
    // Upper-cased, so `--kind r4020` and `--kind R4020` are the same.
    QString tipo;
    QString saida;
    QString formato;
    std::optional<qint64> evento;
    bool retorno = false;
    // The defaults of esperaMs, rodadas and limiteS match the values the road help shows (1000 ms,
    // 10 rounds, 120 s).
    int esperaMs = 1000;
    int rodadas = 10;
    bool acompanhar = false;
    int limiteS = 120;
    // When unset, executar leaves TTransmissor::Ajustes with its own default for
    // aguardarConsultaRetMs.
    std::optional<int> aguardarConsultaMs;
    // Contributor data for a new assessment. interpretar accepts it only for new and road, and not
    // with --all-companies.
    service::Complemento complemento;
};

// Flushes after each line, so output appears as it is printed even when stdout is a pipe. It also
// keeps its order relative to the progress lines on stderr.
void saida(const QString &t) { std::fprintf(stdout, "%s\n", t.toUtf8().constData()); std::fflush(stdout); }
// Carriage returns in a message become line feeds, so a multi-line message using CR does not
// overwrite itself on a terminal.
void erro(const QString &t)
{
    QString s = t;
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "%s\n", s.toUtf8().constData());
    std::fflush(stderr);
}

// Appends "-01" and parses a full date, so "2024-03" becomes 2024-03-01 and "2024-13" or "março"
// throws UsoErrado. The result is always the first day of the month.
QDate lerMes(const QString &t)
{
    const QDate d = QDate::fromString(t.trimmed() + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw UsoErrado{QStringLiteral("Mês inválido: %1 (use AAAA-MM).").arg(t)};
    return d;
}

// Accepts only a positive 64-bit integer: "0", "-3" and "12a" all throw UsoErrado, naming the
// option.
qint64 lerNumero(const QString &opcao, const QString &t)
{
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (!ok || n <= 0)
        throw UsoErrado{QStringLiteral("Valor inválido para %1: %2").arg(opcao, t)};
    return n;
}

// Commands interpretar accepts as the command word. entries, company, cert and report are absent
// because run hands them to their own modules before interpretar runs. "help" is checked
// separately.
const QSet<QString> kComandos = {"init", "companies", "new", "assess", "close", "send", "consult",
                                 "reopen", "exclude", "status", "events", "xml", "road", "export-xml",
                                 "demo-entries", "totals"};
// Commands that run once per company and month. They need --company or --all-companies, and
// --month or --demo-months.
const QSet<QString> kDePeriodo = {"new", "assess", "close", "send", "consult", "reopen", "status", "events", "road",
                                  "export-xml", "demo-entries", "totals"};

// Reads every argument after the program name, then checks how they combine. Version and help
// return before those checks, so `reinf-cli send --help` works without --company or --month.
Opcoes interpretar(const QStringList &args)
{
    Opcoes o;
    // Takes the argument after the option and moves `i` past it, so that value is never read as an
    // option or command. The lambda throws when the option is the last argument.
    const auto valor = [&](qsizetype &i) -> QString {
        if (i + 1 >= args.size())
            throw UsoErrado{QStringLiteral("A opção %1 precisa de um valor.").arg(args.at(i))};
        return args.at(++i);
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            o.ajuda = QStringLiteral("*");
        else if (a == QLatin1String("--version"))
            o.versao = true;
        else if (a == QLatin1String("--producao"))
            o.producao = true;
        else if (a == QLatin1String("--yes"))
            o.sim = true;
        else if (a == QLatin1String("--dry-run"))
            o.simulacao = true;
        else if (a == QLatin1String("--all"))
            o.todos = true;
        else if (a == QLatin1String("--db"))
            o.db = valor(i);
        else if (a == QLatin1String("--pg"))
            o.pg = valor(i);
        else if (a == QLatin1String("--user")) {
            o.user = valor(i).trimmed();
            if (o.user.isEmpty())
                throw UsoErrado{QStringLiteral("O nome do usuário não pode ser vazio.")};
        } else if (a == QLatin1String("--json"))
            o.json = true;
        else if (a == QLatin1String("--demo"))
            o.demo = true;
        else if (a == QLatin1String("--all-companies"))
            o.todasEmpresas = true;
        else if (a == QLatin1String("--demo-months"))
            o.mesesDemo = true;
        else if (a == QLatin1String("--demo-entries"))
            o.lancamentosDemo = true;
        else if (a == QLatin1String("--certificado-coligada")) {
            o.certificadoColigada = valor(i).trimmed();
            if (o.certificadoColigada.isEmpty())
                throw UsoErrado{QStringLiteral("Informe o arquivo do certificado em --certificado-coligada.")};
        }
        else if (a == QLatin1String("--company"))
            o.empresa = lerNumero(a, valor(i));
        else if (a == QLatin1String("--month")) {
            // Splits on commas and skips empty parts, so "2024-01,,2024-02" yields two months.
            // Each month goes through lerMes.
            for (const QString &m : valor(i).split(QLatin1Char(','), Qt::SkipEmptyParts))
                o.meses << lerMes(m);
        } else if (a == QLatin1String("--kind"))
            o.tipo = valor(i).trimmed().toUpper();
        else if (a == QLatin1String("--event"))
            o.evento = lerNumero(a, valor(i));
        else if (a == QLatin1String("--out"))
            o.saida = valor(i);
        else if (a == QLatin1String("--format"))
            o.formato = valor(i).trimmed().toLower();
        else if (a == QLatin1String("--returned"))
            o.retorno = true;
        else if (a == QLatin1String("--wait-ms"))
            o.esperaMs = static_cast<int>(lerNumero(a, valor(i)));
        else if (a == QLatin1String("--rounds"))
            o.rodadas = static_cast<int>(lerNumero(a, valor(i)));
        else if (a == QLatin1String("--follow"))
            o.acompanhar = true;
        else if (a == QLatin1String("--timeout"))
            o.limiteS = static_cast<int>(std::min<qint64>(lerNumero(a, valor(i)), 86400));
        else if (a == QLatin1String("--aguardar-consulta-ms")) {
            // Unlike the options read through lerNumero, zero is accepted here; only a negative
            // value or a non-number is refused.
            bool ok = false;
            const int v = valor(i).toInt(&ok);
            if (!ok || v < 0)
                throw UsoErrado{QStringLiteral("Valor inválido para --aguardar-consulta-ms.")};
            o.aguardarConsultaMs = v;
        } else if (a == QLatin1String("--ambiente")) {
            // Only the exact words "0" and "1" are accepted; " 1" or "01" are refused.
            const QString v = valor(i);
            if (v != QLatin1String("0") && v != QLatin1String("1"))
                throw UsoErrado{QStringLiteral("Ambiente inválido: use 0 (produção) ou 1 (produção restrita).")};
            o.complemento.ambiente = v.toInt();
        } else if (a == QLatin1String("--classificacao"))
            o.complemento.classificacaoTributaria = valor(i);
        else if (a == QLatin1String("--contato-nome"))
            o.complemento.contatoNome = valor(i);
        else if (a == QLatin1String("--contato-cpf"))
            o.complemento.contatoCpf = valor(i);
        else if (a == QLatin1String("--contato-fone"))
            o.complemento.contatoTelFixo = valor(i);
        else if (a == QLatin1String("--contato-celular"))
            o.complemento.contatoTelCelular = valor(i);
        else if (a == QLatin1String("--contato-email"))
            o.complemento.contatoEmail = valor(i);
        else if (a == QLatin1String("--validade-inicial")) {
            // "inicio" only sets a flag. executar later sets validadeInicial to the earliest month
            // in the list.
            const QString v = valor(i);
            if (v == QLatin1String("inicio"))
                o.validadeNoInicio = true;
            else
                o.complemento.validadeInicial = lerMes(v);
        } else if (a == QLatin1String("--responsavel"))
            o.complemento.codigoResponsavel = lerNumero(a, valor(i));
        else if (a.startsWith(QLatin1String("-")))
            throw UsoErrado{QStringLiteral("Opção desconhecida: %1").arg(a)};
        else if (o.comando.isEmpty()) {
            if (a != QLatin1String("help") && !kComandos.contains(a))
                throw UsoErrado{QStringLiteral("Comando desconhecido: %1").arg(a)};
            o.comando = a;
        } else if (o.comando == QLatin1String("help") && o.ajuda.isEmpty()) {
            if (!comandosComAjuda().contains(a))
                throw UsoErrado{QStringLiteral("Comando desconhecido: %1").arg(a)};
            o.ajuda = a;
        } else
            throw UsoErrado{QStringLiteral("Argumento inesperado: %1").arg(a)};
    }
    // --version wins over any other option or command, with no further checks.
    if (o.versao)
        return o;
    // A bare "help" shows the general help. `--help` given with a command becomes that command's
    // help, so "send --help" ends with ajuda == "send".
    if (o.comando == QLatin1String("help") && o.ajuda.isEmpty())
        o.ajuda = QStringLiteral("*");
    if (o.ajuda == QLatin1String("*") && !o.comando.isEmpty() && o.comando != QLatin1String("help"))
        o.ajuda = o.comando;
    if (!o.ajuda.isEmpty())
        return o;
    if (o.comando.isEmpty())
        throw UsoErrado{QStringLiteral("Informe um comando.")};
    // SQLite (--db) and PostgreSQL (--pg) exclude each other. With neither, abrir uses the
    // checkout's var/demo folder.
    if (!o.db.isEmpty() && !o.pg.isEmpty())
        throw UsoErrado{QStringLiteral("Use --db ou --pg, não os dois.")};
    if (kDePeriodo.contains(o.comando)) {
        if (o.todasEmpresas && o.empresa)
            throw UsoErrado{QStringLiteral("Use --company ou --all-companies, não os dois.")};
        if (!o.todasEmpresas && !o.empresa)
            throw UsoErrado{QStringLiteral("Informe --company N ou --all-companies.")};
        if (o.meses.isEmpty() && !o.mesesDemo)
            throw UsoErrado{QStringLiteral("Informe --month AAAA-MM (ou --demo-months).")};
    }
    const service::Complemento &c = o.complemento;
    // True when any contributor option was given; each Complemento field counts when set.
    const bool dadosContribuinte = c.ambiente || c.classificacaoTributaria || c.contatoNome || c.contatoCpf ||
                                   c.contatoTelFixo || c.contatoTelCelular || c.contatoEmail || c.codigoResponsavel ||
                                   c.validadeInicial || o.validadeNoInicio;
    if (dadosContribuinte && o.comando != QLatin1String("new") && o.comando != QLatin1String("road"))
        throw UsoErrado{QStringLiteral("Os dados do contribuinte (--ambiente, --classificacao, --contato-…) só valem para new e road.")};
    // One set of flags never stands for every company: each keeps the data of its latest assessment.
    if (dadosContribuinte && o.todasEmpresas)
        throw UsoErrado{QStringLiteral("Com --all-companies cada empresa usa os dados da sua última apuração; "
                                       "informe os dados do contribuinte com --company N.")};
    // --producao is allowed only with the commands that may post to the authority.
    if (o.producao && !QSet<QString>{"assess", "send", "road", "exclude", "reopen"}.contains(o.comando))
        throw UsoErrado{QStringLiteral("A opção --producao só vale para assess, send, road, exclude e reopen.")};
    if ((o.sim || o.simulacao) && o.comando != QLatin1String("exclude"))
        throw UsoErrado{QStringLiteral("As opções --yes e --dry-run só valem para o comando exclude.")};
    if (o.sim && o.simulacao)
        throw UsoErrado{QStringLiteral("Use --yes ou --dry-run, não os dois.")};
    if (o.todos && o.comando != QLatin1String("status"))
        throw UsoErrado{QStringLiteral("A opção --all só vale para o comando status.")};
    // tipoApuracao answers an empty optional for a kind it does not know; periodo later
    // dereferences its result, so the kind is checked here.
    if (o.comando == QLatin1String("assess") && !o.tipo.isEmpty() && !service::tipoApuracao(o.tipo))
        throw UsoErrado{QStringLiteral("Tipo inválido para assess: %1 (use R2010, R2055, R4010, R4020 ou all).").arg(o.tipo)};
    // tipoEvento throws Error for an unknown kind. Rethrowing it as UsoErrado gives exit 2 and the
    // help hint instead of a run failure.
    if (o.comando == QLatin1String("consult") && !o.tipo.isEmpty()) {
        try {
            engine::TGenericReinf::tipoEvento(o.tipo);
        } catch (const Error &) {
            throw UsoErrado{QStringLiteral("Tipo de evento inválido: %1").arg(o.tipo)};
        }
    }
    if (o.acompanhar && o.comando != QLatin1String("consult"))
        throw UsoErrado{QStringLiteral("A opção --follow só vale para o comando consult.")};
    if (o.acompanhar && !o.tipo.isEmpty())
        throw UsoErrado{QStringLiteral("Use --follow ou --kind, não os dois.")};
    if (o.lancamentosDemo && o.comando != QLatin1String("road"))
        throw UsoErrado{QStringLiteral("A opção --demo-entries só vale para o comando road.")};
    if (!o.certificadoColigada.isEmpty() && (o.comando != QLatin1String("init") || !o.demo))
        throw UsoErrado{QStringLiteral("A opção --certificado-coligada só vale para init --demo.")};
    if (!o.formato.isEmpty() && o.comando != QLatin1String("totals"))
        throw UsoErrado{QStringLiteral("A opção --format só vale para o comando totals.")};
    if (!o.formato.isEmpty() && o.formato != QLatin1String("csv") && o.formato != QLatin1String("xlsx"))
        throw UsoErrado{QStringLiteral("Formato inválido: %1 (use csv ou xlsx).").arg(o.formato)};
    // CSV without --out goes to stdout. XLSX must go to a file, which lets totais assume a file
    // name.
    if (o.formato == QLatin1String("xlsx") && o.saida.isEmpty())
        throw UsoErrado{QStringLiteral("Informe --out ARQUIVO para o formato xlsx.")};
    if (o.comando == QLatin1String("export-xml") && o.saida.isEmpty())
        throw UsoErrado{QStringLiteral("Informe --out PASTA.")};
    if ((o.comando == QLatin1String("exclude") || o.comando == QLatin1String("xml")) && !o.evento)
        throw UsoErrado{QStringLiteral("Informe --event ID.")};
    return o;
}

// The checkout's root: the first folder above the program that holds the project's presets.
QString raizDoCheckout()
{
    // Walks up from the executable's folder until one holds CMakePresets.json and a src folder.
    // cdUp fails at the filesystem root, and the function then returns an empty string.
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("CMakePresets.json"))) &&
            QFileInfo(dir.filePath(QStringLiteral("src"))).isDir())
            return dir.absolutePath();
    } while (dir.cdUp());
    return {};
}

// REINF_SHARE_DIR wins when set and non-empty. Otherwise the path is ../share/reinf relative to
// the executable's folder.
QString pastaShare()
{
    const QByteArray env = qgetenv("REINF_SHARE_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/reinf"));
}

// Opens the database the options name, with a new connection name for each call: "reinf_cli_" plus
// the first 8 hex digits of a random UUID.
data::Database abrir(const Opcoes &o)
{
    const QString nome = QStringLiteral("reinf_cli_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    data::Database db;
    if (!o.pg.isEmpty()) {
        db = data::Database::openPostgres(o.pg, nome);
    } else {
        QString pasta = o.db;
        if (pasta.isEmpty()) {
            const QString raiz = raizDoCheckout();
            if (raiz.isEmpty())
                throw Error(QStringLiteral("Não foi possível achar o checkout a partir de %1; use --db PASTA.")
                                .arg(QCoreApplication::applicationDirPath()));
            // Without --db or --pg, the database lives in var/demo under the checkout; when no
            // checkout is found above the program, this fails and suggests --db.
            pasta = QDir(raiz).filePath(QStringLiteral("var/demo"));
        }
        // Only init creates the folder. Every other command needs main.db to exist already, so a
        // mistyped --db fails with a message instead of creating an empty database.
        if (o.comando == QLatin1String("init"))
            QDir().mkpath(pasta);
        else if (!QFileInfo::exists(QDir(pasta).filePath(QStringLiteral("main.db"))))
            throw Error(QStringLiteral("O banco %1 não existe; crie-o com: reinf-cli --db %1 init --demo").arg(pasta));
        db = data::Database::openSqliteFolder(pasta, nome);
    }
    if (!o.user.isEmpty())
        db.setSessionUser(o.user);
    // registerHostCode runs before inspect and before init's installer use the connection.
    database::registerHostCode();
    // Every command except init needs the schema installed in exactly this program's version.
    // Another version is reported with both numbers.
    if (o.comando != QLatin1String("init")) {
        const database::Inspection in = database::inspect(db);
        if (in.state == database::InstallState::OtherVersion)
            throw Error(QStringLiteral("O banco tem o esquema EFD-Reinf na versão %1 e este programa usa a versão %2; "
                                       "recrie-o com o comando init num banco vazio (a demonstração: apague var/demo/).")
                            .arg(in.version)
                            .arg(database::kSchemaVersion));
        if (in.state != database::InstallState::Installed)
            throw Error(QStringLiteral("O banco não está instalado nesta versão; use o comando init."));
#ifdef REINF_HAS_PACKAGE
        package::installAssessmentPackage(db);
#endif
    }
    return db;
}

// Empty text becomes JSON null, so a script tests for null rather than for "".
QJsonValue texto(const QString &s) { return s.isEmpty() ? QJsonValue() : QJsonValue(s); }
// ISO 8601 with the offset, so a script reads the instant without guessing the zone.
QJsonValue dataHora(const QDateTime &d)
{
    // Converting to the date's own offset makes ISODate include it (for example "-03:00"). An
    // invalid date becomes null.
    return d.isValid() ? QJsonValue(d.toOffsetFromUtc(d.offsetFromUtc()).toString(Qt::ISODate)) : QJsonValue();
}

// The assessment's environment as the layout's tpAmb (1 production, 2 restricted production).
int tpAmb(int ambiente) { return service::destinoDoAmbiente(ambiente).tpAmb; }

// The status is sent as the code from codigoSituacao, and the environment as tpAmb, not as the
// stored ambiente value.
QJsonObject jsonApuracao(const Apuracao &a)
{
    return {{"id", a.id},
            {"empresa", a.codigoEmpresa},
            {"competencia", a.competencia()},
            {"situacao", service::codigoSituacao(a.situacao)},
            {"situacaoDesc", a.situacaoDesc},
            {"ambiente", tpAmb(a.ambiente)},
            {"versao", a.versao},
            {"usuarioFechamento", texto(a.usuarioFechamento)},
            {"dataFechamento", dataHora(a.dataFechamento)},
            {"usuarioTransmissao", texto(a.usuarioTransmissao)},
            {"dataTransmissao", dataHora(a.dataTransmissao)}};
}

QJsonObject jsonEvento(const service::EventoInfo &e)
{
    return {{"id", e.id},
            {"tipo", e.tipo},
            {"situacaoRfb", e.situacaoRfb},
            {"protocolo", texto(e.protocolo)},
            {"recibo", texto(e.recibo)},
            {"dataTransmissao", dataHora(e.dataTransmissao)},
            {"referencia", e.referencia ? QJsonValue(e.referencia) : QJsonValue()},
            {"corrente", e.corrente},
            {"mensagem", texto(e.mensagem)}};
}

// The two-argument arg fills %4 and %5 in one pass, so a '%' inside situacaoDesc is not taken as a
// placeholder.
QString linhaApuracao(const Apuracao &a)
{
    return QStringLiteral("Empresa %1, competência %2, apuração %3: %4 (%5)")
        .arg(a.codigoEmpresa)
        .arg(a.competencia())
        .arg(a.id)
        .arg(a.situacaoDesc, service::codigoSituacao(a.situacao));
}

// Padded columns end a line with blanks a reader never sees.
QString semEspacoFinal(QString t)
{
    // Only trailing blanks are removed; leading padding and inner columns stay.
    while (t.endsWith(u' '))
        t.chop(1);
    return t;
}

// The first line of a row's message, for one-line listings.
QString motivoCurto(const service::EventoInfo &e, int largura)
{
    // Trims the message, then keeps the text before the first CR and before the first LF, and cuts
    // the result to `largura` characters.
    return e.mensagem.trimmed().section(u'\r', 0, 0).section(u'\n', 0, 0).left(largura);
}

// The messages of the current events the authority did not take, for the error text.
QString recusas(ApuracaoService &s, qint64 id)
{
    // Collects only current events in NE that have a message, each cut to 300 characters. The
    // result starts with a newline so it goes under the error sentence, and is empty when no event
    // qualifies.
    QStringList msgs;
    for (const service::EventoInfo &e : s.eventos(id))
        if (e.corrente && e.situacaoRfb == QLatin1String("NE") && !e.mensagem.trimmed().isEmpty())
            msgs << QStringLiteral("  evento %1 (%2): %3").arg(e.id).arg(e.tipo, e.mensagem.trimmed().left(300));
    return msgs.isEmpty() ? QString() : QStringLiteral("\n") + msgs.join(QLatin1Char('\n'));
}

// Runs one parsed command. m_db points to the database opened in executar's own frame, so the
// methods that use it are valid only while executar runs.
class Programa {
public:
    explicit Programa(Opcoes o) : m_o(std::move(o)) {}

    // Runs the command; `j` gets its data (the caller adds ok and erro).
    int executar(QJsonObject &j);

private:
    // In JSON mode nothing goes to stdout except the final object; errors and progress still go to
    // stderr.
    void imprimir(const QString &linha) { if (!m_o.json) saida(linha); }
    QList<QDate> meses(data::Database &db);
    std::vector<qint64> empresas(ApuracaoService &s);
    Apuracao exigirApuracao(ApuracaoService &s, qint64 empresa, const QDate &mes);
    void quadro(ApuracaoService &s, const Apuracao &a, QJsonObject &j, bool valores = false);
    void destino(int ambiente, QJsonObject &j);
    void resultado(ApuracaoService &s, const Apuracao &a, QJsonObject &j);
    // Runs a call that talks to the authority; when it fails, the outcome counts are still told
    // before the error.
    void aposReceita(ApuracaoService &s, qint64 id, QJsonObject &j, const std::function<void()> &chamada)
    {
        try {
            chamada();
        } catch (const Error &) {
            resultado(s, s.apuracao(id), j);
            throw;
        }
    }
    void periodo(ApuracaoService &s, qint64 empresa, const QDate &mes, QJsonObject &j);
    void road(ApuracaoService &s, qint64 empresa, const QDate &mes, QJsonObject &j);
    void exclusao(ApuracaoService &s, QJsonObject &j);
    void lancarDemo(const Apuracao &a, QJsonObject &j);
    void totais(const Apuracao &a, QJsonObject &j);

    Opcoes m_o;
    data::Database *m_db = nullptr;
};

// Returns the given months, plus, with --demo-months, every month from the demo's first to its
// last invoice that is not already listed. Invoices from 2024-01-15 to 2024-03-10 add 2024-01,
// 2024-02 and 2024-03, so a month with no invoice in between is still included.
QList<QDate> Programa::meses(data::Database &db)
{
    if (!m_o.mesesDemo)
        return m_o.meses;
    // The demo's months: from its first to its last invoice (the middle one has no movement).
    const QDate ini = db.scalar(QStringLiteral("select min(data_emissao) from pelix_mat.nota_entrada")).toDate();
    const QDate fim = db.scalar(QStringLiteral("select max(data_emissao) from pelix_mat.nota_entrada")).toDate();
    // min() over an empty table is null, which gives an invalid date and means no demo data.
    if (!ini.isValid())
        throw Error(QStringLiteral("O banco não tem dados de demonstração (use init --demo)."));
    QList<QDate> r = m_o.meses;
    for (QDate d(ini.year(), ini.month(), 1); d <= fim; d = d.addMonths(1))
        if (!r.contains(d))
            r << d;
    return r;
}

// With --company, s.empresa is called on the code before it is returned alone. With
// --all-companies, the codes of all companies s.empresas lists are returned, in its order.
std::vector<qint64> Programa::empresas(ApuracaoService &s)
{
    if (m_o.empresa) {
        s.empresa(*m_o.empresa);
        return {*m_o.empresa};
    }
    std::vector<qint64> r;
    for (const service::Empresa &e : s.empresas())
        r.push_back(e.codigo);
    return r;
}

// Fails with an Error that points to the new command when the company has no assessment for that
// month.
Apuracao Programa::exigirApuracao(ApuracaoService &s, qint64 empresa, const QDate &mes)
{
    const std::optional<Apuracao> a = s.apuracaoDoPeriodo(empresa, mes);
    if (!a)
        throw Error(QStringLiteral("Não há apuração da empresa %1 em %2; crie-a com o comando new.")
                        .arg(empresa)
                        .arg(mes.toString(QStringLiteral("yyyy-MM"))));
    return *a;
}

// What one kind adds up to, on the module's side or the authority's.
struct SomaTipo {
    Money base, retido;
    bool temBase = false;
};
// Groups the lines by event kind in an ordered map. `retido` adds every line's valor, while `base`
// adds only the lines that have one.
std::map<QString, SomaTipo> somarPorTipo(const std::vector<service::LinhaTotal> &linhas)
{
    std::map<QString, SomaTipo> r;
    for (const service::LinhaTotal &l : linhas) {
        SomaTipo &t = r[l.tipoEvento];
        t.retido += l.valor;
        if (l.base) {
            t.base += *l.base;
            t.temBase = true;
        }
    }
    return r;
}
// A kind with no lines gives null. Amounts go out as decimal strings rather than JSON numbers, so
// cents are kept exactly, and the base is null when no line had one.
QJsonValue jsonSoma(const std::map<QString, SomaTipo> &somas, const QString &tipo)
{
    const auto i = somas.find(tipo);
    if (i == somas.end())
        return QJsonValue();
    return QJsonObject{{"base", i->second.temBase ? QJsonValue(i->second.base.toDecimalString()) : QJsonValue()},
                       {"retido", i->second.retido.toDecimalString()}};
}
// Shows "-" for a kind with no lines and leaves out the base part when no line had a base.
QString textoSoma(const std::map<QString, SomaTipo> &somas, const QString &tipo)
{
    const auto i = somas.find(tipo);
    if (i == somas.end())
        return QStringLiteral("-");
    return (i->second.temBase ? QStringLiteral("base %1, ").arg(i->second.base.toDisplayString()) : QString()) +
           QStringLiteral("retido %1").arg(i->second.retido.toDisplayString());
}

// The board in layout order; a kind without information only with --all. With `valores`, each
// kind's amounts as assessed next to what the authority's returns totalled.
void Programa::quadro(ApuracaoService &s, const Apuracao &a, QJsonObject &j, bool valores)
{
    std::map<QString, SomaTipo> modulo, receita;
    if (valores) {
        service::Totais t(*m_db);
        modulo = somarPorTipo(t.conferencia(a.id));
        receita = somarPorTipo(t.daReceita(a.id));
    }
    QJsonArray painel;
    imprimir(linhaApuracao(a));
    for (const service::SituacaoTipo &t : s.quadroEventos(a.id)) {
        const bool semInformacao = t.situacaoRfb.isEmpty();
        QJsonObject p{{"evento", t.evento},
                      {"situacaoRfb", texto(t.situacaoRfb)},
                      {"descricao", t.descricao},
                      {"naoEnviados", t.naoEnviados},
                      {"emProcessamento", t.emProcessamento},
                      {"autorizados", t.autorizados},
                      {"exibeInformacao", t.exibeInformacao}};
        if (valores) {
            p[QStringLiteral("apurado")] = jsonSoma(modulo, t.evento);
            p[QStringLiteral("receita")] = jsonSoma(receita, t.evento);
        }
        painel.append(p);
        if (semInformacao && !m_o.todos)
            continue;
        // The kind and description are padded to 7 and 15 columns. The counts are added only when
        // at least one of them is above zero.
        QString linha = QStringLiteral("  %1  %2").arg(engine::TGenericReinf::tipoLegivel(t.evento), -7).arg(t.descricao, -15);
        if (t.naoEnviados + t.emProcessamento + t.autorizados > 0)
            linha += QStringLiteral("  não enviados %1, em processamento %2, autorizados %3")
                         .arg(t.naoEnviados)
                         .arg(t.emProcessamento)
                         .arg(t.autorizados);
        if (t.exibeInformacao)
            linha += QStringLiteral("  [com mensagens: reinf-cli events]");
        // With values, the assessed and authority amounts go on their own indented line under the
        // kind, and only when either side has lines for it.
        if (valores && (modulo.count(t.evento) || receita.count(t.evento)))
            linha += QStringLiteral("\n      apurado: %1   Receita: %2").arg(textoSoma(modulo, t.evento), textoSoma(receita, t.evento));
        imprimir(semEspacoFinal(linha));
    }
    j[QStringLiteral("apuracao")] = jsonApuracao(a);
    j[QStringLiteral("quadro")] = painel;
}

// Printed before anything goes to the authority: where it goes.
void Programa::destino(int ambiente, QJsonObject &j)
{
    // The environment, its tpAmb and the reception URL are printed before any call to the
    // authority. JSON gets both URLs.
    const service::Destino d = service::destinoDoAmbiente(ambiente);
    imprimir(QStringLiteral("Ambiente: %1 (tpAmb %2) – %3").arg(d.descricao).arg(d.tpAmb).arg(d.urlRecepcao));
    j[QStringLiteral("ambiente")] = d.tpAmb;
    j[QStringLiteral("ambienteDesc")] = d.descricao;
    j[QStringLiteral("urlRecepcao")] = d.urlRecepcao;
    j[QStringLiteral("urlConsulta")] = d.urlConsulta;
}

// The final line after the authority was asked: the events by outcome and what to run next.
void Programa::resultado(ApuracaoService &s, const Apuracao &a, QJsonObject &j)
{
    // The next step is chosen in this priority: events still processing, then refusals, then an
    // open assessment, then anything not sent or a status other than Enviado, and otherwise
    // nothing. For example, 3 authorised and 1 refused gives "veja os motivos…".
    const service::Desfecho d = service::desfecho(s.eventos(a.id));
    const QString periodo = QStringLiteral("--company %1 --month %2").arg(a.codigoEmpresa).arg(a.competencia());
    QString proximo;
    if (d.processando > 0)
        proximo = QStringLiteral("acompanhe os lotes: reinf-cli consult --follow %1").arg(periodo);
    else if (d.recusados > 0)
        proximo = QStringLiteral("veja os motivos (reinf-cli events %1), corrija e envie de novo").arg(periodo);
    else if (a.situacao == service::SituacaoApuracao::Aberto)
        proximo = QStringLiteral("apure e feche de novo: reinf-cli assess %1; reinf-cli close %1").arg(periodo);
    else if (d.naoEnviados > 0 || a.situacao != service::SituacaoApuracao::Enviado)
        proximo = QStringLiteral("envie: reinf-cli send %1").arg(periodo);
    else
        proximo = QStringLiteral("nenhum: apuração enviada");
    imprimir(QStringLiteral("Resultado: %1 autorizado(s), %2 recusado(s), %3 em processamento, %4 não enviado(s); "
                            "apuração \"%5\". Próximo passo: %6.")
                 .arg(d.autorizados)
                 .arg(d.recusados)
                 .arg(d.processando)
                 .arg(d.naoEnviados)
                 .arg(a.situacaoDesc, proximo));
    j[QStringLiteral("resultado")] = QJsonObject{{"autorizados", d.autorizados},
                                                 {"recusados", d.recusados},
                                                 {"emProcessamento", d.processando},
                                                 {"naoEnviados", d.naoEnviados},
                                                 {"proximoPasso", proximo}};
}

// The demo's typed entries for an open assessment (see database::seedDemoEntries).
void Programa::lancarDemo(const Apuracao &a, QJsonObject &j)
{
    using database::DemoEntries;
    // Only NotOpen is an error. Written, AlreadyThere, NoMovement and NoneForCompany each print a
    // line and let the command go on.
    const database::DemoEntriesResult r = database::seedDemoEntries(*m_db, a.id);
    QString texto;
    switch (r.status) {
    case DemoEntries::Written:
        texto = QStringLiteral("Lançamentos de demonstração gravados na apuração %1: %2.").arg(a.id).arg(r.kinds.join(QStringLiteral(", ")));
        break;
    case DemoEntries::AlreadyThere:
        texto = QStringLiteral("A apuração %1 já tem lançamentos digitados; nada foi gravado.").arg(a.id);
        break;
    case DemoEntries::NotOpen:
        throw Error(QStringLiteral("A apuração %1 está \"%2\"; lançamentos só podem ser digitados numa apuração aberta.")
                        .arg(a.id)
                        .arg(a.situacaoDesc));
    case DemoEntries::NoMovement:
        texto = QStringLiteral("Competência %1 sem movimento na demonstração; nada foi gravado.").arg(a.competencia());
        break;
    case DemoEntries::NoneForCompany:
        texto = QStringLiteral("A demonstração não tem lançamentos para a empresa %1.").arg(a.codigoEmpresa);
        break;
    }
    imprimir(texto);
    QJsonArray tipos;
    for (const QString &t : r.kinds)
        tipos.append(t);
    // "lancamentos" lists the kinds the seeding reported, whatever the status.
    j[QStringLiteral("lancamentos")] = tipos;
}

// The columns of the totals report, shared by the text, CSV and XLSX outputs.
struct ColunaTotal {
    const char *titulo;
    bool dinheiro;
    QString (*valor)(const service::LinhaTotal &);
};
const ColunaTotal kColunasTotal[] = {
    {"Tipo", false, [](const service::LinhaTotal &l) { return l.tipoEvento; }},
    {"Evento", false, [](const service::LinhaTotal &l) { return l.idEvento ? QString::number(l.idEvento) : QString(); }},
    {"Código de receita", false, [](const service::LinhaTotal &l) { return l.codigoReceita; }},
    {"Parcela", false, [](const service::LinhaTotal &l) { return l.parcela; }},
    {"Natureza", false, [](const service::LinhaTotal &l) { return l.natureza ? QString::number(l.natureza) : QString(); }},
    {"Inscrição", false, [](const service::LinhaTotal &l) { return l.inscricao; }},
    {"Base", true, [](const service::LinhaTotal &l) { return l.base ? l.base->toDecimalString() : QString(); }},
    {"Valor", true, [](const service::LinhaTotal &l) { return l.valor.toDecimalString(); }},
    {"Suspenso", true, [](const service::LinhaTotal &l) { return l.suspenso.toDecimalString(); }},
};

// The separator is ';'. A field holding ';', '"' or LF is quoted, with inner quotes doubled: a"b
// becomes "a""b".
QString campoCsv(QString v)
{
    if (v.contains(u';') || v.contains(u'"') || v.contains(u'\n'))
        v = u'"' + v.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return v;
}

// The file of one period: the name given, with "-EMPRESA-AAAA-MM" before the extension when
// the command covers more than one period.
QString arquivoDoPeriodo(const QString &nome, const Apuracao &a, bool varios)
{
    if (!varios)
        return nome;
    const QFileInfo f(nome);
    return f.dir().filePath(QStringLiteral("%1-%2-%3.%4").arg(f.completeBaseName()).arg(a.codigoEmpresa).arg(a.competencia(),
                                                                                                        f.suffix()));
}

// Reconciles once and reuses the result for the text, JSON and file outputs. Differences with the
// authority's returns make it throw only after everything is printed, stored in j and written, so
// exit 1 still comes with a full report.
void Programa::totais(const Apuracao &a, QJsonObject &j)
{
    service::Totais t(*m_db);
    const service::Conciliacao c = t.conciliar(a.id);
    const std::vector<service::LinhaTotal> codigos = service::Totais::porCodigo(c.modulo);

    const auto linhaJson = [](const service::LinhaTotal &l) {
        QJsonObject o;
        for (const ColunaTotal &col : kColunasTotal)
            o[QString::fromUtf8(col.titulo)] = texto(col.valor(l));
        return o;
    };
    QJsonArray linhas, porCodigo, diferencas, avisos, observacoes;
    imprimir(linhaApuracao(a));
    imprimir(QStringLiteral("Totais por código de receita (conferência da apuração):"));
    for (const service::LinhaTotal &l : codigos) {
        porCodigo.append(linhaJson(l));
        imprimir(QStringLiteral("  %1  %2  %3 %4  valor %5  suspenso %6%7")
                     .arg(l.tipoEvento)
                     .arg(l.codigoReceita, -6)
                     .arg(l.parcela, -10)
                     .arg(l.natureza ? QStringLiteral("natureza %1").arg(l.natureza) : QString(), -15)
                     .arg(l.valor.toDisplayString(), l.suspenso.toDisplayString(),
                          l.base ? QStringLiteral("  base %1").arg(l.base->toDisplayString()) : QString()));
    }
    imprimir(QStringLiteral("Por evento e fornecedor/beneficiário:"));
    for (const service::LinhaTotal &l : c.modulo) {
        linhas.append(linhaJson(l));
        imprimir(QStringLiteral("  evento %1  %2  %3  %4  %5  valor %6  suspenso %7")
                     .arg(l.idEvento)
                     .arg(l.tipoEvento, l.codigoReceita, l.inscricao.isEmpty() ? QStringLiteral("-") : l.inscricao,
                          l.natureza ? QString::number(l.natureza) : QStringLiteral("-"), l.valor.toDisplayString(),
                          l.suspenso.toDisplayString()));
    }
    for (const service::AvisoTotal &v : c.avisos) {
        avisos.append(QJsonObject{{"evento", v.idEvento}, {"tipo", v.tipoEvento}, {"texto", v.texto}});
        imprimir(QStringLiteral("Aviso (evento %1): %2").arg(v.idEvento).arg(v.texto));
    }
    for (const QString &o : c.observacoes) {
        observacoes.append(o);
        imprimir(o);
    }
    for (const service::Diferenca &d : c.diferencas) {
        QJsonArray eventos;
        QStringList ev;
        for (qint64 e : d.eventos) {
            eventos.append(e);
            ev << QString::number(e);
        }
        diferencas.append(QJsonObject{{"retorno", d.onde}, {"evento", d.idEvento}, {"tipo", d.tipoEvento},
                                      {"codigoReceita", texto(d.codigoReceita)}, {"natureza", d.natureza},
                                      {"inscricao", texto(d.inscricao)}, {"campo", d.campo},
                                      {"modulo", d.modulo.toDecimalString()}, {"receita", d.receita.toDecimalString()},
                                      {"texto", d.texto}, {"eventos", eventos}});
        imprimir(QStringLiteral("Diferença no %1 (evento %2, %3): %4; eventos: %5")
                     .arg(d.onde)
                     .arg(d.idEvento)
                     .arg(d.tipoEvento, d.texto, ev.join(QStringLiteral(", "))));
    }
    if (c.diferencas.empty())
        imprimir(QStringLiteral("Sem diferenças entre os totais do módulo e os da Receita."));
    j[QStringLiteral("apuracao")] = jsonApuracao(a);
    j[QStringLiteral("porCodigo")] = porCodigo;
    j[QStringLiteral("linhas")] = linhas;
    j[QStringLiteral("avisos")] = avisos;
    j[QStringLiteral("observacoes")] = observacoes;
    j[QStringLiteral("diferencas")] = diferencas;

    if (!m_o.formato.isEmpty()) {
        // Per-period file names are used whenever the command may cover several periods (all
        // companies, demo months, or more than one month), even if only one assessment exists.
        const bool varios = m_o.todasEmpresas || m_o.mesesDemo || m_o.meses.size() > 1;
        const QString arquivo = m_o.saida.isEmpty() ? QString() : arquivoDoPeriodo(m_o.saida, a, varios);
        if (m_o.formato == QLatin1String("csv")) {
            QStringList csv;
            QStringList titulos;
            for (const ColunaTotal &col : kColunasTotal)
                titulos << QString::fromUtf8(col.titulo);
            csv << titulos.join(u';');
            for (const service::LinhaTotal &l : c.modulo) {
                QStringList campos;
                for (const ColunaTotal &col : kColunasTotal)
                    campos << campoCsv(col.valor(l));
                csv << campos.join(u';');
            }
            // The CSV ends with a newline. Without --out the bytes go straight to stdout with no
            // extra line.
            const QByteArray bytes = (csv.join(u'\n') + u'\n').toUtf8();
            if (arquivo.isEmpty()) {
                std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
            } else {
                QFile f(arquivo);
                // A failed open or a short write is reported as an error naming the file.
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
                    throw Error(QStringLiteral("Não foi possível gravar %1.").arg(arquivo));
            }
        } else {
            // The file name is never empty here, because interpretar requires --out for xlsx.
            // Money cells are parsed back from their decimal strings and shown with two decimals;
            // an empty base stays an empty text cell.
            auto e = exportacao::escritorXlsx(arquivo, QStringLiteral("Totais"));
            int col = 0;
            for (const ColunaTotal &c2 : kColunasTotal)
                e->texto(0, col++, QString::fromUtf8(c2.titulo), true);
            int linha = 1;
            for (const service::LinhaTotal &l : c.modulo) {
                col = 0;
                for (const ColunaTotal &c2 : kColunasTotal) {
                    const QString v = c2.valor(l);
                    if (c2.dinheiro && !v.isEmpty())
                        e->numero(linha, col, v.toDouble(), QStringLiteral("#,##0.00"));
                    else
                        e->texto(linha, col, v);
                    ++col;
                }
                ++linha;
            }
            e->fechar();
        }
        if (!arquivo.isEmpty())
            imprimir(QStringLiteral("Totais gravados em %1.").arg(arquivo));
    }
    if (!c.diferencas.empty())
        throw Error(QStringLiteral("A apuração %1 (empresa %2, %3) tem %4 diferença(s) entre os totais do módulo e os da "
                                   "Receita.")
                        .arg(a.id)
                        .arg(a.codigoEmpresa)
                        .arg(a.competencia())
                        .arg(c.diferencas.size()));
}

// Creates the assessment when missing, then assesses, closes, sends and consults. The environment
// comes from the existing assessment, or from --ambiente, or from the company's last assessment.
// The first assessment must have an environment, and production must be confirmed; these checks
// and the destination print all happen before novaApuracao writes anything.
void Programa::road(ApuracaoService &s, qint64 empresa, const QDate &mes, QJsonObject &j)
{
    std::optional<Apuracao> a = s.apuracaoDoPeriodo(empresa, mes);
    // Where the month will go is told, and production confirmed, before anything is written.
    const service::DadosIniciais dados = a ? service::DadosIniciais{} : s.dadosIniciais(empresa);
    const int ambiente = a ? a->ambiente : m_o.complemento.ambiente.value_or(dados.ambiente);
    if (!a)
        ApuracaoService::exigirAmbienteDaPrimeira(dados, empresa, m_o.complemento);
    destino(ambiente, j);
    s.exigirConfirmacaoProducao(ambiente);
    if (!a) {
        s.novaApuracao(empresa, mes, m_o.complemento);
        a = s.apuracaoDoPeriodo(empresa, mes);
        imprimir(QStringLiteral("Nova apuração %1 (empresa %2, %3).").arg(a->id).arg(empresa).arg(a->competencia()));
    }
    const qint64 id = a->id;
    // Only an open assessment is assessed and closed. A closed one goes straight to sending, and a
    // sent one goes to levarAoEnvio as it is.
    if (a->situacao == service::SituacaoApuracao::Aberto) {
        if (m_o.lancamentosDemo)
            lancarDemo(*a, j);
        s.apurar(id, service::TipoApuracao::Todos);
        s.fechar(id);
        imprimir(QStringLiteral("Apuração %1 apurada e fechada.").arg(id));
    }
    // --timeout is given in seconds and passed in milliseconds: the default 120 becomes 120 000.
    aposReceita(s, id, j, [&] { s.levarAoEnvio(id, m_o.rodadas, m_o.esperaMs, {}, m_o.limiteS * 1000); });
    const Apuracao fim = s.apuracao(id);
    quadro(s, fim, j);
    resultado(s, fim, j);
    // Any final status other than Enviado fails the period, with the refused events' messages
    // added.
    if (fim.situacao != service::SituacaoApuracao::Enviado)
        throw Error(QStringLiteral("A apuração %1 (empresa %2, %3) terminou na situação \"%4\".%5")
                        .arg(id)
                        .arg(empresa)
                        .arg(fim.competencia(), fim.situacaoDesc, recusas(s, id)));
}

// Runs one command for one company and month. new, road, totals, demo-entries, send, consult,
// export-xml and events return with their own output. assess, close and reopen fall through to a
// fresh board, and status gets the board with amounts.
void Programa::periodo(ApuracaoService &s, qint64 empresa, const QDate &mes, QJsonObject &j)
{
    const QString &c = m_o.comando;
    if (c == QLatin1String("road")) {
        road(s, empresa, mes, j);
        return;
    }
    if (c == QLatin1String("new")) {
        const qint64 id = s.novaApuracao(empresa, mes, m_o.complemento);
        const Apuracao a = s.apuracao(id);
        imprimir(QStringLiteral("Nova apuração criada (ambiente: %1). ").arg(service::destinoDoAmbiente(a.ambiente).descricao) +
                 linhaApuracao(a));
        j[QStringLiteral("apuracao")] = jsonApuracao(a);
        return;
    }
    Apuracao a = exigirApuracao(s, empresa, mes);
    if (c == QLatin1String("totals")) {
        totais(a, j);
        return;
    }
    if (c == QLatin1String("demo-entries")) {
        lancarDemo(a, j);
        j[QStringLiteral("apuracao")] = jsonApuracao(a);
        return;
    }
    // reopen talks to the authority only when the assessment was sent; reopening a closed one is
    // local and prints no destination.
    const bool falaComReceita = c == QLatin1String("send") || c == QLatin1String("consult")
                                || (c == QLatin1String("reopen") && a.situacao == service::SituacaoApuracao::Enviado);
    if (falaComReceita)
        destino(a.ambiente, j);
    if (c == QLatin1String("assess")) {
        s.apurar(a.id, *service::tipoApuracao(m_o.tipo.isEmpty() ? QStringLiteral("all") : m_o.tipo));
        imprimir(QStringLiteral("Apuração %1 apurada (%2).").arg(a.id).arg(m_o.tipo.isEmpty() ? QStringLiteral("todos os tipos") : m_o.tipo));
    } else if (c == QLatin1String("close")) {
        s.fechar(a.id);
        imprimir(QStringLiteral("Apuração %1 fechada.").arg(a.id));
    } else if (c == QLatin1String("send")) {
        aposReceita(s, a.id, j, [&] { s.enviar(a.id); });
        const Apuracao depois = s.apuracao(a.id);
        quadro(s, depois, j);
        resultado(s, depois, j);
        // After send, an assessment still in Fechado means the closing events were not authorised;
        // the period fails even though the board was printed.
        if (depois.situacao == service::SituacaoApuracao::Fechado)
            throw Error(QStringLiteral("A Receita não autorizou os fechamentos; a apuração %1 continua \"Fechado\".%2")
                            .arg(a.id)
                            .arg(recusas(s, a.id)));
        return;
    } else if (c == QLatin1String("consult")) {
        // --follow keeps consulting until the lots are decided, the time limit runs out or Ctrl-C
        // sets the flag. An interruption fails the period; otherwise a full consult pass still
        // follows. --kind cannot be combined with --follow, so that pass is consultarTudo.
        if (m_o.acompanhar) {
            const service::ApuracaoService::ResultadoAcompanhamento r =
                s.acompanhar(a.id, m_o.limiteS * 1000, [] { return g_interrompido != 0; });
            j[QStringLiteral("lotes")] = r.lotes;
            j[QStringLiteral("lotesPendentes")] = r.pendentes;
            if (r.interrompido) {
                throw Error(QStringLiteral("Acompanhamento interrompido: %1 de %2 lote(s) ainda em processamento; cada "
                                           "consulta feita já está gravada.")
                                .arg(r.pendentes)
                                .arg(r.lotes));
            }
            imprimir(QStringLiteral("Acompanhamento: %1 lote(s), %2 ainda em processamento.").arg(r.lotes).arg(r.pendentes));
        }
        aposReceita(s, a.id, j, [&] {
            if (m_o.tipo.isEmpty())
                s.consultarTudo(a.id);
            else
                s.consultarEventosTipo(a.id, engine::TGenericReinf::tipoEvento(m_o.tipo));
        });
        const Apuracao depois = s.apuracao(a.id);
        quadro(s, depois, j);
        resultado(s, depois, j);
        return;
    } else if (c == QLatin1String("export-xml")) {
        // Each period gets its own subfolder under --out, named from the company and the
        // competence, so several periods do not mix files.
        const QString pasta = QDir(m_o.saida).filePath(QStringLiteral("empresa%1-%2").arg(empresa).arg(a.competencia()));
        const QStringList arquivos = s.exportarXml(a.id, pasta);
        QJsonArray lista;
        for (const QString &f : arquivos) {
            imprimir(f);
            lista.append(f);
        }
        imprimir(QStringLiteral("%1 evento(s) exportado(s), nenhum enviado.").arg(arquivos.size()));
        j[QStringLiteral("arquivos")] = lista;
        return;
    } else if (c == QLatin1String("reopen")) {
        s.reabrir(a.id);
        imprimir(QStringLiteral("Apuração %1 reaberta.").arg(a.id));
    } else if (c == QLatin1String("events")) {
        QJsonArray lista;
        imprimir(linhaApuracao(a));
        imprimir(QStringLiteral("  %1  %2  %3  %4  %5  %6")
                     .arg(QStringLiteral("Evento"), 6)
                     .arg(QStringLiteral("Tipo"), -7)
                     .arg(QStringLiteral("Sit"), -3)
                     .arg(QStringLiteral("Protocolo"), -24)
                     .arg(QStringLiteral("Recibo"), -24)
                     .arg(QStringLiteral("Observação (Sit: NE não enviado/recusado, P em processamento, A autorizado)")));
        // One row per event, including excluded ones. The notes column says whether it is no
        // longer current, which event it excludes, and the start of the first message when it was
        // refused.
        for (const service::EventoInfo &e : s.eventos(a.id)) {
            lista.append(jsonEvento(e));
            QStringList obs;
            if (!e.corrente)
                obs << QStringLiteral("excluído");
            if (e.referencia)
                obs << QStringLiteral("exclui %1").arg(e.referencia);
            // A refused event shows the start of the first message (the authority's or the local validation's).
            if (e.situacaoRfb == QLatin1String("NE") && !e.mensagem.trimmed().isEmpty())
                obs << QStringLiteral("recusado: ") + motivoCurto(e, 100);
            imprimir(semEspacoFinal(QStringLiteral("  %1  %2  %3  %4  %5  %6")
                         .arg(e.id, 6)
                         .arg(engine::TGenericReinf::tipoLegivel(e.tipo), -7)
                         .arg(e.situacaoRfb, -3)
                         .arg(e.protocolo.isEmpty() ? QStringLiteral("-") : e.protocolo, -24)
                         .arg(e.recibo.isEmpty() ? QStringLiteral("-") : e.recibo, -24)
                         .arg(obs.join(QStringLiteral("; ")))));
        }
        j[QStringLiteral("eventos")] = lista;
        j[QStringLiteral("apuracao")] = jsonApuracao(a);
        return;
    }
    // Re-reads the assessment so the board shows the status the last step left.
    a = s.apuracao(a.id);
    quadro(s, a, j, c == QLatin1String("status"));
}

// exclude: names every event the exclusion takes before anything goes out.
void Programa::exclusao(ApuracaoService &s, QJsonObject &j)
{
    const qint64 idApuracao = m_db->scalar(QStringLiteral("select id_reinf_apuracao from pelix_fis.reinf_evento"
                                                          " where id_reinf_evento = :id"),
                                           {{QStringLiteral("id"), *m_o.evento}})
                                  .toLongLong();
    if (idApuracao == 0)
        throw Error(QStringLiteral("Evento %1 não encontrado.").arg(*m_o.evento));
    const Apuracao a = s.apuracao(idApuracao);
    const std::vector<service::EventoInfo> eventos = s.eventosDaExclusao(idApuracao, *m_o.evento);
    QJsonArray lista;
    imprimir(QStringLiteral("A exclusão do evento %1 leva %2 evento(s) da apuração %3 (empresa %4, %5):")
                 .arg(*m_o.evento)
                 .arg(eventos.size())
                 .arg(a.id)
                 .arg(a.codigoEmpresa)
                 .arg(a.competencia()));
    for (const service::EventoInfo &e : eventos) {
        lista.append(jsonEvento(e));
        imprimir(QStringLiteral("  evento %1  %2  recibo %3").arg(e.id).arg(engine::TGenericReinf::tipoLegivel(e.tipo), e.recibo));
    }
    j[QStringLiteral("apuracao")] = jsonApuracao(a);
    j[QStringLiteral("eventos")] = lista;
    j[QStringLiteral("excluidos")] = false;
    if (m_o.simulacao) {
        imprimir(QStringLiteral("Nada foi enviado (--dry-run)."));
        return;
    }
    if (!m_o.sim)
        throw service::ValorInvalido(QStringLiteral("Nada foi enviado: confirme a exclusão desses eventos com --yes."));
    // The destination is printed and production confirmed only after the list and the --yes check,
    // and before the exclusion is posted.
    destino(a.ambiente, j);
    s.exigirConfirmacaoProducao(a.ambiente);
    aposReceita(s, idApuracao, j, [&] { s.excluirEvento(idApuracao, *m_o.evento); });
    j[QStringLiteral("excluidos")] = true;
    const Apuracao depois = s.apuracao(idApuracao);
    quadro(s, depois, j);
    resultado(s, depois, j);
}

// Opens the database and runs the command. init, companies, xml and exclude run once; every other
// command runs once per company and month. Returns kOk, kFalha, kUso or kInterrompido.
int Programa::executar(QJsonObject &j)
{
    data::Database db = abrir(m_o);
    m_db = &db;
    if (m_o.comando == QLatin1String("init")) {
        // installIfEmpty reports whether it installed, which decides between "Banco instalado."
        // and "Banco já instalado."
        const bool instalou = database::installIfEmpty(db);
#ifdef REINF_HAS_PACKAGE
        package::installAssessmentPackage(db);
#endif
        ResultadoDemo demo;
        if (m_o.demo)
            demo = instalarDemo(db, pastaShare() + QStringLiteral("/certs/teste-12345678000195.pfx"), m_o.certificadoColigada);
        imprimir(instalou ? QStringLiteral("Banco instalado.") : QStringLiteral("Banco já instalado."));
        if (m_o.demo)
            imprimir(demo.semeou ? QStringLiteral("Dados de demonstração gravados.")
                                 : QStringLiteral("Dados de demonstração já existem."));
        if (!demo.certificado.isEmpty())
            imprimir(demo.certificado);
        j[QStringLiteral("instalado")] = instalou;
        j[QStringLiteral("demo")] = demo.semeou;
        j[QStringLiteral("certificadoColigada")] = texto(demo.certificado);
        return kOk;
    }

    ApuracaoService s(db);
    // The service refuses production posts unless --producao set this; road and exclude also call
    // exigirConfirmacaoProducao before writing.
    s.setConfirmacaoProducao(m_o.producao);
    s.setInterrupcao([] { return g_interrompido != 0; });
    // The Andamento is shared with the callback so it lives as long as the service holds the
    // lambda. Progress goes to stderr and is silent in JSON mode.
    auto andamento = std::make_shared<Andamento>();
    s.setProgresso([this, andamento](const service::Progresso &p) {
        if (!m_o.json)
            erro(andamento->linha(p));
    });
    engine::TTransmissor::Ajustes aj;
    if (m_o.aguardarConsultaMs)
        aj.aguardarConsultaRetMs = *m_o.aguardarConsultaMs;
    // The transmitter is a process-wide instance; its settings are set on every run, with default
    // values when --aguardar-consulta-ms was not given.
    engine::TTransmissor::getInstance().setAjustes(aj);

    if (m_o.comando == QLatin1String("companies")) {
        QJsonArray lista;
        for (const service::Empresa &e : s.empresas()) {
            imprimir(QStringLiteral("%1  %2").arg(e.razaoSocial, e.cnpj));
            lista.append(QJsonObject{{"codigo", e.codigo}, {"razaoSocial", e.nome}, {"cnpj", e.cnpj}, {"uf", e.uf}});
        }
        j[QStringLiteral("empresas")] = lista;
        return kOk;
    }
    if (m_o.comando == QLatin1String("xml")) {
        j[QStringLiteral("evento")] = *m_o.evento;
        // An event that does not exist comes back with id 0.
        if (s.evento(*m_o.evento).id == 0)
            throw Error(QStringLiteral("Evento %1 não encontrado.").arg(*m_o.evento));
        const QString x = s.xmlEvento(*m_o.evento, m_o.retorno);
        if (x.isEmpty())
            throw Error(m_o.retorno ? QStringLiteral("O evento %1 não tem XML de retorno.").arg(*m_o.evento)
                                    : QStringLiteral("O evento %1 ainda não foi enviado.").arg(*m_o.evento));
        j[QStringLiteral("xml")] = x;
        imprimir(x);
        return kOk;
    }
    if (m_o.comando == QLatin1String("exclude")) {
        exclusao(s, j);
        return kOk;
    }

    // Each period runs on its own: a failure is printed, counted and stored in its JSON entry, and
    // any open transaction is rolled back so the next period starts clean. Ctrl-C stops before the
    // next month.
    int falhas = 0, usosErrados = 0;
    QJsonArray periodos;
    const QList<QDate> lista = meses(db);
    // --validade-inicial inicio takes the earliest month of the list, whatever order the months
    // were given in.
    if (m_o.validadeNoInicio && !lista.isEmpty())
        m_o.complemento.validadeInicial = *std::min_element(lista.begin(), lista.end());
    // Every period from here on requires an environment for a first assessment.
    m_o.complemento.exigeAmbiente = true;
    for (qint64 empresa : empresas(s)) {
        for (const QDate &mes : lista) {
            if (g_interrompido)
                break;
            QJsonObject p{{"empresa", empresa}, {"competencia", mes.toString(QStringLiteral("yyyy-MM"))}};
            QString falha;
            try {
                periodo(s, empresa, mes, p);
            } catch (const service::ValorInvalido &e) {
                ++usosErrados;
                falha = e.message() + dicaDoCampo(e.campo());
            } catch (const Error &e) {
                falha = e.message();
            }
            if (!falha.isEmpty()) {
                ++falhas;
                erro(falha);
                if (db.inTransaction())
                    db.rollback();
            }
            p[QStringLiteral("ok")] = falha.isEmpty();
            p[QStringLiteral("erro")] = texto(falha);
            periodos.append(p);
        }
    }
    j[QStringLiteral("periodos")] = periodos;
    // An interruption returns 130 even when some periods failed.
    if (g_interrompido)
        return kInterrompido;
    if (falhas == 0)
        return kOk;
    // For example, 2 failures out of 3 give "2 de 3 período(s) falharam.": exit 1, or 2 when every
    // failure was a ValorInvalido.
    j[QStringLiteral("erro")] = QStringLiteral("%1 de %2 período(s) falharam.").arg(falhas).arg(periodos.size());
    // 2 only when no period got anywhere: then nothing was written.
    return usosErrados == periodos.size() ? kUso : kFalha;
}

} // namespace

// Opens a database for other modules through the same path as the commands. The command is empty,
// so main.db must exist and the schema must be installed in this version.
data::Database abrirBanco(const QString &pasta, const QString &pg, const QString &usuario)
{
    Opcoes o;
    o.db = pasta;
    o.pg = pg;
    o.user = usuario;
    return abrir(o);
}

// Dispatches entries, company/cert and report to their own modules first, then parses. A usage
// error prints the message and a help hint on stderr, plus {ok:false, erro} on stdout with --json.
// Exceptions map to ValorInvalido → 2, Error → 1 and any std::exception → 1 with "Erro:"
// prepended.
int run(const QStringList &args)
{
    if (ehEntradas(args))
        return runEntradas(args);
    if (ehEmpresa(args))
        return runEmpresa(args);
    if (ehRelatorio(args))
        return runRelatorio(args);
    // --json is found in the raw arguments, so a usage error can still answer in JSON when parsing
    // fails.
    const bool json = args.contains(QStringLiteral("--json"));
    const auto imprimirJson = [](const QJsonObject &j) {
        saida(QString::fromUtf8(QJsonDocument(j).toJson(QJsonDocument::Compact)));
    };
    Opcoes o;
    try {
        o = interpretar(args);
    } catch (const UsoErrado &u) {
        // The hint names the command's own help when a command was given.
        QString comando;
        // The hint names the first known command among the arguments, for example "Ajuda:
        // reinf-cli send --help", or the general --help when there is none.
        for (const QString &a : args.mid(1))
            if (kComandos.contains(a)) {
                comando = a + u' ';
                break;
            }
        erro(u.mensagem);
        erro(QStringLiteral("Ajuda: reinf-cli %1--help").arg(comando));
        if (json)
            imprimirJson({{"ok", false}, {"erro", u.mensagem}});
        return kUso;
    }
    if (o.versao) {
        saida(textoVersao());
        return kOk;
    }
    if (!o.ajuda.isEmpty()) {
        // Help for the delegated commands is produced by calling their modules with a built
        // argument list ending in --help.
        if (o.ajuda == QLatin1String("entries"))
            return runEntradas({args.first(), QStringLiteral("entries"), QStringLiteral("--help")});
        if (o.ajuda == QLatin1String("company") || o.ajuda == QLatin1String("cert"))
            return runEmpresa({args.first(), o.ajuda, QStringLiteral("--help")});
        if (o.ajuda == QLatin1String("report"))
            return runRelatorio({args.first(), o.ajuda, QStringLiteral("--help")});
        const QString t = o.ajuda == QLatin1String("*") ? textoUso() : ajudaDoComando(o.ajuda);
        // fputs adds no newline; every help text already ends with one.
        std::fputs(t.toUtf8().constData(), stdout);
        return kOk;
    }
    // Lots are followed by consult --follow and inside send and road.
    if (o.acompanhar || o.comando == QLatin1String("send") || o.comando == QLatin1String("road"))
        std::signal(SIGINT, aoInterromper);
    // The JSON answer always carries the command; each period's data or the single command's data
    // is added by executar.
    QJsonObject j{{"comando", o.comando}};
    QString falha;
    int codigo = kFalha;
    try {
        Programa p(o);
        codigo = p.executar(j);
    } catch (const service::ValorInvalido &e) {
        falha = e.message() + dicaDoCampo(e.campo());
        codigo = kUso;
    } catch (const Error &e) {
        falha = e.message();
    } catch (const std::exception &e) {
        falha = QStringLiteral("Erro: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    if (!falha.isEmpty()) {
        erro(falha);
        j[QStringLiteral("erro")] = falha;
        codigo = codigo == kOk ? kFalha : codigo;
    }
    // JSON mode prints one compact object at the end: ok is true only for kOk, and erro is null
    // when nothing failed.
    if (o.json) {
        j[QStringLiteral("ok")] = codigo == kOk;
        if (!j.contains(QStringLiteral("erro")))
            j[QStringLiteral("erro")] = QJsonValue();
        imprimirJson(j);
    }
    return codigo;
}

} // namespace reinf::cli
