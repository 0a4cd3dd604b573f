// JSON persistence of the sandbox state (Qt's JSON classes; no database server needed).
#include "SandboxState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <stdexcept>

namespace reinf::sandbox {

// A period with an empty ini contains nothing, and an empty fim leaves it open-ended. The check
// compares plain strings, so it depends on the "AAAA-MM" form. For example, ini "2024-01" with an
// empty fim contains "2025-06".
bool Periodo::contem(const std::string &perApur) const
{
    return !ini.empty() && ini <= perApur && (fim.empty() || perApur <= fim);
}

// Two ranges overlap when each one starts no later than the other ends, and a shared month counts.
// For example, 2024-01..2024-06 against 2024-06..open gives "2024-01" <= "9999-99" and "2024-06"
// <= "2024-06", so the result is true.
bool Periodo::sobrepoe(const Periodo &o) const
{
    // Open ends compare as the far future; "AAAA-MM" strings order like dates.
    const std::string fimA = fim.empty() ? "9999-99" : fim;
    const std::string fimB = o.fim.empty() ? "9999-99" : o.fim;
    return ini <= fimB && o.ini <= fimA;
}

// Only the contributors and lots are cleared. seqProtocolo and seqRecibo keep their values, so
// numbers issued after a clear carry on from the old counters.
void SandboxState::limpar()
{
    contribuintes.clear();
    lotes.clear();
}

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }
std::string s(const QJsonValue &v) { return v.toString().toStdString(); }

QJsonObject periodoJson(const Periodo &p) { return {{"ini", q(p.ini)}, {"fim", q(p.fim)}}; }
Periodo periodoFrom(const QJsonObject &o) { return {s(o["ini"]), s(o["fim"])}; }

// Any other enum value is written as "ativo", the same default situacaoFrom reads back.
const char *situacaoTexto(SituacaoEvento sit)
{
    switch (sit) {
    case SituacaoEvento::Ativo: return "ativo";
    case SituacaoEvento::Excluido: return "excluido";
    case SituacaoEvento::Retificado: return "retificado";
    }
    return "ativo";
}

// Any other text, including a missing field that reads as an empty string, becomes Ativo.
SituacaoEvento situacaoFrom(const QString &t)
{
    if (t == QLatin1String("excluido"))
        return SituacaoEvento::Excluido;
    if (t == QLatin1String("retificado"))
        return SituacaoEvento::Retificado;
    return SituacaoEvento::Ativo;
}

QJsonArray textos(const std::set<std::string> &v)
{
    QJsonArray a;
    for (const auto &x : v)
        a.append(q(x));
    return a;
}

} // namespace

