// The protocol report's rows and the returns viewer's lists.
#include "reinf/service/Relatorios.h"

#include "platform/core/Error.h"
#include "platform/data/Dialect.h"
#include "platform/data/Query.h"
#include "reinf/engine/TGenericReinf.h"

#include <algorithm>

namespace reinf::service {

using engine::EnumTipoEvento;

namespace {

// One group of the protocol report: its kind, what names each line, and whether only the
// latest transmission is printed.
struct ParteProtocolo {
    // The group's number, copied into each of its report lines.
    int ordem;
    // The event kind as compared with TIPO_EVENTO, bound as :TIPO and shown as the line's kind.
    const char *tipo;
    const char *prefixo;    // before the document value
    // The SQL expression placed as the DOCUMENTO column. Null puts a typed NULL in its place, and
    // the line then gets no document at all, not even the prefix.
    const char *documento;  // the value (null: no document)
    const char *juncao;     // joins that reach it
    // True keeps only the group's last line, which is the latest transmission because the query
    // orders by DATA_TRANSMISSAO and then by event.
    bool soUltimo;
};

// The report's groups in print order. R1000 and R2099 name nothing and print only their latest
// transmission, while the other groups print every event reached through their joins.
const ParteProtocolo kProtocolo[] = {
    {1, "R1000", "", nullptr, "", true},
    {2, "R1070", "Nº Processo: ", "P.NUMERO_PROCESSO",
     " JOIN PELIX_FIS.REINF_APURACAO_PROCESSO AP ON AP.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " JOIN PELIX_FIS.REINF_PROCESSO_SUSPENSAO S ON S.ID_REINF_PROCESSO_SUSPENSAO = AP.ID_REINF_PROCESSO_SUSPENSAO"
     " JOIN PELIX_FIS.REINF_PROCESSO P ON P.ID_REINF_PROCESSO = S.ID_REINF_PROCESSO",
     false},
    {3, "R2010", "Cnpj: ", "FORMATA_CNPJ(SO_NUMERO(F.CGC))",
     " JOIN PELIX_FIS.REINF_SERVICOS_TOMADOS ST ON ST.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " JOIN PELIX_MAT.ITEM_ENTRADA I ON I.SEQUENCIAL_ITEM_ENTRADA = ST.SEQUENCIAL_ITEM_ENTRADA"
     " JOIN PELIX_MAT.NOTA_ENTRADA N ON N.SEQUENCIAL_NOTA_ENTRADA = I.SEQUENCIAL_NOTA_ENTRADA"
     " JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = N.CODIGO_FORNECEDOR",
     false},
    {4, "R2050", "Cnpj: ", "FORMATA_CNPJ(SO_NUMERO(M.CGC))",
     " JOIN PELIX_FIS.REINF_2050 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA",
     false},
    {5, "R2060", "Cnpj: ", "FORMATA_CNPJ(SO_NUMERO(M.CGC))",
     " JOIN PELIX_FIS.REINF_2060 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA",
     false},
    {6, "R2099", "", nullptr, "", true},
};

// One list of the returns viewer: the joins that name each event's beneficiary or
// establishment. Each reads the assessment's rows of the kind once per event and key (company,
// entity, registration), so that an event is listed once per name and document however many
// rows it covers. Kinds without a row here have no list.
struct ListaRetorno {
    // The kind that listaDe looks up. A kind absent from kRetornos gets no list, a generic title,
    // and neither name nor document.
    EnumTipoEvento tipo;
    const char *nome;       // null: the kind shows no name
    const char *documento;  // null: the kind shows no document
    // Appended right after "FROM PELIX_FIS.REINF_EVENTO E". Its :ID is the same parameter the
    // outer query binds to the assessment.
    const char *juncao;
};

// R1000, R1070, R2099 and R4099 do have lists, but with no join and no name or document, so their
// columns come out as typed NULLs.
const ListaRetorno kRetornos[] = {
    {engine::teR1000, nullptr, nullptr, ""},
    {engine::teR1070, nullptr, nullptr, ""},
    {engine::teR2010, "X.RAZAO_SOCIAL", nullptr,
     " JOIN (SELECT DISTINCT ST.ID_REINF_EVENTO, F.CODIGO_FORNECEDOR, F.RAZAO_SOCIAL"
     "       FROM PELIX_FIS.REINF_SERVICOS_TOMADOS ST"
     "       JOIN PELIX_MAT.ITEM_ENTRADA I ON I.SEQUENCIAL_ITEM_ENTRADA = ST.SEQUENCIAL_ITEM_ENTRADA"
     "       JOIN PELIX_MAT.NOTA_ENTRADA N ON N.SEQUENCIAL_NOTA_ENTRADA = I.SEQUENCIAL_NOTA_ENTRADA"
     "       JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = N.CODIGO_FORNECEDOR"
     "      WHERE ST.ID_REINF_APURACAO = :ID) X ON X.ID_REINF_EVENTO = E.ID_REINF_EVENTO"},
    {engine::teR2050, nullptr, "FORMATA_CNPJ(SUBSTR(SO_NUMERO(M.CGC), 1, 50))",
     " JOIN (SELECT DISTINCT ID_REINF_EVENTO, CODIGO_EMPRESA FROM PELIX_FIS.REINF_2050 WHERE ID_REINF_APURACAO = :ID) R"
     "   ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA"},
    {engine::teR2055, "ET.NOME", "R.NUMERO_INSCRICAO",
     " JOIN (SELECT DISTINCT ID_REINF_EVENTO, NUMERO_INSCRICAO FROM PELIX_FIS.REINF_2055 WHERE ID_REINF_APURACAO = :ID) R"
     "   ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.CPF_CNPJ = R.NUMERO_INSCRICAO"},
    {engine::teR2060, nullptr, "FORMATA_CNPJ(SUBSTR(SO_NUMERO(M.CGC), 1, 50))",
     " JOIN (SELECT DISTINCT ID_REINF_EVENTO, CODIGO_EMPRESA FROM PELIX_FIS.REINF_2060 WHERE ID_REINF_APURACAO = :ID) R"
     "   ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA"},
    {engine::teR2099, nullptr, nullptr, ""},
    {engine::teR4010, "ET.NOME", "ET.CPF_CNPJ",
     " JOIN (SELECT DISTINCT P.ID_REINF_EVENTO, F.ID_ENTIDADE FROM PELIX_FIS.REINF_4010 P"
     "       LEFT JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = P.CODIGO_FORNECEDOR"
     "      WHERE P.ID_REINF_APURACAO = :ID) R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = R.ID_ENTIDADE"},
    {engine::teR4020, "ET.NOME", "ET.CPF_CNPJ",
     " JOIN (SELECT DISTINCT P.ID_REINF_EVENTO, F.ID_ENTIDADE FROM PELIX_FIS.REINF_4020 P"
     "       LEFT JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = P.CODIGO_FORNECEDOR"
     "      WHERE P.ID_REINF_APURACAO = :ID) R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = R.ID_ENTIDADE"},
    {engine::teR4040, "M.RAZAO_SOCIAL", "M.CGC",
     " JOIN (SELECT DISTINCT ID_REINF_EVENTO, CODIGO_EMPRESA FROM PELIX_FIS.REINF_4040 WHERE ID_REINF_APURACAO = :ID) R"
     "   ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA"},
    {engine::teR4080, "ET.NOME", "ET.CPF_CNPJ",
     " JOIN (SELECT DISTINCT ID_REINF_EVENTO, ID_ENTIDADE_FONTE_PAGADORA FROM PELIX_FIS.REINF_4080"
     "      WHERE ID_REINF_APURACAO = :ID) R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = R.ID_ENTIDADE_FONTE_PAGADORA"},
    {engine::teR4099, nullptr, nullptr, ""},
};

// A linear scan of kRetornos. Null marks a kind without a returns list.
const ListaRetorno *listaDe(EnumTipoEvento tipo)
{
    for (const ListaRetorno &l : kRetornos)
        if (l.tipo == tipo)
            return &l;
    return nullptr;
}

// The text between the first `a` and the next `b` after it; empty when either is missing.
QString entre(const QString &t, const QString &a, const QString &b)
{
    // For example, "a[7]b" with a = "[" and b = "]" gives "7". A `b` found only before `a` counts
    // as missing.
    const qsizetype i = t.indexOf(a);
    if (i < 0)
        return {};
    const qsizetype ini = i + a.size();
    const qsizetype fim = t.indexOf(b, ini);
    return fim < 0 ? QString() : t.mid(ini, fim - ini);
}

// Removes the first element from `a` through the end of `b`; false when there is none.
bool removerPrimeiro(QString &t, const QString &a, const QString &b)
{
    // `b` is searched from the start of `a`, so in "x<d>1</d>y" with a = "<d>" and b = "</d>" the
    // text becomes "xy". When `b` is missing the text is left as it was.
    const qsizetype i = t.indexOf(a);
    if (i < 0)
        return false;
    const qsizetype fim = t.indexOf(b, i);
    if (fim < 0)
        return false;
    t.remove(i, fim + b.size() - i);
    return true;
}

// Cuts an invoice number to the 20 characters that the list's SUBSTR gives the other documents.
QString vinte(const QString &s) { return s.left(20); }

// Per kind, the supplier/beneficiary of each event and its amounts: ID_REINF_EVENTO, INSCRICAO,
// NOME, BRUTO, BASE, RETIDO, one row per event and participant. %1 is the query of the covered
// assessments. Amounts kept per invoice and tax (R-4010, R-4020) count an invoice's gross once.
const char *const kParticipantes[] = {
    // R-2010: the provider; withheld = principal less the subcontractors' plus the additional.
    "SELECT ST.ID_REINF_EVENTO, F.CGC INSCRICAO, F.RAZAO_SOCIAL NOME, SUM(IE.VALOR_TOTAL) BRUTO,"
    " SUM(COALESCE(IE.PREV_BASE_CALCULO, 0)) BASE,"
    " SUM(COALESCE(IE.PREV_RETENCAO_PRINCIPAL, 0) - COALESCE(IE.PREV_RETENCAO_SUBCONTRATADO, 0)"
    "     + COALESCE(IE.PREV_RETENCAO_ADICIONAL, 0)) RETIDO"
    " FROM PELIX_FIS.REINF_SERVICOS_TOMADOS ST"
    " JOIN PELIX_MAT.ITEM_ENTRADA IE ON IE.SEQUENCIAL_ITEM_ENTRADA = ST.SEQUENCIAL_ITEM_ENTRADA"
    " JOIN PELIX_MAT.NOTA_ENTRADA NE ON NE.SEQUENCIAL_NOTA_ENTRADA = IE.SEQUENCIAL_NOTA_ENTRADA"
    " JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = NE.CODIGO_FORNECEDOR"
    " WHERE ST.ID_REINF_APURACAO IN (%1)"
    " GROUP BY ST.ID_REINF_EVENTO, F.CGC, F.RAZAO_SOCIAL",
    // R-2050: the establishment that sold; its contributions.
    "SELECT X.ID_REINF_EVENTO, M.CGC INSCRICAO, M.RAZAO_SOCIAL NOME, SUM(X.BRUTO) BRUTO, SUM(X.BRUTO) BASE,"
    " SUM(X.RETIDO) RETIDO"
    " FROM (SELECT R.ID_REINF_EVENTO, R.CODIGO_EMPRESA, COALESCE(C.BRUTO, 0) BRUTO,"
    "              R.VALOR_CONTRIBUICAO + R.VALOR_CONTRIBUICAO_GILRAT + R.VALOR_CONTRIBUICAO_SENAR RETIDO"
    "         FROM PELIX_FIS.REINF_2050 R"
    "         LEFT JOIN (SELECT ID_REINF_2050, SUM(VALOR_RECEITA_BRUTA) BRUTO"
    "                      FROM PELIX_FIS.REINF_2050_COMERCIALIZACAO GROUP BY ID_REINF_2050) C"
    "           ON C.ID_REINF_2050 = R.ID_REINF_2050"
    "        WHERE R.ID_REINF_APURACAO IN (%1)) X"
    " JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = X.CODIGO_EMPRESA"
    " GROUP BY X.ID_REINF_EVENTO, M.CGC, M.RAZAO_SOCIAL",
    // R-2055: the rural producer; the contributions of its acquisitions.
    "SELECT R.ID_REINF_EVENTO, R.NUMERO_INSCRICAO INSCRICAO, MAX(ET.NOME) NOME,"
    " SUM(COALESCE(A.VALOR_RECEITA_BRUTA, 0)) BRUTO, SUM(COALESCE(A.VALOR_RECEITA_BRUTA, 0)) BASE,"
    " SUM(COALESCE(A.VALOR_CONTRIBUICAO, 0) + COALESCE(A.VALOR_CONTRIBUICAO_GILRAT, 0)"
    "     + COALESCE(A.VALOR_CONTRIBUICAO_SENAR, 0)) RETIDO"
    " FROM PELIX_FIS.REINF_2055 R"
    " JOIN PELIX_FIS.REINF_2055_AQUISICAO A ON A.ID_REINF_2055 = R.ID_REINF_2055"
    " LEFT JOIN (SELECT CPF_CNPJ, MAX(NOME) NOME FROM PELIX_VEN.ENTIDADE GROUP BY CPF_CNPJ) ET"
    "   ON ET.CPF_CNPJ = R.NUMERO_INSCRICAO"
    " WHERE R.ID_REINF_APURACAO IN (%1)"
    " GROUP BY R.ID_REINF_EVENTO, R.NUMERO_INSCRICAO",
    // R-2060: the establishment; base = revenue with its adjustments, withheld = the CPRB.
    "SELECT R.ID_REINF_EVENTO, M.CGC INSCRICAO, M.RAZAO_SOCIAL NOME, SUM(AT.VALOR_RECEITA_ATIVIDADE) BRUTO,"
    " SUM(AT.VALOR_RECEITA_ATIVIDADE + COALESCE(AJ.AJUSTE, 0)) BASE, SUM(AT.VALOR_CONTRIB_RECEITA_BRUTA) RETIDO"
    " FROM PELIX_FIS.REINF_2060 R"
    " JOIN PELIX_FIS.REINF_2060_ATIVIDADE AT ON AT.ID_REINF_2060 = R.ID_REINF_2060"
    " JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA"
    " LEFT JOIN (SELECT ID_REINF_2060_ATIVIDADE,"
    "                   SUM(CASE WHEN TIPO_AJUSTE = 1 THEN VALOR_AJUSTE ELSE -VALOR_AJUSTE END) AJUSTE"
    "              FROM PELIX_FIS.REINF_2060_AJUSTE GROUP BY ID_REINF_2060_ATIVIDADE) AJ"
    "   ON AJ.ID_REINF_2060_ATIVIDADE = AT.ID_REINF_2060_ATIVIDADE"
    " WHERE R.ID_REINF_APURACAO IN (%1)"
    " GROUP BY R.ID_REINF_EVENTO, M.CGC, M.RAZAO_SOCIAL",
    // R-4010: the individual; the taxable income and tax are per invoice, repeated on its tax rows.
    "SELECT X.ID_REINF_EVENTO, ET.CPF_CNPJ INSCRICAO, ET.NOME NOME, SUM(X.BRUTO) BRUTO, SUM(X.BASE) BASE,"
    " SUM(X.RETIDO) RETIDO"
    " FROM (SELECT R.ID_REINF_EVENTO, R.CODIGO_FORNECEDOR, MAX(COALESCE(R.VALOR_BRUTO, 0)) BRUTO,"
    "              MAX(COALESCE(R.RENDIMENTO_TRIBUTAVEL, 0)) BASE, MAX(COALESCE(R.VALOR_IR, 0)) RETIDO"
    "         FROM PELIX_FIS.REINF_4010 R WHERE R.ID_REINF_APURACAO IN (%1)"
    "        GROUP BY R.ID_REINF_EVENTO, R.CODIGO_FORNECEDOR, R.SEQUENCIAL_NOTA_ENTRADA) X"
    " LEFT JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = X.CODIGO_FORNECEDOR"
    " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = F.ID_ENTIDADE"
    " GROUP BY X.ID_REINF_EVENTO, ET.CPF_CNPJ, ET.NOME",
    // R-4020: the legal entity; each tax row carries its own base and value, the base is income tax's.
    "SELECT X.ID_REINF_EVENTO, ET.CPF_CNPJ INSCRICAO, ET.NOME NOME, SUM(X.BRUTO) BRUTO, SUM(X.BASE) BASE,"
    " SUM(X.RETIDO) RETIDO"
    " FROM (SELECT R.ID_REINF_EVENTO, R.CODIGO_FORNECEDOR, MAX(COALESCE(R.VALOR_BRUTO, 0)) BRUTO,"
    "              SUM(COALESCE(R.BASE_IR, 0)) BASE,"
    "              SUM(COALESCE(R.VALOR_IR, 0) + COALESCE(R.VALOR_AGREGADO, 0) + COALESCE(R.VALOR_CSLL, 0)"
    "                  + COALESCE(R.VALOR_COFINS, 0) + COALESCE(R.VALOR_PIS_PASEP, 0)) RETIDO"
    "         FROM PELIX_FIS.REINF_4020 R WHERE R.ID_REINF_APURACAO IN (%1)"
    "        GROUP BY R.ID_REINF_EVENTO, R.CODIGO_FORNECEDOR, R.SEQUENCIAL_NOTA_ENTRADA) X"
    " LEFT JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = X.CODIGO_FORNECEDOR"
    " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = F.ID_ENTIDADE"
    " GROUP BY X.ID_REINF_EVENTO, ET.CPF_CNPJ, ET.NOME",
    // R-4040: no beneficiary is identified, and the layout has no gross amount.
    "SELECT R.ID_REINF_EVENTO, CAST(NULL AS VARCHAR(20)) INSCRICAO, CAST(NULL AS VARCHAR(100)) NOME,"
    " CAST(NULL AS NUMERIC(15,2)) BRUTO, SUM(COALESCE(R.VALOR_BASE_IR, 0)) BASE, SUM(COALESCE(R.VALOR_IR, 0)) RETIDO"
    " FROM PELIX_FIS.REINF_4040 R WHERE R.ID_REINF_APURACAO IN (%1)"
    " GROUP BY R.ID_REINF_EVENTO",
    // R-4080: the paying source.
    "SELECT R.ID_REINF_EVENTO, ET.CPF_CNPJ INSCRICAO, ET.NOME NOME, SUM(COALESCE(R.VALOR_BRUTO, 0)) BRUTO,"
    " SUM(COALESCE(R.VALOR_BASE_IR, 0)) BASE, SUM(COALESCE(R.VALOR_IR, 0)) RETIDO"
    " FROM PELIX_FIS.REINF_4080 R"
    " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = R.ID_ENTIDADE_FONTE_PAGADORA"
    " WHERE R.ID_REINF_APURACAO IN (%1)"
    " GROUP BY R.ID_REINF_EVENTO, ET.CPF_CNPJ, ET.NOME",
};

// A NULL stays empty instead of becoming zero. This is how R-4040's missing gross amount differs
// from a real zero.
std::optional<Money> dinheiroOuNada(const data::Field &f)
{
    return f.isNull() ? std::nullopt : std::optional<Money>(f.asMoney());
}

} // namespace

// The database is kept by value, and every query below runs on it.
Relatorios::Relatorios(data::Database db) : m_db(std::move(db)) {}

// Builds the lines of the protocol report. The issuing user is the session's user, while the
// transmitting user is read once from the assessment and copied into every line.
std::vector<LinhaProtocolo> Relatorios::protocolos(qint64 idApuracao)
{
    const QString usuario = m_db.currentUser();
    // Read once before the loop. If the assessment row is not found, this comes out as an empty
    // string.
    const QString transmissao =
        m_db.scalar(QStringLiteral("SELECT USUARIO_TRANSMISSAO FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = :ID"),
                    {{QStringLiteral("ID"), idApuracao}})
            .toString();
    std::vector<LinhaProtocolo> r;
    // Each group runs its own query and is appended in table order, so the report lists R-1000
    // lines before R-1070 lines, and so on.
    for (const ParteProtocolo &p : kProtocolo) {
        data::Query q(m_db);
        // Only events the authority accepted ('A') with a protocol number, and that no other event
        // references, are listed. DISTINCT drops the repeats that the joins produce, but an event
        // reaching two different documents still yields two lines.
        q.setSql(QStringLiteral("SELECT DISTINCT E.ID_REINF_EVENTO, E.NUMERO_PROTOCOLO, E.DATA_TRANSMISSAO, %1 DOCUMENTO"
                                " FROM PELIX_FIS.REINF_EVENTO E%2"
                                " WHERE E.ID_REINF_APURACAO = :ID AND E.TIPO_EVENTO = :TIPO AND E.SITUACAO_RFB = 'A'"
                                " AND E.NUMERO_PROTOCOLO IS NOT NULL"
                                // Here any referencing row supersedes the event, not only an R-9000.
                                " AND NOT EXISTS (SELECT 1 FROM PELIX_FIS.REINF_EVENTO X"
                                "                  WHERE X.ID_REINF_EVENTO_REFERENCIA = E.ID_REINF_EVENTO)"
                                " ORDER BY E.DATA_TRANSMISSAO, E.ID_REINF_EVENTO")
                     .arg(p.documento ? QLatin1String(p.documento) : QLatin1String("CAST(NULL AS VARCHAR(60))"),
                          QLatin1String(p.juncao)));
        q.setParam(QStringLiteral("ID"), idApuracao);
        // The kind goes in as a bound text, matched exactly against TIPO_EVENTO.
        q.setParam(QStringLiteral("TIPO"), QLatin1String(p.tipo));
        q.open();
        std::vector<LinhaProtocolo> parte;
        for (; !q.eof(); q.next()) {
            LinhaProtocolo l;
            l.ordem = p.ordem;
            l.tipoEvento = QLatin1String(p.tipo);
            l.idEvento = q.field(QStringLiteral("ID_REINF_EVENTO")).asInt64();
            l.numeroProtocolo = q.field(QStringLiteral("NUMERO_PROTOCOLO")).asString();
            l.dataTransmissao = q.field(QStringLiteral("DATA_TRANSMISSAO")).asDateTime();
            // For example, "Cnpj: " followed by the formatted CNPJ. Groups without a document
            // leave the field untouched.
            if (p.documento)
                l.documento = QString::fromUtf8(p.prefixo) + q.field(QStringLiteral("DOCUMENTO")).asString();
            l.usuarioTransmissao = transmissao;
            l.usuarioEmissao = usuario;
            parte.push_back(l);
        }
        // With three R-1000 transmissions, only the third in date order stays.
        if (p.soUltimo && parte.size() > 1)
            parte.erase(parte.begin(), parte.end() - 1);
        r.insert(r.end(), parte.begin(), parte.end());
    }
    return r;
}

// The kinds without a list get the generic title. For the others, tipoEventoStr is taken without
// its first character, so a kind written "R2010" reads "R-2010".
QString Relatorios::tituloRetornos(EnumTipoEvento tipo)
{
    if (!listaDe(tipo))
        return QStringLiteral("Mensagens de Retorno");
    return QStringLiteral("Mensagens de Retorno do Evento R-") + engine::TGenericReinf::tipoEventoStr(tipo).mid(1);
}

// True for R-2010, R-2055, R-4010, R-4020, R-4040 and R-4080, the kinds whose list has a name
// expression.
bool Relatorios::mostraNome(EnumTipoEvento tipo)
{
    const ListaRetorno *l = listaDe(tipo);
    return l && l->nome;
}

// True for every listed kind that has a document expression, plus R-2010, which has none but still
// shows a document.
bool Relatorios::mostraDocumento(EnumTipoEvento tipo)
{
    // R-2010 shows the invoice number, read from the event itself.
    const ListaRetorno *l = listaDe(tipo);
    return l && (l->documento || tipo == engine::teR2010);
}

// Splits an R-2010 return into (invoice position, messages) pairs. Consecutive descriptions with
// the same nfs[n] are joined with "\r" and numbered from 1, so a return with errors a and b at
// nfs[2] and c at nfs[3] gives (2, "1 - a\r2 - b") and (3, "1 - c").
std::vector<std::pair<int, QString>> Relatorios::mensagensR2010(const QString &xmlRetorno)
{
    static const QString kNfs = QStringLiteral("nfs[");
    static const QString kFimNfs = QStringLiteral("]/infoTpServ");
    static const QString kDsc = QStringLiteral("<dscResp>");
    static const QString kFimDsc = QStringLiteral("</dscResp>");
    // Starts each message on a new "\r" line, for example "1 - a" and then "\r2 - b".
    const auto acrescentar = [](QString &m, int i, const QString &d) {
        m += (m.isEmpty() ? QString() : QStringLiteral("\r")) + QString::number(i) + QStringLiteral(" - ") + d;
    };
    std::vector<std::pair<int, QString>> r;
    QString t = xmlRetorno;
    QString m;
    int i = 0;
    // Works on a copy, removing one location and one description each round, so a later round sees
    // the next nfs[ position.
    while (t.contains(kNfs)) {
        ++i;
        // Text that is not a number becomes position 0, the same position as the general messages.
        const QString k = entre(t, kNfs, kFimNfs);
        const bool semLocal = !removerPrimeiro(t, QStringLiteral("<localErroAviso>"), QStringLiteral("</localErroAviso>"));
        acrescentar(m, i, entre(t, kDsc, kFimDsc));
        const bool semDescricao = !removerPrimeiro(t, kDsc, kFimDsc);
        // A pair is closed only when the next position differs from this one, or when no position
        // remains.
        const QString proximo = t.contains(kNfs) ? entre(t, kNfs, kFimNfs) : QString();
        if (proximo != k) {
            r.emplace_back(k.toInt(), m);
            m.clear();
            i = 0;
        }
        // A position outside any location element would never go away.
        if (semLocal && semDescricao)
            break;
    }
    // Descriptions left without any position are numbered afresh and answered together as position
    // 0, after the invoice pairs.
    if (t.contains(kDsc)) {
        m.clear();
        i = 0;
        while (t.contains(kDsc)) {
            acrescentar(m, ++i, entre(t, kDsc, kFimDsc));
            // If no complete element can be removed, this stops the loop, which would otherwise
            // read the same description forever.
            if (!removerPrimeiro(t, kDsc, kFimDsc))
                break;
        }
        r.emplace_back(0, m);
    }
    return r;
}

// Collects every numDocto of the sent XML in order. A single number answers every position,
// positions count from 1, and anything else gives empty. With three numbers, position 2 gives the
// second and position 0 gives empty.
QString Relatorios::numeroNota(const QString &xmlEnvio, int posicao)
{
    QStringList numeros;
    static const QString kIni = QStringLiteral("<numDocto>");
    static const QString kFim = QStringLiteral("</numDocto>");
    // The next search starts one character past the last match, so each opening tag is read once.
    // An unclosed tag ends the list.
    for (qsizetype i = xmlEnvio.indexOf(kIni); i >= 0; i = xmlEnvio.indexOf(kIni, i + 1)) {
        const qsizetype ini = i + kIni.size();
        const qsizetype fim = xmlEnvio.indexOf(kFim, ini);
        if (fim < 0)
            break;
        numeros << xmlEnvio.mid(ini, fim - ini);
    }
    if (numeros.size() == 1)
        return numeros.front();
    if (posicao > 0 && posicao <= numeros.size())
        return numeros.at(posicao - 1);
    return {};
}

// The list's query, or empty for a kind without a list. Only events in error ('NE') or in
// processing ('P') are listed, by event, name and document.
QString Relatorios::sqlLista(EnumTipoEvento tipo, bool xmlInteiro)
{
    const ListaRetorno *l = listaDe(tipo);
    if (!l)
        return {};
    // The buttons show the XML's first 20 characters; the XML itself is read when asked for.
    return QStringLiteral(
               "SELECT E.ID_REINF_EVENTO,"
               " CASE WHEN E.SITUACAO_RFB = 'P' THEN 'Em Processamento' ELSE 'Com Erro' END SITUACAO,"
               " SUBSTR(%1, 1, 20) NOME, SUBSTR(%2, 1, 20) DOCUMENTO, E.MENSAGEM,"
               " COALESCE(NULLIF(SUBSTR(E.XML_ENVIO, 1, 20), ''), 'VAZIO') BOTA_XML_ENVIO,"
               " COALESCE(NULLIF(SUBSTR(E.XML_RETORNO, 1, 20), ''), 'VAZIO') BOTA_XML_RETORNO%4"
               " FROM PELIX_FIS.REINF_EVENTO E%3"
               " WHERE E.ID_REINF_APURACAO = :ID AND E.TIPO_EVENTO = %5 AND E.SITUACAO_RFB IN ('NE', 'P')"
               " ORDER BY 1, 3, 4")
        .arg(l->nome ? QLatin1String(l->nome) : QLatin1String("CAST(NULL AS VARCHAR(20))"),
             l->documento ? QLatin1String(l->documento) : QLatin1String("CAST(NULL AS VARCHAR(20))"),
             QLatin1String(l->juncao), xmlInteiro ? QLatin1String(", E.XML_ENVIO, E.XML_RETORNO") : QLatin1String(""),
             data::sqlLiteral(engine::TGenericReinf::tipoEventoStr(tipo)));
}

// R-2010 gets no ready query, because retornos has to split each of its events into one line per
// invoice.
QString Relatorios::sqlRetornos(EnumTipoEvento tipo)
{
    return tipo == engine::teR2010 ? QString() : sqlLista(tipo, false);
}

// The returns viewer's lines for one kind of the assessment. For R-2010 the whole XMLs are read
// too, so the lines can be split per invoice.
std::vector<LinhaRetorno> Relatorios::retornos(qint64 idApuracao, EnumTipoEvento tipo)
{
    const bool r2010 = tipo == engine::teR2010;
    const QString sql = sqlLista(tipo, r2010);
    if (sql.isEmpty())
        return {};
    data::Query q(m_db);
    q.setSql(sql);
    q.setParam(QStringLiteral("ID"), idApuracao);
    q.open();
    // Column indexes in the SELECT's order. XmlEnvio and XmlRetorno exist only when sqlLista was
    // asked for the whole XML, which here means R-2010.
    enum { Evento, Situacao, Nome, Documento, Mensagem, BotaEnvio, BotaRetorno, XmlEnvio, XmlRetorno };
    std::vector<LinhaRetorno> r;
    for (; !q.eof(); q.next()) {
        LinhaRetorno base;
        base.idEvento = q.field(Evento).asInt64();
        base.situacao = q.field(Situacao).asString();
        base.nome = q.field(Nome).asString();
        base.documento = q.field(Documento).asString();
        base.mensagem = q.field(Mensagem).asString();
        base.botaXmlEnvio = q.field(BotaEnvio).asString();
        base.botaXmlRetorno = q.field(BotaRetorno).asString();
        if (!r2010) {
            r.push_back(std::move(base));
            continue;
        }
        // One line per invoice the return names; a return without descriptions adds nothing.
        const QString xmlEnvio = q.field(XmlEnvio).asString();
        // An event whose return yields no pairs produces no line at all. Position 0 takes the
        // invoice number only when the sent XML has exactly one.
        for (const auto &[posicao, mensagem] : mensagensR2010(q.field(XmlRetorno).asString())) {
            LinhaRetorno linha = base;
            linha.documento = vinte(numeroNota(xmlEnvio, posicao));
            linha.mensagem = mensagem;
            r.push_back(std::move(linha));
        }
    }
    return r;
}

QString Relatorios::xmlDoEvento(qint64 idEvento, XmlEvento qual)
{
    // Either XML of one event, read when asked for. A missing event gives empty text.
    return m_db
        .scalar(qual == XmlEvento::Envio
                    ? QStringLiteral("SELECT XML_ENVIO FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_EVENTO = :ID")
                    : QStringLiteral("SELECT XML_RETORNO FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_EVENTO = :ID"),
                {{QStringLiteral("ID"), idEvento}})
        .toString();
}

// The events report for all assessments matching the filter. Each event is joined to its
// participants and their gross, base and withheld amounts, and an event with no participant query
// still appears once, with those columns NULL.
std::vector<LinhaEventoRelatorio> Relatorios::eventos(const FiltroRelatorio &filtro)
{
    // "1 = 1" lets each filter be appended as " AND ...". The same text is placed both in every
    // participant query and in the outer IN, so each named parameter is bound once for all of its
    // places.
    QString apuracoes = QStringLiteral("SELECT A.ID_REINF_APURACAO FROM PELIX_FIS.REINF_APURACAO A WHERE 1 = 1");
    if (filtro.empresa)
        apuracoes += QStringLiteral(" AND A.CODIGO_EMPRESA = :EMPRESA");
    if (filtro.competencia)
        apuracoes += QStringLiteral(" AND A.DATA_INICIAL >= :INICIO AND A.DATA_INICIAL < :FIM");
    QStringList partes;
    // Each kind's query gets the assessments' query as %1. Kinds without a query here, such as
    // R-9000, find no participant rows through the LEFT JOIN.
    for (const char *p : kParticipantes)
        partes << QString::fromLatin1(p).arg(apuracoes);
    data::Query q(m_db);
    q.setSql(QStringLiteral("SELECT A.CODIGO_EMPRESA, A.DATA_INICIAL, A.ID_REINF_APURACAO, E.ID_REINF_EVENTO, E.TIPO_EVENTO,"
                            " E.SITUACAO_RFB, E.NUMERO_PROTOCOLO, E.NUMERO_RECIBO, E.DATA_TRANSMISSAO,"
                            " E.ID_REINF_EVENTO_REFERENCIA,"
                            " (SELECT MAX(X.ID_REINF_EVENTO) FROM PELIX_FIS.REINF_EVENTO X"
                            "   WHERE X.ID_REINF_EVENTO_REFERENCIA = E.ID_REINF_EVENTO AND X.TIPO_EVENTO = 'R9000') EXCLUIDO_POR,"
                            " P.INSCRICAO, P.NOME, P.BRUTO, P.BASE, P.RETIDO"
                            " FROM PELIX_FIS.REINF_APURACAO A"
                            " JOIN PELIX_FIS.REINF_EVENTO E ON E.ID_REINF_APURACAO = A.ID_REINF_APURACAO"
                            " LEFT JOIN (%1) P ON P.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
                            " WHERE A.ID_REINF_APURACAO IN (%2)"
                            " ORDER BY A.CODIGO_EMPRESA, A.DATA_INICIAL, E.ID_REINF_EVENTO, P.INSCRICAO")
                 .arg(partes.join(QStringLiteral(" UNION ALL ")), apuracoes));
    if (filtro.empresa)
        q.setParam(QStringLiteral("EMPRESA"), *filtro.empresa);
    if (filtro.competencia) {
        // Any day of the chosen month selects assessments starting from that month's first day up
        // to, but not including, the next month's first day.
        const QDate inicio(filtro.competencia->year(), filtro.competencia->month(), 1);
        q.setParam(QStringLiteral("INICIO"), inicio);
        q.setParam(QStringLiteral("FIM"), inicio.addMonths(1));
    }
    q.open();
    std::vector<LinhaEventoRelatorio> r;
    for (; !q.eof(); q.next()) {
        LinhaEventoRelatorio l;
        l.codigoEmpresa = q.field(QStringLiteral("CODIGO_EMPRESA")).asInt64();
        l.competencia = q.field(QStringLiteral("DATA_INICIAL")).asDate();
        l.idApuracao = q.field(QStringLiteral("ID_REINF_APURACAO")).asInt64();
        l.idEvento = q.field(QStringLiteral("ID_REINF_EVENTO")).asInt64();
        l.tipoEvento = q.field(QStringLiteral("TIPO_EVENTO")).asString().trimmed();
        l.situacaoRfb = q.field(QStringLiteral("SITUACAO_RFB")).asString().trimmed();
        l.protocolo = q.field(QStringLiteral("NUMERO_PROTOCOLO")).asString();
        l.recibo = q.field(QStringLiteral("NUMERO_RECIBO")).asString();
        l.dataTransmissao = q.field(QStringLiteral("DATA_TRANSMISSAO")).asDateTime();
        // Only an R-9000 records the event it excludes.
        if (l.tipoEvento == QLatin1String("R9000"))
            l.exclui = q.field(QStringLiteral("ID_REINF_EVENTO_REFERENCIA")).asInt64();
        l.excluidoPor = q.field(QStringLiteral("EXCLUIDO_POR")).asInt64();
        l.inscricao = q.field(QStringLiteral("INSCRICAO")).asString();
        l.nome = q.field(QStringLiteral("NOME")).asString();
        // Left empty when the participant query gave NULL, as it does for R-4040's gross amount
        // and for events without participants.
        l.bruto = dinheiroOuNada(q.field(QStringLiteral("BRUTO")));
        l.base = dinheiroOuNada(q.field(QStringLiteral("BASE")));
        l.retido = dinheiroOuNada(q.field(QStringLiteral("RETIDO")));
        r.push_back(std::move(l));
    }
    return r;
}

} // namespace reinf::service
