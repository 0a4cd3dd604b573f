// CSV as Brazilian spreadsheets open it: UTF-8 with a byte order mark (without it Excel reads
// ANSI), ';' between fields, decimal comma, dates as dd/mm/yyyy.
#include "platform/core/Error.h"
#include "platform/export/Planilha.h"

#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace reinf::exportacao {

namespace {

class EscritorCsv : public EscritorPlanilha {
public:
    explicit EscritorCsv(const QString &arquivo) : m_arquivo(arquivo)
    {
        if (!arquivo.isEmpty())
            exigirGravavel(arquivo);
    }

    void texto(int linha, int coluna, const QString &valor, bool) override { campo(linha, coluna, valor); }
    void numero(int linha, int coluna, double valor, const QString &formato) override
    {
        // The decimals of the format ("#,##0.00": 2); no thousands separator, which would make
        // the value text in a spreadsheet that expects none.
        const qsizetype ponto = formato.indexOf(u'.');
        const int casas = ponto < 0 ? 0 : int(formato.size() - ponto - 1);
        QString t = formato.isEmpty() ? QString::number(valor, 'g', 15) : QString::number(valor, 'f', casas);
        campo(linha, coluna, t.replace(u'.', u','));
    }
    void data(int linha, int coluna, const QDateTime &valor, const QString &formato) override
    {
        const bool hora = formato.contains(u'h', Qt::CaseInsensitive);
        campo(linha, coluna, valor.toString(hora ? QStringLiteral("dd/MM/yyyy HH:mm:ss") : QStringLiteral("dd/MM/yyyy")));
    }
    void larguraColuna(int, double) override {}
    void fechar() override
    {
        fecharLinha();
        if (m_arquivo.isEmpty()) {
            std::fwrite(m_bytes.constData(), 1, size_t(m_bytes.size()), stdout);
            std::fflush(stdout);
            return;
        }
        QSaveFile f(m_arquivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(m_bytes) != m_bytes.size() || !f.commit())
            throw Error(QStringLiteral("Não foi possível gravar o arquivo \"%1\".").arg(m_arquivo), f.errorString());
    }

private:
    void campo(int linha, int coluna, QString valor)
    {
        if (linha != m_linha) {
            fecharLinha();
            // Rows skipped by the caller stay as empty lines.
            for (int i = m_linha + 1; i < linha; ++i)
                m_bytes += "\r\n";
            m_linha = linha;
        }
        if (coluna >= int(m_campos.size()))
            m_campos.resize(size_t(coluna) + 1);
        m_colunas = std::max(m_colunas, size_t(coluna) + 1);
        if (valor.contains(u';') || valor.contains(u'"') || valor.contains(u'\n') || valor.contains(u'\r'))
            valor = u'"' + valor.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
        m_campos[size_t(coluna)] = valor;
    }
    void fecharLinha()
    {
        if (m_linha < 0)
            return;
        // Every row as wide as the widest before it (the title row): empty trailing cells keep
        // their separators, or a reader shifts or drops the row.
        m_campos.resize(std::max(m_campos.size(), m_colunas));
        QStringList l(m_campos.begin(), m_campos.end());
        m_bytes += l.join(u';').toUtf8() + "\r\n";
        m_campos.clear();
    }

    QString m_arquivo;
    QByteArray m_bytes = QByteArrayLiteral("\xEF\xBB\xBF");
    std::vector<QString> m_campos;
    size_t m_colunas = 0;
    int m_linha = -1;
};

} // namespace

std::unique_ptr<EscritorPlanilha> escritorCsv(const QString &arquivo)
{
    return std::make_unique<EscritorCsv>(arquivo);
}

} // namespace reinf::exportacao
