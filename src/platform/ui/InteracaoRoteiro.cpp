// Scripted seams.
#include "platform/ui/InteracaoRoteiro.h"

namespace reinf::ui {

InteracaoRoteiro &InteracaoRoteiro::responde(int resposta, const QString &texto)
{
    // A message step; an empty texto matches any message text.
    m_passos.push_back({Tipo::Mensagem, resposta, texto, {}});
    return *this;
}

InteracaoRoteiro &InteracaoRoteiro::escolheArquivo(const QString &caminho, Tipo tipo)
{
    // File steps carry mrOk and the path the dialog returns, and tipo chooses whether a save or an
    // open dialog may take it.
    m_passos.push_back({tipo, mrOk, {}, caminho});
    return *this;
}

void InteracaoRoteiro::aleatorio(unsigned seed)
{
    // From now on the queue is ignored, and the same seed repeats the same answers.
    m_random.emplace(seed);
}

std::optional<InteracaoRoteiro::Passo> InteracaoRoteiro::proximo(const Pergunta &p)
{
    // Every question is recorded, whether it matches or not.
    m_perguntas.push_back(p);
    if (m_random) {
        Passo passo{p.tipo};
        std::vector<int> respostas;
        const struct { Botao b; int r; } mapa[] = {{btOk, mrOk}, {btSim, mrYes}, {btNao, mrNo}, {btCancelar, mrCancel}};
        for (const auto &m : mapa)
            if (p.botoes & m.b)
                respostas.push_back(m.r);
        // Picks by modulo among the buttons offered; with none, as the file dialogs pass 0, the
        // answer is mrCancel and the path stays empty.
        passo.resposta = respostas.empty() ? mrCancel : respostas[(*m_random)() % respostas.size()];
        return passo;
    }
    // Only the front step may answer, so a mismatch is recorded as unexpected and the step stays
    // queued without skipping ahead.
    if (!m_passos.empty() && m_passos.front().tipo == p.tipo
        && (m_passos.front().texto.isEmpty() || m_passos.front().texto == p.texto)) {
        Passo passo = m_passos.front();
        m_passos.pop_front();
        return passo;
    }
    m_inesperadas.push_back(p);
    return std::nullopt;
}

int InteracaoRoteiro::mensagem(QWidget *, const QString &texto, const QString &titulo, Icone icone, Botoes botoes)
{
    const auto passo = proximo({Tipo::Mensagem, texto, titulo, icone, botoes});
    // An unmatched message answers mrCancel, as a closed box would.
    return passo ? passo->resposta : mrCancel;
}

QString InteracaoRoteiro::arquivoParaSalvar(QWidget *, const QString &titulo, const QString &, const QString &)
{
    const auto passo = proximo({Tipo::Salvar, titulo, {}, Icone::Informacao, 0});
    // Dialogs are matched by their title, carried in the question's texto.
    return passo ? passo->caminho : QString();
}

QString InteracaoRoteiro::arquivoParaAbrir(QWidget *, const QString &titulo, const QString &)
{
    const auto passo = proximo({Tipo::Abrir, titulo, {}, Icone::Informacao, 0});
    return passo ? passo->caminho : QString();
}

} // namespace reinf::ui