// The 64-bit counters and lot timestamps are written as decimal strings rather than JSON numbers.
// Qt stores JSON numbers as doubles, which lose precision above 2^53. Contributors are keyed by
// chave and lots by protocol.
std::string SandboxState::toJson() const
{
    QJsonObject root;
    root["versao"] = 1;
    root["seqProtocolo"] = QString::number(seqProtocolo);
    root["seqRecibo"] = QString::number(seqRecibo);

    QJsonObject contribs;
    for (const auto &[chave, c] : contribuintes) {
        QJsonObject o;
        QJsonArray cad;
        for (const auto &i : c.cadastro)
            cad.append(QJsonObject{{"validade", periodoJson(i.validade)}, {"classTrib", q(i.classTrib)},
                                   {"recibo", q(i.recibo)}});
        o["cadastro"] = cad;
        QJsonArray procs;
        for (const auto &p : c.processos) {
            // codSusp is written only when the codes are known, so a missing key means "unknown"
            // while an empty array means "known to be none". fromJson restores the flag from the
            // key's presence.
            QJsonObject po{{"tpProc", p.tpProc}, {"nrProc", q(p.nrProc)}, {"validade", periodoJson(p.validade)}};
            if (p.codigosConhecidos)
                po["codSusp"] = textos(p.codSusp);
            procs.append(po);
        }
        o["processos"] = procs;
        o["fechados2000"] = textos(c.fechados2000);
        o["fechados4000"] = textos(c.fechados4000);
        // The contributor's recibos and chaves indexes are not written. fromJson rebuilds them
        // from this event list.
        QJsonArray evts;
        for (const auto &[id, e] : c.eventos)
            evts.append(QJsonObject{{"id", q(e.id)}, {"tipo", q(e.tipo)}, {"recibo", q(e.recibo)},
                                    {"nrProtEntr", q(e.nrProtEntr)}, {"perApur", q(e.perApur)},
                                    {"chave", q(e.chave)}, {"hash", q(e.hash)}, {"retorno", q(e.retorno)},
                                    {"totais", q(e.totais)}, {"situacao", situacaoTexto(e.situacao)}});
        o["eventos"] = evts;
        contribs[q(chave)] = o;
    }
    root["contribuintes"] = contribs;

    QJsonObject lots;
    for (const auto &[prot, l] : lotes) {
        QJsonArray evts;
        for (const auto &e : l.eventos)
            evts.append(QJsonObject{{"id", q(e.id)}, {"xml", q(e.xml)}, {"retorno", q(e.retorno)},
                                    {"aceito", e.aceito}, {"duplicado", e.duplicado},
                                    {"codigoTipo", q(e.codigoTipo)}, {"perApur", q(e.perApur)},
                                    {"hash", q(e.hash)}});
        // The protocol is not stored inside the lot object. fromJson takes it back from the key.
        lots[q(prot)] = QJsonObject{{"tpInsc", l.tpInsc}, {"nrInsc", q(l.nrInsc)},
                                    {"dhRecepcao", q(l.dhRecepcao)},
                                    {"recebidoMs", QString::number(l.recebidoMs)},
                                    {"prontoMs", QString::number(l.prontoMs)},
                                    {"processado", l.processado}, {"eventos", evts}};
    }
    root["lotes"] = lots;
    return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

SandboxState SandboxState::fromJson(const std::string &json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &err);
    // This throws when the text is not parseable JSON, is not an object, or has a versao other
    // than 1. A missing versao reads as 0.
    if (doc.isNull() || !doc.isObject() || doc.object()["versao"].toInt() != 1)
        throw std::runtime_error("arquivo de estado da sandbox inválido: " + err.errorString().toStdString());
    const QJsonObject root = doc.object();
    SandboxState st;
    // A missing or non-numeric counter string converts to 0.
    st.seqProtocolo = root["seqProtocolo"].toString().toULongLong();
    st.seqRecibo = root["seqRecibo"].toString().toULongLong();

    const QJsonObject contribs = root["contribuintes"].toObject();
    for (auto it = contribs.begin(); it != contribs.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Contribuinte c;
        for (const auto &v : o["cadastro"].toArray()) {
            const QJsonObject i = v.toObject();
            c.cadastro.push_back({periodoFrom(i["validade"].toObject()), s(i["classTrib"]), s(i["recibo"])});
        }
        for (const auto &v : o["processos"].toArray()) {
            const QJsonObject p = v.toObject();
            // The last field is codigosConhecidos, set from whether the codSusp key exists,
            // matching how toJson writes it.
            Processo pr{p["tpProc"].toInt(), s(p["nrProc"]), periodoFrom(p["validade"].toObject()), {}, p.contains("codSusp")};
            for (const auto &cod : p["codSusp"].toArray())
                pr.codSusp.insert(s(cod));
            c.processos.push_back(std::move(pr));
        }
        for (const auto &v : o["fechados2000"].toArray())
            c.fechados2000.insert(s(v));
        for (const auto &v : o["fechados4000"].toArray())
            c.fechados4000.insert(s(v));
        for (const auto &v : o["eventos"].toArray()) {
            const QJsonObject e = v.toObject();
            EventoRecebido ev{s(e["id"]), s(e["tipo"]), s(e["recibo"]), s(e["nrProtEntr"]), s(e["perApur"]),
                              s(e["chave"]), s(e["hash"]), s(e["retorno"]), s(e["totais"]),
                              situacaoFrom(e["situacao"].toString())};
            // Every receipt is indexed, whatever the event's situation. A chave is indexed only
            // for active events, so excluded or rectified events are not found by chave. If two
            // active events share a chave, the one later in the array wins.
            if (!ev.recibo.empty())
                c.recibos[ev.recibo] = ev.id;
            if (!ev.chave.empty() && ev.situacao == SituacaoEvento::Ativo)
                c.chaves[ev.chave] = ev.id;
            c.eventos[ev.id] = std::move(ev);
        }
        st.contribuintes[it.key().toStdString()] = std::move(c);
    }

    const QJsonObject lots = root["lotes"].toObject();
    for (auto it = lots.begin(); it != lots.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        Lote l;
        // The protocol comes from the object key, as toJson does not write it inside the lot.
        l.protocolo = it.key().toStdString();
        l.tpInsc = o["tpInsc"].toInt();
        l.nrInsc = s(o["nrInsc"]);
        l.dhRecepcao = s(o["dhRecepcao"]);
        l.recebidoMs = o["recebidoMs"].toString().toLongLong();
        l.prontoMs = o["prontoMs"].toString().toLongLong();
        l.processado = o["processado"].toBool();
        for (const auto &v : o["eventos"].toArray()) {
            const QJsonObject e = v.toObject();
            l.eventos.push_back({s(e["id"]), s(e["xml"]), s(e["retorno"]), e["aceito"].toBool(),
                                 e["duplicado"].toBool(), s(e["codigoTipo"]), s(e["perApur"]), s(e["hash"])});
        }
        st.lotes[l.protocolo] = std::move(l);
    }
    return st;
}

// If opening or committing fails, this throws. QSaveFile's commit also fails after a failed write,
// and the existing target file then keeps its previous contents.
void SandboxState::salvar(const std::string &arquivo) const
{
    // QSaveFile writes a temporary file beside the target and renames it on commit.
    QSaveFile f(QString::fromStdString(arquivo));
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("não foi possível gravar o estado em " + arquivo + ": " +
                                 f.errorString().toStdString());
    const std::string json = toJson();
    f.write(json.data(), static_cast<qint64>(json.size()));
    if (!f.commit())
        throw std::runtime_error("não foi possível gravar o estado em " + arquivo + ": " +
                                 f.errorString().toStdString());
}

// A missing file gives a default-constructed state rather than an error. A file that exists but
// can't be opened throws here, and invalid contents throw from fromJson.
SandboxState SandboxState::carregar(const std::string &arquivo)
{
    QFile f(QString::fromStdString(arquivo));
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("não foi possível ler o estado em " + arquivo);
    return fromJson(f.readAll().toStdString());
}

} // namespace reinf::sandbox
