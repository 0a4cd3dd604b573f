// The assessment list and the contributor data.
#include "reinf/service/Cadastro.h"

#include "database/HostFunctions.h"
#include "database/Inscricao.h"
#include "database/package/AssessmentPackage.h"
#include "platform/data/Query.h"
#include "platform/data/Transacao.h"
#include "reinf/service/Fechamento.h"
#include "reinf/service/Validacao.h"

#include <QLocale>

namespace reinf::service {

namespace {

// Caption given as the error title to every refusal of the contributor data, from both
// validarContribuinte and salvarContribuinte.
const QString kTituloContribuinte = QStringLiteral("Dados do Contribuinte");

// Registration and phone numbers are stored as digits only.
QString digitos(const QString &s) { return database::soNumero(s).toString(); }

// An empty text is bound as a null of string type, so the column gets NULL rather than an empty
// string. salvarContribuinte passes every text column through it after trimming or keeping only
// digits, so a blank field clears the column.
QVariant textoOuNulo(const QString &s) { return s.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s); }
// An invalid (unset) date is bound as a null of date type, so the validity columns can be cleared.
QVariant dataOuNulo(const QDate &d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType::fromType<QDate>()); }

// The contributor tab's coded lists: the column, the caption of its list and the codes it offers.
struct Codificado {
    // Pointer to the struct member lets one loop read, check and write every coded field:
    // contribuinte fills it, validarContribuinte checks its range and salvarContribuinte binds it
    // under `coluna`.
    int DadosContribuinte::*campo;
    const char *coluna;
    const char *rotulo;
    // validarContribuinte refuses a value below 0 or above this. For example, Situação PJ accepts
    // 0 to 4 and the other four lists accept 0 or 1, so a stored 2 for "Ambiente" is refused.
    int maior;   // codes run from 0 to this
};
// The ambiente entry is read, checked and written like the others, but salvarContribuinte leaves
// it out of its "data changed" test, because its change is governed by editaAmbiente instead.
const Codificado kCodificados[] = {
    {&DadosContribuinte::ambiente, "AMBIENTE", "Ambiente", 1},
    {&DadosContribuinte::indicativoEscrituracaoEcd, "INDICATIVO_ESCRITURACAO_ECD", "Obrigatoriedade ECD", 1},
    {&DadosContribuinte::indicativoDesoneracaoFolha, "INDICATIVO_DESONERACAO_FOLHA", "Desoneração da Folha pela CPRB", 1},
    {&DadosContribuinte::possuiAcordoIsencaoMulta, "POSSUI_ACORDO_ISENCAO_MULTA", "Acordo Intern. Isenção Multa", 1},
    {&DadosContribuinte::situacaoPessoaJuridica, "SITUACAO_PESSOA_JURIDICA", "Situação PJ", 4},
};

// Phone numbers are stored as digits: area code and number.
struct Telefone {
    // These columns are also in kTextos, so they are saved there. This table only serves the
    // length check in validarContribuinte.
    QString DadosContribuinte::*campo;
    const char *coluna;
    const char *rotulo;
    // Exact count required of the digits-only form when anything was typed. A fixed line of 10
    // digits passes, and a mobile of 10 digits is refused, since it needs 11. An empty number is
    // not checked.
    int digitos;
};
// Lengths are counted after `digitos`, so punctuation typed by the user does not count toward the
// ten or eleven.
const Telefone kTelefones[] = {
    {&DadosContribuinte::contatoTelFixo, "CONTATO_TEL_FIXO", "Telefone Fixo", 10},
    {&DadosContribuinte::contatoTelCelular, "CONTATO_TEL_CELULAR", "Telefone Celular", 11},
};

