// Fault descriptions and the board of active faults.
#include "Faults.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <stdexcept>

namespace reinf::sandbox {

namespace {

// Pairs each TipoFalha with the name used after "tipo=". This struct and kTipos are the one table
// behind both parsing (aplicarChave) and printing (nomeTipo), so a new TipoFalha needs an entry
// here or it prints as "?" and cannot be set.
struct NomeTipo {
    TipoFalha tipo;
    const char *nome;
};
const NomeTipo kTipos[] = {
    {TipoFalha::Latencia, "latencia"},         {TipoFalha::Http500, "http500"},
    {TipoFalha::Http503, "http503"},           {TipoFalha::Queda, "queda"},
    {TipoFalha::SemResposta, "sem-resposta"},  {TipoFalha::XmlMalformado, "xml-malformado"},
    {TipoFalha::Truncado, "truncado"},         {TipoFalha::Cd99, "cd99"},
    {TipoFalha::Ms0008, "ms0008"},             {TipoFalha::Replay, "replay"},
    {TipoFalha::TotalAlterado, "total-alterado"},
};

// Accepts only a whole, non-negative decimal. std::stoi throws when there are no digits or the
// value is out of range, and pos must reach the end, so "200ms" is refused. "-1" parses but fails
// n >= 0. Every failure ends in the same invalid_argument naming the key.
int inteiro(const std::string &chave, const std::string &v)
{
    try {
        size_t pos = 0;
        const int n = std::stoi(v, &pos);
        if (pos == v.size() && n >= 0)
            return n;
    } catch (const std::exception &) {
    }
    throw std::invalid_argument("valor inválido para " + chave + ": " + v);
}

// Applies one key to f. A repeated key overwrites the earlier value, so the last one wins. temTipo
// is set only for a recognised tipo, so the caller can insist that one was given.
void aplicarChave(Falha &f, const std::string &k, const std::string &v, bool &temTipo)
{
    if (k == "tipo") {
        auto it = std::find_if(std::begin(kTipos), std::end(kTipos), [&](const NomeTipo &t) { return v == t.nome; });
        if (it == std::end(kTipos))
            throw std::invalid_argument("tipo de falha desconhecido: " + v);
        f.tipo = it->tipo;
        temTipo = true;
    } else if (k == "alvo") {
        if (v == "recepcao")
            f.alvo = AlvoFalha::Recepcao;
        else if (v == "consulta")
            f.alvo = AlvoFalha::Consulta;
        else if (v == "ambos")
            f.alvo = AlvoFalha::Ambos;
        else
            throw std::invalid_argument("alvo de falha desconhecido: " + v);
    } else if (k == "vezes") {
        f.vezes = inteiro(k, v);
    } else if (k == "ms") {
        f.ms = inteiro(k, v);
    } else if (k == "pasta") {
        f.pasta = v;
    } else {
        throw std::invalid_argument("chave de falha desconhecida: " + k);
    }
}

} // namespace

const char *nomeTipo(TipoFalha t)
{
    // Linear scan of kTipos; an enum value without an entry prints as "?".
    for (const auto &x : kTipos)
        if (x.tipo == t)
            return x.nome;
    return "?";
}

const char *nomeAlvo(AlvoFalha a)
{
    // Any value other than Recepcao or Consulta prints as "ambos".
    return a == AlvoFalha::Recepcao ? "recepcao" : a == AlvoFalha::Consulta ? "consulta" : "ambos";
}

std::string Falha::descricao() const
{
    // ms is left out when zero and pasta when empty. arquivos and usos never appear, so a replay's
    // description shows its folder, not the files still to serve.
    std::string s = std::string("tipo=") + nomeTipo(tipo) + ",alvo=" + nomeAlvo(alvo) + ",vezes=" + std::to_string(vezes);
    if (ms)
        s += ",ms=" + std::to_string(ms);
    if (!pasta.empty())
        s += ",pasta=" + pasta;
    return s;
}

// Chooses the syntax by the first non-blank character: '{' means a JSON object, anything else
// means key=value items. Both paths feed aplicarChave, and the checks after them apply to both.
Falha interpretarFalha(const std::string &texto)
{
    Falha f;
    bool temTipo = false;
    const QByteArray bytes = QByteArray::fromStdString(texto).trimmed();
    if (bytes.startsWith('{')) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (!doc.isObject())
            throw std::invalid_argument("JSON de falha inválido: " + err.errorString().toStdString());
        const QJsonObject o = doc.object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QJsonValue v = it.value();
            // Numbers become decimal text. Any other non-string value (boolean, null, array,
            // object) comes out of toString as empty text, which then fails for tipo, alvo, vezes
            // and ms.
            const std::string valor = v.isDouble() ? std::to_string(v.toInt()) : v.toString().toStdString();
            aplicarChave(f, it.key().toStdString(), valor, temTipo);
        }
    } else {
        std::string item;
        // Flushes the item collected so far. Empty items from repeated separators are skipped. The
        // split is at the first '=', so "pasta=a=b" gives the folder "a=b".
        auto fechar = [&] {
            if (item.empty())
                return;
            const size_t eq = item.find('=');
            if (eq == std::string::npos)
                throw std::invalid_argument("item de falha sem '=': " + item);
            aplicarChave(f, item.substr(0, eq), item.substr(eq + 1), temTipo);
            item.clear();
        };
        // Commas, whitespace and '&' all separate items. "tipo=http500&vezes=2" works like
        // "tipo=http500,vezes=2", and a value cannot contain any of these characters.
        for (char ch : texto) {
            if (ch == ',' || ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '&')
                fechar();
            else
                item += ch;
        }
        // The text does not have to end in a separator, so the last item is flushed here.
        fechar();
    }
    // Falha defaults to Http500, so without this check a missing tipo would quietly become
    // http500.
    if (!temTipo)
        throw std::invalid_argument("informe o tipo da falha (tipo=...)");
    // The folder is read once, here, with its files sorted by name. Files added to it later are
    // not served.
    if (f.tipo == TipoFalha::Replay) {
        const QDir dir(QString::fromStdString(f.pasta));
        if (f.pasta.empty() || !dir.exists())
            throw std::invalid_argument("pasta de replay inexistente: " + f.pasta);
        for (const QString &nome : dir.entryList(QDir::Files, QDir::Name))
            f.arquivos.push_back(dir.filePath(nome).toStdString());
        if (f.arquivos.empty())
            throw std::invalid_argument("pasta de replay vazia: " + f.pasta);
    }
    // sem-resposta with ms absent or 0 hangs for 30000 ms.
    if (f.tipo == TipoFalha::SemResposta && f.ms == 0)
        f.ms = 30000;
    return f;
}

