// reinf-cli's help: the general text lists each command in one line; `reinf-cli help CMD` and
// `reinf-cli CMD --help` show the command's own text, from one table.
#include "Ajuda.h"

namespace reinf::cli {

namespace {

// Shared paragraph added after the own text of each row with `periodo` set. textoUso also puts it
// in the general help. All these strings are UTF-8 and are read with QString::fromUtf8.
const char *kPeriodo =
    "Período: --company N --month AAAA-MM[,AAAA-MM...] (ou --all-companies; --demo-months para os meses\n"
    "da demonstração).\n";
// Shared paragraph for the rows with `envio` set (send, consult, exclude and road). It comes after
// kPeriodo and kContribuinte and before kSituacoes.
const char *kEnvio =
    "Antes de falar com a Receita o comando mostra o ambiente (produção ou produção restrita) e o\n"
    "endereço. Uma apuração de produção só é enviada com --producao. A última linha diz quantos eventos\n"
    "foram autorizados, recusados, continuam em processamento ou não foram enviados, e o próximo passo.\n";
// Shared paragraph for the rows with `situacoes` set (send, consult, status, events and road).
// textoUso also uses it in the general help, right after kPeriodo.
const char *kSituacoes =
    "Situação de cada evento na Receita:\n"
    "  NE  não enviado (com mensagem: recusado pela Receita ou pela validação local; veja o motivo)\n"
    "  P   em processamento na Receita (consulte de novo: reinf-cli consult --follow)\n"
    "  A   autorizado (tem recibo)\n"
    "Situação da apuração: AB aberta, FE fechada, PR em processamento, EV enviada.\n";
// Shared paragraph only for the rows with `contribuinte` set, which are new and road. It follows
// kPeriodo in their help.
const char *kContribuinte =
    "Dados do contribuinte de uma nova apuração (os da última apuração da empresa, se houver):\n"
    "  --ambiente 0|1 (0 = produção, 1 = produção restrita; obrigatório na primeira apuração)\n"
    "  --classificacao CC  --contato-nome T  --contato-cpf T  --contato-fone T  --contato-celular T\n"
    "  --contato-email T  --responsavel CODIGO  --validade-inicial AAAA-MM|inicio\n"
    "Com --all-companies cada empresa usa os dados da sua última apuração (sem estas opções).\n";

// One row per command. `nome` is compared exactly with the command word, and the four flags choose
// which shared paragraphs follow `texto`. ajudaDoComando appends them in a fixed order (periodo,
// contribuinte, envio, situacoes), not in the order the flags are declared.
struct AjudaComando {
    const char *nome;
    const char *linha;       // the general help's line
    const char *texto;       // the command's own help (before the shared paragraphs)
    bool periodo, envio, situacoes, contribuinte;
};

// The row order is the order of the general help's command list and of comandosComAjuda. The last
// four rows have an empty `texto`, so ajudaDoComando answers "" for them; run gets their help from
// their own modules by passing a built `--help` argument list.
const AjudaComando kAjudas[] = {
    {"init", "instala o banco (--demo: e os dados de demonstração)",
     "Uso: reinf-cli init [--demo [--certificado-coligada PFX]]\n"
     "Instala o banco; com --demo grava os dados de demonstração (o PFX é o certificado próprio da\n"
     "empresa 5, coligada com outra raiz de CNPJ).\n",
     false, false, false, false},
    {"companies", "empresas que podem ser apuradas", "Uso: reinf-cli companies\n", false, false, false, false},
    {"new", "nova apuração do mês", "Uso: reinf-cli new PERÍODO [dados do contribuinte]\nCria a apuração (aberta) do mês.\n",
     true, false, false, true},
    {"assess", "apura os eventos da apuração aberta",
     "Uso: reinf-cli assess PERÍODO [--kind R2010|R2055|R4010|R4020|all] [--producao]\n"
     "Apura os eventos do tipo (padrão: todos). Uma nova apuração de um tipo já autorizado exclui antes\n"
     "os eventos na Receita (--producao em produção).\n",
     true, false, false, false},
    {"close", "fecha a apuração", "Uso: reinf-cli close PERÍODO\n", true, false, false, false},
    {"send", "envia os eventos pendentes à Receita", "Uso: reinf-cli send PERÍODO [--producao]\n", true, true, true,
     false},
    {"consult", "consulta os lotes em processamento",
     "Uso: reinf-cli consult PERÍODO [--kind K | --follow [--timeout S]]\n"
     "--follow acompanha os lotes até a decisão (esperas crescentes, até S segundos, padrão 120; Ctrl-C\n"
     "interrompe e sai com 130).\n",
     true, true, true, false},
    {"reopen", "reabre a apuração fechada ou enviada",
     "Uso: reinf-cli reopen PERÍODO [--producao]\n"
     "Reabre a apuração fechada. A enviada é reaberta também na Receita (R-2098/R-4098): o comando mostra\n"
     "antes o ambiente e o endereço, e em produção só reabre com --producao.\n",
     true, false, false, false},
    {"exclude", "exclui na Receita um evento autorizado",
     "Uso: reinf-cli exclude --event ID (--yes | --dry-run) [--producao]\n"
     "Mostra todos os eventos que a exclusão leva (R-2010: todos os autorizados do período) e só os\n"
     "exclui com --yes; --dry-run só os lista.\n",
     false, true, false, false},
    {"status", "quadro de situação dos eventos",
     "Uso: reinf-cli status PERÍODO [--all]\n"
     "Os tipos na ordem do leiaute, com os valores apurados (base, retido) ao lado dos totais\n"
     "da Receita; os tipos \"Sem Informação\" só com --all.\n",
     true, false, true, false},
    {"events", "eventos da apuração", "Uso: reinf-cli events PERÍODO\n", true, false, true, false},
    {"xml", "XML enviado (ou o retorno) de um evento", "Uso: reinf-cli xml --event ID [--returned]\n", false, false,
     false, false},
    {"export-xml", "XML assinado e validado de cada evento pendente (não envia)",
     "Uso: reinf-cli export-xml PERÍODO --out PASTA\n", true, false, false, false},
    {"road", "nova → lançamentos → apurar → fechar → enviar → consultar",
     "Uso: reinf-cli road PERÍODO [--demo-entries] [--producao] [dados do contribuinte]\n"
     "  [--wait-ms N (padrão 1000)] [--rounds N (padrão 10)] [--timeout S (padrão 120)]\n"
     "  [--aguardar-consulta-ms N (padrão 2000)]\n"
     "Leva cada mês até a Receita: cria a apuração se preciso, (digita os lançamentos de demonstração),\n"
     "apura tudo, fecha, envia e consulta até a decisão. Numa empresa que envia em lotes, --wait-ms e\n"
     "--aguardar-consulta-ms não se aplicam: cada lote (os fechamentos também) é consultado de imediato\n"
     "e depois após 0,1 s, 0,2 s, 0,4 s … até 30 s entre consultas.\n",
     true, true, true, true},
    {"demo-entries", "digita na apuração aberta os lançamentos de demonstração", "Uso: reinf-cli demo-entries PERÍODO\n",
     true, false, false, false},
    {"totals", "conferência dos totais e conciliação com os retornos",
     "Uso: reinf-cli totals PERÍODO [--format csv|xlsx --out ARQUIVO]\n"
     "Totais por código de receita e conciliação com os retornos R-9001/R-9005/R-9011/R-9015 (sai com 1\n"
     "se houver diferença).\n",
     true, false, false, false},
    {"entries", "lançamentos digitados a partir de CSV (reinf-cli entries --help)", "", false, false, false, false},
    {"company", "dados do contribuinte de mês a mês (reinf-cli company --help)", "", false, false, false, false},
    {"cert", "certificado da empresa (reinf-cli cert --help)", "", false, false, false, false},
    {"report", "eventos, recibos, protocolos e valores em CSV ou XLSX (reinf-cli report --help)", "", false, false,
     false, false},
};

} // namespace

// Builds the general help: a fixed header with the global options, then one line per row of
// kAjudas, then kPeriodo, kSituacoes, the environment variables and the exit codes.
QString textoUso()
{
    QString t = QStringLiteral(
        "Uso: reinf-cli [opções] COMANDO [opções do comando]\n"
        "     reinf-cli help COMANDO | reinf-cli COMANDO --help | reinf-cli --version\n"
        "\n"
        "Opções gerais:\n"
        "  --db PASTA            banco SQLite (padrão: var/demo/ do checkout)\n"
        "  --pg CONEXAO          servidor PostgreSQL: \"host=... port=... user=... dbname=...\"\n"
        "  --user NOME           usuário da sessão\n"
        "  --json                saída em JSON: um objeto com ok, erro e os dados do comando\n"
        "\n"
        "Comandos:\n");
    // A field width of -14 pads the name on the right, so each description starts in the same
    // column. A name longer than 14 characters is not cut; the longest here, demo-entries, has 12.
    for (const AjudaComando &a : kAjudas)
        t += QStringLiteral("  %1%2\n").arg(QString::fromUtf8(a.nome), -14).arg(QString::fromUtf8(a.linha));
    t += QStringLiteral("\n") + QString::fromUtf8(kPeriodo) + QString::fromUtf8(kSituacoes) +
         QStringLiteral("Endereços e CA: variáveis REINF_URL_RECEPCAO, REINF_URL_CONSULTA, REINF_CA_FILE.\n"
                        "Saída: 0 ok, 1 falha, 2 uso errado, 130 interrompido (Ctrl-C).\n");
    return t;
}

// Finds the row named `comando` and builds its text: `texto`, then the shared paragraphs its flags
// choose, then the JSON line. For send this gives texto + kPeriodo + kEnvio + kSituacoes + the
// JSON line. An unknown name, or a row with an empty `texto`, ends the loop and returns an empty
// QString.
QString ajudaDoComando(const QString &comando)
{
    for (const AjudaComando &a : kAjudas) {
        // `!*a.texto` is true for an empty literal, so the rows that delegate their help are
        // treated as if they were absent.
        if (comando != QLatin1String(a.nome) || !*a.texto)
            continue;
        QString t = QString::fromUtf8(a.texto);
        if (a.periodo)
            t += QString::fromUtf8(kPeriodo);
        if (a.contribuinte)
            t += QString::fromUtf8(kContribuinte);
        if (a.envio)
            t += QString::fromUtf8(kEnvio);
        if (a.situacoes)
            t += QString::fromUtf8(kSituacoes);
        // The JSON line closes every command's own help, whatever its flags.
        return t + QStringLiteral("Com --json: um objeto com ok, erro e os dados (docs/cli-json.md).\n");
    }
    return {};
}

// Returns every row's name, including the rows with no own text. interpretar uses this list to
// accept `help entries` or `help report`, and run then routes them to their modules.
QStringList comandosComAjuda()
{
    QStringList r;
    for (const AjudaComando &a : kAjudas)
        r << QString::fromUtf8(a.nome);
    return r;
}

// REINF_VERSAO comes from the build, and it must be a string literal for QStringLiteral to accept
// it.
QString textoVersao()
{
    return QStringLiteral("reinf-cli %1").arg(QStringLiteral(REINF_VERSAO));
}

} // namespace reinf::cli