// The text columns of the tab that count as contributor data (the validity is apart).
const std::pair<QString DadosContribuinte::*, const char *> kTextos[] = {
    {&DadosContribuinte::classificacaoTributaria, "CLASSIFICACAO_TRIBUTARIA"},
    {&DadosContribuinte::contatoNome, "CONTATO_NOME"},
    {&DadosContribuinte::contatoCpf, "CONTATO_CPF"},
    {&DadosContribuinte::contatoTelFixo, "CONTATO_TEL_FIXO"},
    {&DadosContribuinte::contatoTelCelular, "CONTATO_TEL_CELULAR"},
    {&DadosContribuinte::contatoEmail, "CONTATO_EMAIL"},
};

// Shared head of the list query. consultar appends a WHERE/ORDER BY filter after the trailing
// space. The company is an inner join, so an assessment whose company row is missing is not
// listed. The responsible entity is a left join, so an assessment without one still appears, with
// its code and name empty. VERSAO is the layout version the host function gives for the month, cut
// to 20 characters.
const QString kSelectLista = QStringLiteral(
    "SELECT A.ID_REINF_APURACAO, A.CODIGO_EMPRESA, A.DATA_INICIAL, E.RAZAO_SOCIAL,"
    " A.USUARIO_APURACAO, A.DATA_APURACAO, A.USUARIO_FECHAMENTO, A.DATA_FECHAMENTO,"
    " A.USUARIO_TRANSMISSAO, A.DATA_TRANSMISSAO, A.SITUACAO, A.AMBIENTE,"
    " SUBSTR(BuscaVersaoREINF(A.DATA_INICIAL),1,20) VERSAO,"
    " A.USUARIO_ALTERACAO, A.DATA_ALTERACAO, A.ID_RESONSAVEL_BLOCO_4000, ENT.CODIGO_ENTIDADE, ENT.NOME"
    " FROM PELIX_FIS.REINF_APURACAO A"
    " JOIN PELIX_FIS.EMPRESA E ON A.CODIGO_EMPRESA = E.CODIGO_EMPRESA"
    " LEFT JOIN PELIX_VEN.ENTIDADE ENT ON ENT.ID_ENTIDADE = A.ID_RESONSAVEL_BLOCO_4000 ");

// Turns one row of kSelectLista into a list line and derives the display texts: month caption,
// environment and situation descriptions, and the padded company caption.
LinhaApuracao lerLinha(const data::Query &q)
{
    // Shorthand so each column is read by its name as in the SELECT; the aliases VERSAO,
    // CODIGO_ENTIDADE and NOME must match it.
    const auto f = [&q](const char *c) { return q.field(QLatin1String(c)); };
    LinhaApuracao l;
    l.id = f("ID_REINF_APURACAO").asInt64();
    l.codigoEmpresa = f("CODIGO_EMPRESA").asInt64();
    // TO_CHAR(n,'09'): a blank for the sign and two digits.
    l.razaoSocial = QStringLiteral(" %1 - %2").arg(l.codigoEmpresa, 2, 10, QLatin1Char('0')).arg(f("RAZAO_SOCIAL").asString());
    l.dataInicial = f("DATA_INICIAL").asDate();
    // Caption of the month, e.g. "Março/" followed by the year, built by Cadastro::competencia.
    l.competencia = Cadastro::competencia(l.dataInicial);
    l.versao = f("VERSAO").asString();
    l.ambiente = f("AMBIENTE").asInt();
    // 0 and 1 get their captions; any other stored value shows as empty text.
    l.ambienteDesc = Cadastro::ambienteDesc(l.ambiente);
    // The stored situation code is mapped to the enum first, and the description is taken from the
    // enum, so the list and the service agree on the wording.
    l.situacao = situacaoDoCodigo(f("SITUACAO").asString());
    l.situacaoDesc = descricaoSituacao(l.situacao);
    l.usuarioApuracao = f("USUARIO_APURACAO").asString();
    l.usuarioFechamento = f("USUARIO_FECHAMENTO").asString();
    l.usuarioTransmissao = f("USUARIO_TRANSMISSAO").asString();
    l.usuarioAlteracao = f("USUARIO_ALTERACAO").asString();
    l.dataApuracao = f("DATA_APURACAO").asDateTime();
    l.dataFechamento = f("DATA_FECHAMENTO").asDateTime();
    l.dataTransmissao = f("DATA_TRANSMISSAO").asDateTime();
    l.dataAlteracao = f("DATA_ALTERACAO").asDateTime();
    // Column name as the schema spells it; the same name is used by definirResponsavel's UPDATE
    // and the SELECT.
    l.idResponsavel = f("ID_RESONSAVEL_BLOCO_4000").asInt64();
    l.codigoEntidade = f("CODIGO_ENTIDADE").asInt64();
    l.nome = f("NOME").asString();
    return l;
}

