// The scripted seams for tests: every question is recorded; answers come from a queue of
// expected steps (kind and, optionally, the text asked); anything asked without a matching step
// is recorded as unexpected and answered with a cancel. A seeded mode answers at random (monkey
// tests).
#pragma once

#include "platform/ui/Interacao.h"

#include <deque>
#include <optional>
#include <random>
#include <vector>

namespace reinf::ui {

class InteracaoRoteiro : public Interacao {
public:
    enum class Tipo { Mensagem, Salvar, Abrir };

    struct Pergunta {
        Tipo tipo;
        QString texto;  // message text, or the dialog's title
        QString titulo; // message caption
        Icone icone = Icone::Informacao;
        Botoes botoes = 0;
    };

    // Steps in the order they must be asked. An empty `texto` accepts any text.
    InteracaoRoteiro &responde(int resposta, const QString &texto = {});
    InteracaoRoteiro &escolheArquivo(const QString &caminho, Tipo tipo = Tipo::Salvar);
    // From now on every question gets a random answer among its buttons.
    void aleatorio(unsigned seed);

    const std::vector<Pergunta> &perguntas() const { return m_perguntas; }
    const std::vector<Pergunta> &inesperadas() const { return m_inesperadas; }
    bool roteiroCumprido() const { return m_passos.empty(); }
    const QString &areaDeTransferencia() const { return m_clipboard; }
    const QStringList &abertos() const { return m_abertos; }

    void setPastaTemporaria(const QString &pasta) { m_temp = pasta; }
    void setAgora(const QDateTime &agora) { m_agora = agora; }
    void avancaRelogio(qint64 ms) { m_agora = m_agora.addMSecs(ms); }

    int mensagem(QWidget *parent, const QString &texto, const QString &titulo, Icone icone, Botoes botoes) override;
    QString arquivoParaSalvar(QWidget *parent, const QString &titulo, const QString &filtro,
                              const QString &extensaoPadrao) override;
    QString arquivoParaAbrir(QWidget *parent, const QString &titulo, const QString &filtro) override;
    void copiarParaAreaDeTransferencia(const QString &texto) override { m_clipboard = texto; }
    QString pastaTemporaria() override { return m_temp; }
    bool abrirArquivo(const QString &caminho) override
    {
        m_abertos << caminho;
        return true;
    }
    QDateTime agora() override { return m_agora; }

private:
    struct Passo {
        Tipo tipo;
        int resposta = mrNone;
        QString texto;
        QString caminho;
    };
    std::optional<Passo> proximo(const Pergunta &p);

    std::deque<Passo> m_passos;
    std::vector<Pergunta> m_perguntas;
    std::vector<Pergunta> m_inesperadas;
    QString m_clipboard;
    QStringList m_abertos;
    QString m_temp;
    QDateTime m_agora{QDate(2024, 3, 15), QTime(10, 0)};
    std::optional<std::mt19937> m_random;
};

} // namespace reinf::ui
