// The protocol report's rows and the returns viewer's lists.
#include "reinf/service/Relatorios.h"

#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "reinf/engine/TGenericReinf.h"

#include <algorithm>

namespace reinf::service {

using engine::EnumTipoEvento;

namespace {

// One group of the protocol report: its kind, what names each line, and whether only the
// latest transmission is printed.
struct ParteProtocolo {
    int ordem;
    const char *tipo;
    const char *prefixo;    // before the document value
    const char *documento;  // the value (null: no document)
    const char *juncao;     // joins that reach it
    bool soUltimo;
};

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
// establishment. Kinds without a row here have no list.
struct ListaRetorno {
    EnumTipoEvento tipo;
    const char *nome;       // null: the kind shows no name
    const char *documento;  // null: the kind shows no document
    const char *juncao;
};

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
     " JOIN PELIX_FIS.REINF_2050 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA"},
    {engine::teR2055, "ET.NOME", "R.NUMERO_INSCRICAO",
     " JOIN PELIX_FIS.REINF_2055 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.CPF_CNPJ = R.NUMERO_INSCRICAO"},
    {engine::teR2060, nullptr, "FORMATA_CNPJ(SUBSTR(SO_NUMERO(M.CGC), 1, 50))",
     " JOIN PELIX_FIS.REINF_2060 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA"},
    {engine::teR2099, nullptr, nullptr, ""},
    {engine::teR4010, "ET.NOME", "ET.CPF_CNPJ",
     " JOIN PELIX_FIS.REINF_4010 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = R.CODIGO_FORNECEDOR"
     " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = F.ID_ENTIDADE"},
    {engine::teR4020, "ET.NOME", "ET.CPF_CNPJ",
     " JOIN PELIX_FIS.REINF_4020 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = R.CODIGO_FORNECEDOR"
     " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = F.ID_ENTIDADE"},
    {engine::teR4040, "M.RAZAO_SOCIAL", "M.CGC",
     " JOIN PELIX_FIS.REINF_4040 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_FIS.EMPRESA M ON M.CODIGO_EMPRESA = R.CODIGO_EMPRESA"},
    {engine::teR4080, "ET.NOME", "ET.CPF_CNPJ",
     " JOIN PELIX_FIS.REINF_4080 R ON R.ID_REINF_EVENTO = E.ID_REINF_EVENTO"
     " LEFT JOIN PELIX_VEN.ENTIDADE ET ON ET.ID_ENTIDADE = R.ID_ENTIDADE_FONTE_PAGADORA"},
    {engine::teR4099, nullptr, nullptr, ""},
};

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
    const qsizetype i = t.indexOf(a);
    if (i < 0)
        return false;
    const qsizetype fim = t.indexOf(b, i);
    if (fim < 0)
        return false;
    t.remove(i, fim + b.size() - i);
    return true;
}

QString vinte(const QString &s) { return s.left(20); }

} // namespace

Relatorios::Relatorios(data::Database db) : m_db(std::move(db)) {}

std::vector<LinhaProtocolo> Relatorios::protocolos(qint64 idApuracao)
{
    const QString usuario = m_db.currentUser();
    const QString transmissao =
        m_db.scalar(QStringLiteral("SELECT USUARIO_TRANSMISSAO FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = :ID"),
                    {{QStringLiteral("ID"), idApuracao}})
            .toString();
    std::vector<LinhaProtocolo> r;
    for (const ParteProtocolo &p : kProtocolo) {
        data::Query q(m_db);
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
            if (p.documento)
                l.documento = QString::fromUtf8(p.prefixo) + q.field(QStringLiteral("DOCUMENTO")).asString();
            l.usuarioTransmissao = transmissao;
            l.usuarioEmissao = usuario;
            parte.push_back(l);
        }
        if (p.soUltimo && parte.size() > 1)
            parte.erase(parte.begin(), parte.end() - 1);
        r.insert(r.end(), parte.begin(), parte.end());
    }
    return r;
}

QString Relatorios::tituloRetornos(EnumTipoEvento tipo)
{
    if (!listaDe(tipo))
        return QStringLiteral("Mensagens de Retorno");
    return QStringLiteral("Mensagens de Retorno do Evento R-") + engine::TGenericReinf::tipoEventoStr(tipo).mid(1);
}

bool Relatorios::mostraNome(EnumTipoEvento tipo)
{
    const ListaRetorno *l = listaDe(tipo);
    return l && l->nome;
}

bool Relatorios::mostraDocumento(EnumTipoEvento tipo)
{
    // R-2010 shows the invoice number, read from the event itself.
    const ListaRetorno *l = listaDe(tipo);
    return l && (l->documento || tipo == engine::teR2010);
}