// Everything an assessment owns, children first (the R-2050, R-2055 and R-2060 children are
// reached through their parents).
const char *const kExclusaoApuracao[] = {
    "DELETE FROM PELIX_FIS.REINF_APURACAO_PROCESSO WHERE ID_REINF_EVENTO IN"
    " (SELECT ID_REINF_EVENTO FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :ID)",
    "DELETE FROM PELIX_FIS.REINF_SERVICOS_TOMADOS WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_2050_PROCESSO WHERE ID_REINF_2050_COMERCIALIZACAO IN (SELECT C.ID_REINF_2050_COMERCIALIZACAO"
    " FROM PELIX_FIS.REINF_2050_COMERCIALIZACAO C JOIN PELIX_FIS.REINF_2050 R ON R.ID_REINF_2050 = C.ID_REINF_2050"
    " WHERE R.ID_REINF_APURACAO = :ID)",
    "DELETE FROM PELIX_FIS.REINF_2050_COMERCIALIZACAO WHERE ID_REINF_2050 IN"
    " (SELECT ID_REINF_2050 FROM PELIX_FIS.REINF_2050 WHERE ID_REINF_APURACAO = :ID)",
    "DELETE FROM PELIX_FIS.REINF_2050 WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_2055_PROCESSO WHERE ID_REINF_2055_AQUISICAO IN (SELECT Q.ID_REINF_2055_AQUISICAO"
    " FROM PELIX_FIS.REINF_2055_AQUISICAO Q JOIN PELIX_FIS.REINF_2055 R ON R.ID_REINF_2055 = Q.ID_REINF_2055"
    " WHERE R.ID_REINF_APURACAO = :ID)",
    "DELETE FROM PELIX_FIS.REINF_2055_AQUISICAO WHERE ID_REINF_2055 IN"
    " (SELECT ID_REINF_2055 FROM PELIX_FIS.REINF_2055 WHERE ID_REINF_APURACAO = :ID)",
    "DELETE FROM PELIX_FIS.REINF_2055 WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_2060_PROCESSO WHERE ID_REINF_2060_ATIVIDADE IN (SELECT T.ID_REINF_2060_ATIVIDADE"
    " FROM PELIX_FIS.REINF_2060_ATIVIDADE T JOIN PELIX_FIS.REINF_2060 R ON R.ID_REINF_2060 = T.ID_REINF_2060"
    " WHERE R.ID_REINF_APURACAO = :ID)",
    "DELETE FROM PELIX_FIS.REINF_2060_AJUSTE WHERE ID_REINF_2060_ATIVIDADE IN (SELECT T.ID_REINF_2060_ATIVIDADE"
    " FROM PELIX_FIS.REINF_2060_ATIVIDADE T JOIN PELIX_FIS.REINF_2060 R ON R.ID_REINF_2060 = T.ID_REINF_2060"
    " WHERE R.ID_REINF_APURACAO = :ID)",
    "DELETE FROM PELIX_FIS.REINF_2060_ATIVIDADE WHERE ID_REINF_2060 IN"
    " (SELECT ID_REINF_2060 FROM PELIX_FIS.REINF_2060 WHERE ID_REINF_APURACAO = :ID)",
    "DELETE FROM PELIX_FIS.REINF_2060 WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_4010 WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_4020 WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_4040 WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_4080 WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_LOTE WHERE ID_REINF_APURACAO = :ID",
    "DELETE FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = :ID",
};

} // namespace