void QuadroFalhas::adicionar(Falha f)
{
    std::lock_guard lock(m_mutex);
    // Appending at the back keeps the deque oldest first, which is the order tomar searches.
    m_falhas.push_back(std::move(f));
}

void QuadroFalhas::limpar()
{
    std::lock_guard lock(m_mutex);
    m_falhas.clear();
}

std::vector<std::string> QuadroFalhas::listar() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto &f : m_falhas)
        out.push_back(f.descricao());
    return out;
}

uint64_t QuadroFalhas::aplicadas() const
{
    std::lock_guard lock(m_mutex);
    return m_aplicadas;
}

// One pass in insertion order fills at most one latency slot and one slot for another fault.
// Matching faults past a filled slot stay untouched. Example: vezes=2 is 1 after the first call
// and is erased on the second. vezes=0 is never decremented, so it stays until limpar.
QuadroFalhas::Aplicavel QuadroFalhas::tomar(AlvoFalha alvo)
{
    std::lock_guard lock(m_mutex);
    Aplicavel out;
    // erase returns the next iterator, so the loop continues correctly after a removal.
    auto consumir = [&](std::deque<Falha>::iterator it) {
        ++m_aplicadas;
        ++it->usos;
        if (it->vezes > 0 && --it->vezes == 0)
            return m_falhas.erase(it);
        return it;
    };
    for (auto it = m_falhas.begin(); it != m_falhas.end();) {
        if (!it->atinge(alvo)) {
            ++it;
            continue;
        }
        if (it->tipo == TipoFalha::Latencia && !out.latenciaMs) {
            out.latenciaMs = it->ms;
            it = consumir(it);
            continue;
        }
        if (it->tipo != TipoFalha::Latencia && !out.falha) {
            if (it->tipo == TipoFalha::Replay) {
                // The copy in out.falha is taken after the pop, so its arquivos lists only the
                // files still to serve. With three files and vezes=0, the fault serves one file
                // per call and is removed on the third.
                out.arquivoReplay = it->arquivos.front();
                it->arquivos.erase(it->arquivos.begin());
                out.falha = *it;
                // Once the files run out, the fault is removed whatever vezes says. It still
                // counts as applied. A vezes limit can also remove it earlier, through consumir,
                // with files still left.
                if (it->arquivos.empty()) {
                    ++m_aplicadas;
                    it = m_falhas.erase(it);
                } else {
                    it = consumir(it);
                }
                continue;
            }
            out.falha = *it;
            it = consumir(it);
            continue;
        }
        ++it;
    }
    return out;
}

} // namespace reinf::sandbox