std::vector<std::pair<int, QString>> Relatorios::mensagensR2010(const QString &xmlRetorno)
{
    static const QString kNfs = QStringLiteral("nfs[");
    static const QString kFimNfs = QStringLiteral("]/infoTpServ");
    static const QString kDsc = QStringLiteral("<dscResp>");
    static const QString kFimDsc = QStringLiteral("</dscResp>");
    const auto acrescentar = [](QString &m, int i, const QString &d) {
        m += (m.isEmpty() ? QString() : QStringLiteral("\r")) + QString::number(i) + QStringLiteral(" - ") + d;
    };
    std::vector<std::pair<int, QString>> r;
    QString t = xmlRetorno;
    QString m;
    int i = 0;
    while (t.contains(kNfs)) {
        ++i;
        const QString k = entre(t, kNfs, kFimNfs);
        const bool semLocal = !removerPrimeiro(t, QStringLiteral("<localErroAviso>"), QStringLiteral("</localErroAviso>"));
        acrescentar(m, i, entre(t, kDsc, kFimDsc));
        const bool semDescricao = !removerPrimeiro(t, kDsc, kFimDsc);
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
    if (t.contains(kDsc)) {
        m.clear();
        i = 0;
        while (t.contains(kDsc)) {
            acrescentar(m, ++i, entre(t, kDsc, kFimDsc));
            if (!removerPrimeiro(t, kDsc, kFimDsc))
                break;
        }
        r.emplace_back(0, m);
    }
    return r;
}

QString Relatorios::numeroNota(const QString &xmlEnvio, int posicao)
{
    QStringList numeros;
    static const QString kIni = QStringLiteral("<numDocto>");
    static const QString kFim = QStringLiteral("</numDocto>");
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

std::vector<LinhaRetorno> Relatorios::retornos(qint64 idApuracao, EnumTipoEvento tipo)
{
    const ListaRetorno *l = listaDe(tipo);
    if (!l)
        return {};
    data::Query q(m_db);
    q.setSql(QStringLiteral("SELECT DISTINCT E.ID_REINF_EVENTO, %1 NOME, %2 DOCUMENTO,"
                            " CASE WHEN E.SITUACAO_RFB = 'P' THEN 'Em Processamento' ELSE 'Com Erro' END SITUACAO,"
                            " E.MENSAGEM, E.XML_ENVIO, E.XML_RETORNO FROM PELIX_FIS.REINF_EVENTO E%3"
                            " WHERE E.ID_REINF_APURACAO = :ID AND E.TIPO_EVENTO = :TIPO AND E.SITUACAO_RFB IN ('NE', 'P')"
                            " ORDER BY E.ID_REINF_EVENTO, 2")
                 .arg(l->nome ? QLatin1String(l->nome) : QLatin1String("CAST(NULL AS VARCHAR(20))"),
                      l->documento ? QLatin1String(l->documento) : QLatin1String("CAST(NULL AS VARCHAR(20))"),
                      QLatin1String(l->juncao)));
    q.setParam(QStringLiteral("ID"), idApuracao);
    q.setParam(QStringLiteral("TIPO"), engine::TGenericReinf::tipoEventoStr(tipo));
    q.open();
    std::vector<LinhaRetorno> r;
    for (; !q.eof(); q.next()) {
        LinhaRetorno base;
        base.situacao = q.field(QStringLiteral("SITUACAO")).asString();
        base.nome = vinte(q.field(QStringLiteral("NOME")).asString());
        base.documento = vinte(q.field(QStringLiteral("DOCUMENTO")).asString());
        base.mensagem = q.field(QStringLiteral("MENSAGEM")).asString();
        base.xmlEnvio = q.field(QStringLiteral("XML_ENVIO")).asString();
        base.xmlRetorno = q.field(QStringLiteral("XML_RETORNO")).asString();
        base.botaXmlEnvio = base.xmlEnvio.isEmpty() ? QStringLiteral("VAZIO") : vinte(base.xmlEnvio);
        base.botaXmlRetorno = base.xmlRetorno.isEmpty() ? QStringLiteral("VAZIO") : vinte(base.xmlRetorno);
        if (tipo != engine::teR2010) {
            r.push_back(base);
            continue;
        }
        // One line per invoice the return names; a return without descriptions adds nothing.
        for (const auto &[posicao, mensagem] : mensagensR2010(base.xmlRetorno)) {
            LinhaRetorno linha = base;
            linha.documento = vinte(numeroNota(base.xmlEnvio, posicao));
            linha.mensagem = mensagem;
            r.push_back(linha);
        }
    }
    return r;
}

} // namespace reinf::service