// The database handle is taken by value and kept; every query and transaction of this class runs
// on it.
Cadastro::Cadastro(data::Database db) : m_db(std::move(db)) {}

// Month caption in Brazilian Portuguese with a capital first letter, then a slash and the
// four-digit year. An invalid date gives empty text.
QString Cadastro::competencia(const QDate &data)
{
    if (!data.isValid())
        return {};
    QString mes = QLocale(QLocale::Portuguese, QLocale::Brazil).standaloneMonthName(data.month(), QLocale::LongFormat);
    // Guard so an empty month name (no locale data) is not indexed at position 0.
    if (!mes.isEmpty())
        mes[0] = mes[0].toUpper();
    return mes + QLatin1Char('/') + QString::number(data.year());
}

// 0 is production and 1 homologation, the same codes the coded "Ambiente" list allows.
QString Cadastro::ambienteDesc(int ambiente)
{
    switch (ambiente) {
    case 0: return QStringLiteral("Produção");
    case 1: return QStringLiteral("Homologação");
    default: return {};
    }
}

// A company code of 0 lists every company's assessments; otherwise only that company's. The CAST
// gives the parameter a definite numeric type for the comparison with 0. Newest month comes first.
std::vector<LinhaApuracao> Cadastro::apuracoes(qint64 codigoEmpresa)
{
    return consultar(QStringLiteral("WHERE (CAST(:P AS BIGINT) = 0 OR E.CODIGO_EMPRESA = :P) ORDER BY A.DATA_INICIAL DESC"),
                     codigoEmpresa);
}

// Other methods call this also as an existence check: an unknown id throws Error before anything
// is read or written.
LinhaApuracao Cadastro::linha(qint64 id)
{
    const std::vector<LinhaApuracao> r = consultar(QStringLiteral("WHERE A.ID_REINF_APURACAO = :P"), id);
    if (r.empty())
        throw Error(QStringLiteral("Apuração %1 não encontrada.").arg(id));
    return r.front();
}

// Only one parameter, P, is bound, so every filter passed here uses :P (possibly twice, as in
// apuracoes).
std::vector<LinhaApuracao> Cadastro::consultar(const QString &filtro, qint64 parametro)
{
    data::Query q(m_db);
    q.setSql(kSelectLista + filtro);
    q.setParam(QStringLiteral("P"), parametro);
    std::vector<LinhaApuracao> r;
    for (q.open(); !q.eof(); q.next())
        r.push_back(lerLinha(q));
    return r;
}

// Deletes an assessment with all it owns, but only if none of its events ever reached the
// authority.
void Cadastro::excluirApuracao(qint64 id)
{
    // Throws Error for an unknown id, before the count or any delete.
    linha(id);
    const QVariantMap p{{QStringLiteral("ID"), id}};
    // An event counts as sent if it is processing or authorised, has a protocol, or has a pending
    // XML id. Any one of these blocks the deletion, so a post that got no answer also blocks it.
    const qint64 enviados = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :ID"
                                                       " AND (SITUACAO_RFB IN ('P', 'A') OR NUMERO_PROTOCOLO IS NOT NULL"
                                                       " OR ID_XML_PENDENTE IS NOT NULL)"),
                                        p)
                                .toLongLong();
    if (enviados > 0)
        throw ErroValidacao(QStringLiteral("Não é possível excluir a apuração: ela possui %1 evento(s) já enviado(s) à "
                                           "Receita.")
                                .arg(enviados),
                            QStringLiteral("Apuração Reinf"));
    // The deletes run in kExclusaoApuracao order, children before parents, so no row is left
    // pointing at a deleted parent. The commit is reached only after every statement ran.
    data::Transacao t(m_db);
    for (const char *sql : kExclusaoApuracao)
        m_db.execute(QLatin1String(sql), p);
    t.commit();
}

