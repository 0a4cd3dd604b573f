// What every event class (TEvento1000 ... TEvento9000) shares: the assessment it belongs to, the
// outcome of its last send (Status, IdEvento, NumeroProtocolo, DataTransmissao), the package calls,
// the loop that sends the kind's pending events one per lot, and the column -> component-field
// mapping tables the loaders are written as.
#pragma once

#include "platform/core/Money.h"
#include "platform/data/Database.h"
#include "platform/data/Field.h"
#include "platform/data/Query.h"
#include "platform/data/StoredProc.h"
#include "platform/reinfxml/Eventos.h"
#include "reinf/engine/EnumTipoEvento.h"
#include "reinf/engine/TGenericReinf.h"
#include "reinf/engine/TTransmissor.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace reinf::engine {

// One row of a query, kept after the query is closed: the send loop writes to the very table it
// selected from, so the rows are read first and the query is gone before anything is sent.
class Registro {
public:
    Registro() = default;
    explicit Registro(const data::Query &q);   // the query's current row

    // Case-insensitive; a column the row does not have raises reinf::Error naming it (a mapping
    // table that names a wrong column fails loudly instead of sending an empty field).
    data::Field field(const QString &name) const;
    bool has(const QString &name) const;

private:
    QStringList m_nomes;     // upper case
    QVariantList m_valores;
};

// Opens `sql` with `params` and reads every row.
std::vector<Registro> lerRegistros(const data::Database &db, const QString &sql,
                                   const QVariantMap &params = {});

// ---- column -> component field mapping ----
// A loader is a table of these: the query column and how its value lands in the event object.
template <typename T>
struct Coluna {
    const char *nome;
    void (*aplicar)(T &alvo, const data::Field &valor);
};

// Applies every entry of `tabela` (any range of Coluna<T>) to `alvo` from `linha` (a Registro or
// an open data::Query).
template <typename T, typename Linha, typename Tabela>
void aplicarMapeamento(const Linha &linha, T &alvo, const Tabela &tabela)
{
    for (const Coluna<T> &c : tabela)
        c.aplicar(alvo, linha.field(QString::fromLatin1(c.nome)));
}

// Conversions the tables use.
namespace conv {
QString texto(const data::Field &f);          // trimmed text; null -> ""
QString digitos(const data::Field &f);        // decimal digits only
Money dinheiro(const data::Field &f);          // exact; null -> 0
QDate data(const data::Field &f);              // invalid when null
QString periodo(const data::Field &f);         // "yyyy-MM" of a date (or of a "yyyy-mm..." text)
int inteiro(const data::Field &f);             // null -> 0
} // namespace conv

// ---- the base of the event classes ----
class TEventoReinf {
public:
    TEventoReinf(const data::Database &db, qint64 pIdReinfApuracao, EnumTipoEvento tipo);
    virtual ~TEventoReinf();
    TEventoReinf(const TEventoReinf &) = delete;
    TEventoReinf &operator=(const TEventoReinf &) = delete;

    EnumTipoEvento tipo() const { return m_tipo; }
    qint64 IdReinfApuracao() const { return FIdReinfApuracao; }
    // The event being (or last) sent; 0 when none.
    qint64 IdEvento() const { return FIdEvento; }
    // Result code of the last send or consult of this object (0 after construction).
    int Status() const { return FStatus; }
    QString NumeroProtocolo() const { return FNumeroProtocolo; }
    QDateTime DataTransmissao() const { return FDataTransmissao; }
    // Takes Status, NumeroProtocolo and DataTransmissao of IdEvento from its row: how a follow-up
    // of its lot left it.
    void lerDesfecho();

protected:
    data::Database &db() { return m_db; }
    TGenericReinf &generic() { return m_generic; }
    TTransmissor &transmissor() { return TTransmissor::getInstance(); }
    xml::ReinfEventosColecoes &colecoes() { return transmissor().Eventos().ReinfEventos; }

    // "PELIX_FIS.PKG_REINF_APURACAO." + `procedimento` with the assessment id as `parametro`.
    void executarApuracao(const QString &procedimento,
                          const QString &parametro = QStringLiteral("P_ID_REINF_APURACAO"));
    // The exclusion generation of one event: P_ID_REINF_APURACAO and P_ID_REINF_EVENTO.
    void executarExclusao(const QString &procedimento, qint64 pIdReinfEvento);
    // Any package procedure with the given inputs.
    void executarProcedimento(const QString &procedimento, const QVariantMap &parametros);

    // The kind's events of the assessment still in 'NE', in key order (key column id_reinf_evento).
    std::vector<Registro> eventosPendentes();
    // The rows of `sql` (bound to `params`) to send; each must carry id_reinf_evento.
    std::vector<Registro> pendentes(const QString &sql, const QVariantMap &params)
    {
        return lerRegistros(m_db, sql, params);
    }

    // The send loop: for each row, limparTransmissor, IdEvento = row's id_reinf_evento (or the
    // column `colunaIdEvento`), `carregar(row)`, Status = enviarEvento(IdEvento), then keep the
    // transmitter's protocol and date and call `depois(row, Status)` when given. Errors propagate
    // (rows already sent keep their recorded outcome). Answers the number of rows sent.
    int enviarRegistros(const std::vector<Registro> &linhas,
                        const std::function<void(const Registro &)> &carregar,
                        const std::function<void(const Registro &, int status)> &depois = {},
                        const QString &colunaIdEvento = QStringLiteral("id_reinf_evento"));

    // The single row a loader reads; none raises reinf::Error naming the event.
    Registro registroDoEvento(const QString &sql, const QVariantMap &params, qint64 idEvento);

    // The assessment's data every event carries (read once per object).
    struct DadosApuracao {
        QDate dataInicial;
        QString perApur;        // "yyyy-MM"
        QString verProc;        // BuscaVersaoREINF(DATA_INICIAL)
        QString nrInsc;         // CNPJ digits of the assessed company
        int ambiente = 0;
        qint64 codigoEmpresa = 0;
    };
    const DadosApuracao &dadosApuracao();
    // The identification every event carries: Sequencial = event key, procEmi 1, verProc,
    // tpInsc CNPJ, nrInsc; perApur too when `comPerApur`.
    void preencherIdentificacao(qint64 idEvento, qint64 &sequencial, xml::IdeEvento &ideEvento,
                                xml::IdeContri &ideContri, bool comPerApur = true);

    // Keeps the transmitter's last protocol and date (closings read them).
    void registrarUltimoEnvio();

    qint64 FIdReinfApuracao = 0;
    qint64 FIdEvento = 0;
    int FStatus = 0;
    QString FNumeroProtocolo;
    QDateTime FDataTransmissao;

private:
    data::Database m_db;
    TGenericReinf m_generic;
    EnumTipoEvento m_tipo;
    bool m_dadosLidos = false;
    DadosApuracao m_dados;
};

// The layout version text in force on `data` (package function BuscaVersaoREINF) and its ordinal
// in the component's version list (BuscaCodigoVersaoREINF).
QString buscaVersaoReinf(data::Database &db, const QDate &data);
int buscaCodigoVersaoReinf(data::Database &db, const QDate &data);

inline const QString kPacote = QStringLiteral("PELIX_FIS.PKG_REINF_APURACAO.");

} // namespace reinf::engine