// Reads the contributor columns straight from the row through the kCodificados and kTextos tables.
// `copiado` is set because the values come from a stored assessment. An unknown id throws Error.
DadosContribuinte Cadastro::contribuinte(qint64 id)
{
    data::Query q(m_db);
    q.setSql(QStringLiteral("SELECT * FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = :ID"));
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    if (q.eof())
        throw Error(QStringLiteral("Apuração %1 não encontrada.").arg(id));
    DadosContribuinte d;
    d.copiado = true;
    for (const Codificado &c : kCodificados)
        d.*c.campo = q.field(QLatin1String(c.coluna)).asInt();
    for (const auto &[campo, coluna] : kTextos)
        d.*campo = q.field(QLatin1String(coluna)).asString();
    d.validadeInicial = q.field(QStringLiteral("VALIDADE_INICIAL_CONTRIBUINTE")).asDate();
    d.validadeFinal = q.field(QStringLiteral("VALIDADE_FINAL_CONTRIBUINTE")).asDate();
    return d;
}

// Looks up the company and situation of the assessment, then asks the package function, so the
// permissions follow the row as stored now.
HabilitacaoContribuinte Cadastro::habilitacao(qint64 id)
{
    const LinhaApuracao a = linha(id);
    return habilitacao(a.codigoEmpresa, id, a.situacao);
}

// Each package function answers 1 for yes. Data are editable only while the assessment is open and
// the package allows it. Validity also needs its own permission. The environment may change only
// while the company's first R-1000 is still pending, and "alter at the authority" is offered
// exactly when it is not.
HabilitacaoContribuinte Cadastro::habilitacao(qint64 codigoEmpresa, qint64 id, SituacaoApuracao situacao)
{
    HabilitacaoContribuinte h;
    h.primeiraTransmissaoR1000 = package::primeiraTransmissaoR1000(m_db, codigoEmpresa, id) == 1;
    h.dados = package::habilitarDadosContribuinte(m_db, codigoEmpresa, id) == 1;
    h.validade = package::habilitarValidadeContribuinte(m_db, codigoEmpresa, id) == 1;
    h.editaDados = situacao == SituacaoApuracao::Aberto && h.dados;
    h.editaValidade = h.editaDados && h.validade;
    h.editaAmbiente = h.primeiraTransmissaoR1000;
    h.alterarNaReceita = !h.primeiraTransmissaoR1000;
    return h;
}

// Checks a responsible by entity code and refuses, in order, an unknown code, an inactive entity
// (ATIVA 0), and one whose TIPO_ENTIDADE is not 'F' after trimming. Every refusal points at the
// Edt_CodigoResponsavel field.
Responsavel Cadastro::responsavel(qint64 codigoEntidade)
{
    const QString campo = QStringLiteral("Edt_CodigoResponsavel");
    data::Query q(m_db);
    q.setSql(QStringLiteral("SELECT ID_ENTIDADE, NOME, ATIVA, TIPO_ENTIDADE FROM PELIX_VEN.ENTIDADE WHERE CODIGO_ENTIDADE = :C"));
    q.setParam(QStringLiteral("C"), codigoEntidade);
    q.open();
    if (q.eof())
        throw ErroValidacao(QStringLiteral("Atenção! O Responsável %1 inválido ou não cadastrado.").arg(codigoEntidade), {},
                            campo);
    // Carries ID_ENTIDADE as well as the code; the assessment stores the id, not the code.
    Responsavel r{q.field(QStringLiteral("ID_ENTIDADE")).asInt64(), codigoEntidade, q.field(QStringLiteral("NOME")).asString()};
    if (q.field(QStringLiteral("ATIVA")).asInt64() == 0)
        throw ErroValidacao(QStringLiteral("Atenção! O Responsável \"%1\" Não está ativo.").arg(r.nome), {}, campo);
    if (q.field(QStringLiteral("TIPO_ENTIDADE")).asString().trimmed() != QLatin1String("F"))
        throw ErroValidacao(QStringLiteral("Atenção! O Responsável \"%1\" Não é do tipo \"Pessoa Física\".").arg(r.nome), {},
                            campo);
    return r;
}

// Allowed only on an open assessment. Without a code the column is set to a null of integer type;
// with one, the entity must pass `responsavel`, and its ID_ENTIDADE is stored.
void Cadastro::definirResponsavel(qint64 id, std::optional<qint64> codigoEntidade)
{
    const LinhaApuracao a = linha(id);
    if (a.situacao != SituacaoApuracao::Aberto)
        throw ErroValidacao(QStringLiteral("O responsável só pode ser alterado com a apuração aberta (situação \"%1\").")
                                .arg(a.situacaoDesc),
                            {}, QStringLiteral("Edt_CodigoResponsavel"));
    const QVariant valor = codigoEntidade ? QVariant(responsavel(*codigoEntidade).idEntidade)
                                          : QVariant(QMetaType::fromType<qlonglong>());
    data::Transacao t(m_db);
    m_db.execute(QStringLiteral("UPDATE PELIX_FIS.REINF_APURACAO SET ID_RESONSAVEL_BLOCO_4000 = :R WHERE ID_REINF_APURACAO = :ID"),
                 {{QStringLiteral("R"), valor}, {QStringLiteral("ID"), id}});
    t.commit();
}

// Accepts a month only if a Reinf layout version exists for its first day. Otherwise the refusal
// quotes the earliest layout start, so the user sees the first month allowed. An invalid date is
// refused as "period not informed".
void Cadastro::validarCompetencia(const QDate &mes)
{
    if (!mes.isValid())
        throw ErroValidacao(QStringLiteral("Não foi informado o período da apuração."), QStringLiteral("Apuração Reinf"),
                            QStringLiteral("edtCompetencia"));
    // Any day of the month is reduced to day 1, so the 15th and the 1st of a month give the same
    // answer.
    const QDate ini(mes.year(), mes.month(), 1);
    if (!package::buscaVersaoReinf(m_db, ini.startOfDay()).isNull())
        return;
    const QDate primeiro = data::Dialect::dateFromDb(
        m_db.scalar(QStringLiteral("SELECT MIN(DATA_INICIO) FROM PELIX_FIS.REINF_VERSAO_LEIAUTE")));
    throw ErroValidacao(QStringLiteral("A competência %1 é anterior ao primeiro leiaute do EFD-Reinf (vigente a partir "
                                       "de %2).")
                            .arg(competencia(ini), primeiro.toString(QStringLiteral("dd/MM/yyyy"))),
                        QStringLiteral("Apuração Reinf"), QStringLiteral("edtCompetencia"));
}

// Checks run in a fixed order, and the first failure throws. The order is: the company's CNPJ, the
// coded ranges, the tax classification (present and in the official view), the CPF if given, the
// phone lengths, the validity start's month, then the end not before the start. Each refusal names
// its column so the screen can focus it.
void Cadastro::validarContribuinte(const DadosContribuinte &d, qint64 codigoEmpresa)
{
    // Always throws, so each call below ends validation at the first failed rule.
    const auto recusar = [](const QString &mensagem, const char *coluna) {
        throw ErroValidacao(mensagem, kTituloContribuinte, QLatin1String(coluna));
    };
    const QString cnpj = m_db.scalar(QStringLiteral("SELECT CGC FROM PELIX_FIS.EMPRESA WHERE CODIGO_EMPRESA = :E"),
                                     {{QStringLiteral("E"), codigoEmpresa}})
                             .toString();
    if (!database::isValidCnpj(cnpj))
        recusar(QStringLiteral("O CNPJ \"%1\" da empresa %2 é inválido: os dígitos verificadores não conferem.")
                    .arg(cnpj)
                    .arg(codigoEmpresa),
                "CGC");
    for (const Codificado &c : kCodificados)
        if (d.*c.campo < 0 || d.*c.campo > c.maior)
            recusar(QStringLiteral("Valor %1 inválido para \"%2\".").arg(d.*c.campo).arg(QString::fromUtf8(c.rotulo)),
                    c.coluna);
    const QString classificacao = d.classificacaoTributaria.trimmed();
    if (classificacao.isEmpty())
        recusar(QStringLiteral("Não foi informada a classificação tributária."), "CLASSIFICACAO_TRIBUTARIA");
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.V_CLASSIFICACAO_TRIBUTARIA WHERE CODIGO = :C"),
                    {{QStringLiteral("C"), classificacao}})
            .toLongLong() == 0)
        recusar(QStringLiteral("Classificação tributária \"%1\" não consta da tabela oficial do EFD-Reinf.").arg(classificacao),
                "CLASSIFICACAO_TRIBUTARIA");
    if (!d.contatoCpf.trimmed().isEmpty() && !database::isValidCpf(d.contatoCpf))
        recusar(QStringLiteral("O CPF \"%1\" do contato é inválido: os dígitos verificadores não conferem.").arg(d.contatoCpf),
                "CONTATO_CPF");
    for (const Telefone &t : kTelefones) {
        const QString numero = digitos(d.*t.campo);
        if (!numero.isEmpty() && numero.size() != t.digitos)
            recusar(QStringLiteral("O \"%1\" deve ter %2 dígitos (DDD e número).").arg(QString::fromUtf8(t.rotulo)).arg(t.digitos),
                    t.coluna);
    }
    // The validity start must fall in a month with a layout. validarCompetencia's refusal is
    // thrown again with this prefix and the validity column, in place of its own field name.
    if (d.validadeInicial.isValid()) {
        try {
            validarCompetencia(d.validadeInicial);
        } catch (const ErroValidacao &e) {
            recusar(QStringLiteral("Início da validade dos dados do contribuinte: ") + e.message(),
                    "VALIDADE_INICIAL_CONTRIBUINTE");
        }
    }
    // Checked only when both dates are set; an end equal to the start is accepted.
    if (d.validadeInicial.isValid() && d.validadeFinal.isValid() && d.validadeFinal < d.validadeInicial)
        recusar(QStringLiteral("O fim da validade dos dados do contribuinte deve ser igual ou posterior ao início."),
                "VALIDADE_FINAL_CONTRIBUINTE");
}

// Compares the new values with the stored ones and refuses any change the permissions forbid. It
// then validates everything and writes all contributor columns in one UPDATE.
void Cadastro::salvarContribuinte(qint64 id, const DadosContribuinte &novo)
{
    const LinhaApuracao a = linha(id);
    const DadosContribuinte antes = contribuinte(id);
    const HabilitacaoContribuinte h = habilitacao(id);
    bool dadosMudaram = false;
    // The environment is left out here; its change is checked apart against editaAmbiente.
    for (const Codificado &c : kCodificados)
        if (c.campo != &DadosContribuinte::ambiente)
            dadosMudaram |= novo.*c.campo != antes.*c.campo;
    for (const auto &[campo, coluna] : kTextos) {
        Q_UNUSED(coluna);
        // Trimmed comparison, so added spaces alone do not count as a change of the data.
        dadosMudaram |= (novo.*campo).trimmed() != (antes.*campo).trimmed();
    }
    if (dadosMudaram && !h.editaDados)
        throw ErroValidacao(QStringLiteral("Os dados do contribuinte não podem ser alterados nesta apuração (situação "
                                           "\"%1\").")
                                .arg(a.situacaoDesc),
                            kTituloContribuinte);
    // Any difference counts, including clearing a date that was set.
    if ((novo.validadeInicial != antes.validadeInicial || novo.validadeFinal != antes.validadeFinal) && !h.editaValidade)
        throw ErroValidacao(QStringLiteral("A validade dos dados do contribuinte não pode ser alterada nesta apuração."),
                            kTituloContribuinte, QStringLiteral("VALIDADE_INICIAL_CONTRIBUINTE"));
    if (novo.ambiente != antes.ambiente && !h.editaAmbiente)
        throw ErroValidacao(QStringLiteral("O ambiente só pode ser alterado enquanto o R-1000 da empresa não foi enviado."),
                            kTituloContribuinte, QStringLiteral("AMBIENTE"));
    validarContribuinte(novo, a.codigoEmpresa);

    // The validity start is stored as day 1 of its month: a start on the 15th is saved as the 1st
    // of the same month.
    QVariantMap p{{QStringLiteral("ID"), id},
                  {QStringLiteral("VINI"), dataOuNulo(novo.validadeInicial.isValid()
                                                          ? QDate(novo.validadeInicial.year(), novo.validadeInicial.month(), 1)
                                                          : QDate())},
                  {QStringLiteral("VFIM"), dataOuNulo(novo.validadeFinal)}};
    QStringList sets{QStringLiteral("VALIDADE_INICIAL_CONTRIBUINTE = :VINI"),
                     QStringLiteral("VALIDADE_FINAL_CONTRIBUINTE = :VFIM")};
    // Every coded column is written, including ones that did not change, so the UPDATE always has
    // the same shape.
    for (const Codificado &c : kCodificados) {
        sets << QStringLiteral("%1 = :%1").arg(QLatin1String(c.coluna));
        p.insert(QLatin1String(c.coluna), novo.*c.campo);
    }
    for (const auto &[campo, coluna] : kTextos) {
        // CPF and phones are saved as digits only; classification, name and email are saved
        // trimmed. An empty result becomes NULL through textoOuNulo.
        const bool soDigitos = campo != &DadosContribuinte::classificacaoTributaria && campo != &DadosContribuinte::contatoNome &&
                               campo != &DadosContribuinte::contatoEmail;
        sets << QStringLiteral("%1 = :%1").arg(QLatin1String(coluna));
        p.insert(QLatin1String(coluna), textoOuNulo(soDigitos ? digitos(novo.*campo) : (novo.*campo).trimmed()));
    }
    data::Transacao t(m_db);
    m_db.execute(QStringLiteral("UPDATE PELIX_FIS.REINF_APURACAO SET ") + sets.join(QStringLiteral(", ")) +
                     QStringLiteral(" WHERE ID_REINF_APURACAO = :ID"),
                 p);
    t.commit();
}

// Offered only after the company's R-1000 was sent. It writes only the alteration user and the
// server's time on the assessment, inside its own transaction.
void Cadastro::alterarDadosNaReceita(qint64 id)
{
    if (!habilitacao(id).alterarNaReceita)
        throw ErroValidacao(QStringLiteral("O R-1000 da empresa ainda não foi enviado: os dados do contribuinte seguem no "
                                           "primeiro fechamento."),
                            QStringLiteral("Salvar dados contribuinte"));
    data::Transacao t(m_db);
    m_db.execute(QStringLiteral("UPDATE PELIX_FIS.REINF_APURACAO SET USUARIO_ALTERACAO = :U, DATA_ALTERACAO = :D"
                                " WHERE ID_REINF_APURACAO = :ID"),
                 {{QStringLiteral("U"), m_db.currentUser()}, {QStringLiteral("D"), m_db.serverClock()}, {QStringLiteral("ID"), id}});
    t.commit();
}

} // namespace reinf::service
