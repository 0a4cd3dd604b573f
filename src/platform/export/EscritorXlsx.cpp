// XLSX through libxlsxwriter, in its constant-memory mode (rows stream to the file in order).
#include "platform/core/Error.h"
#include "platform/export/Planilha.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <xlsxwriter.h>

namespace reinf::exportacao {

// Days from the base date plus the elapsed fraction of the day. A moment two days and twelve hours
// after the base gives 2 + 43200000/86400000 = 2.5.
double serialPlanilha(const QDateTime &valor)
{
    static const QDate base(1899, 12, 30);
    return double(base.daysTo(valor.date())) + valor.time().msecsSinceStartOfDay() / 86400000.0;
}

void exigirGravavel(const QString &arquivo)
{
    const QFileInfo f(arquivo);
    const QFileInfo pasta(f.absolutePath());
    // Throws when the path names a folder, when its parent folder does not exist, or when that
    // folder cannot be written. Nothing is created here.
    if (f.isDir() || !pasta.isDir() || !pasta.isWritable())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo \"%1\".").arg(arquivo),
                    QStringLiteral("pasta inexistente ou sem permissão de escrita"));
}

namespace {

class EscritorXlsx : public EscritorPlanilha {
public:
    EscritorXlsx(const QString &arquivo, const QString &nomePlanilha) : m_arquivo(arquivo)
    {
        // libxlsxwriter reports a file it cannot create on stderr by itself, and only at the end.
        exigirGravavel(arquivo);
        lxw_workbook_options opcoes{};
        // In constant-memory mode the library writes rows out as it goes, so earlier rows cannot
        // be revisited. This is why EscritorPlanilha requires rows in increasing order.
        opcoes.constant_memory = LXW_TRUE;
        // The path in file-name encoding is held in a member, so its bytes stay valid for as long
        // as the workbook exists.
        m_caminho = QFile::encodeName(arquivo);
        m_book = workbook_new_opt(m_caminho.constData(), &opcoes);
        if (!m_book)
            throw Error(QStringLiteral("Não foi possível criar o arquivo \"%1\".").arg(arquivo));
        // Sheet names are cut to 31 characters, the spreadsheet limit.
        m_sheet = workbook_add_worksheet(m_book, nomePlanilha.left(31).toUtf8().constData());
        // One bold format is created up front and reused for every bold cell.
        m_negrito = workbook_add_format(m_book);
        format_set_bold(m_negrito);
    }
    ~EscritorXlsx() override
    {
        // m_book is still set only when fechar() never ran, for example when the export threw
        // midway.
        if (m_book) {
            // Not closed by fechar(): drop the half-written file.
            workbook_close(m_book);
            QFile::remove(m_arquivo);
        }
    }

    void texto(int linha, int coluna, const QString &valor, bool negrito) override
    {
        // An empty plain cell is skipped and stays blank. An empty bold cell is still written so
        // that it carries the format.
        if (valor.isEmpty() && !negrito)
            return;
        worksheet_write_string(m_sheet, lxw_row_t(linha), lxw_col_t(coluna), valor.toUtf8().constData(),
                               negrito ? m_negrito : nullptr);
    }
    void numero(int linha, int coluna, double valor, const QString &formato) override
    {
        // formatoDe returns null for an empty format, which the library treats as general.
        worksheet_write_number(m_sheet, lxw_row_t(linha), lxw_col_t(coluna), valor, formatoDe(formato));
    }
    void data(int linha, int coluna, const QDateTime &valor, const QString &formato) override
    {
        worksheet_write_number(m_sheet, lxw_row_t(linha), lxw_col_t(coluna), serialPlanilha(valor), formatoDe(formato));
    }
    void larguraColuna(int coluna, double caracteres) override
    {
        // The first and last column are the same, so only this column's width changes.
        worksheet_set_column(m_sheet, lxw_col_t(coluna), lxw_col_t(coluna), caracteres, nullptr);
    }
    void fechar() override
    {
        lxw_workbook *book = m_book;
        // m_book is cleared before closing, so the destructor never closes or deletes again,
        // whether the close below succeeds or throws.
        m_book = nullptr;
        const lxw_error erro = workbook_close(book);
        if (erro != LXW_NO_ERROR) {
            // A failed close removes whatever was written, then reports the library's error text.
            QFile::remove(m_arquivo);
            throw Error(QStringLiteral("Não foi possível gravar o arquivo \"%1\".").arg(m_arquivo),
                        QString::fromUtf8(lxw_strerror(erro)));
        }
    }

private:
    lxw_format *formatoDe(const QString &formato)
    {
        if (formato.isEmpty())
            return nullptr;
        // Each distinct format string becomes one workbook format, cached by its text. Repeating
        // "#,##0.00" on every row therefore adds a single format.
        auto it = m_formatos.find(formato);
        if (it == m_formatos.end()) {
            lxw_format *f = workbook_add_format(m_book);
            format_set_num_format(f, formato.toUtf8().constData());
            it = m_formatos.insert(formato, f);
        }
        return *it;
    }

    QString m_arquivo;
    QByteArray m_caminho;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_negrito = nullptr;
    QHash<QString, lxw_format *> m_formatos;
};

} // namespace

std::unique_ptr<EscritorPlanilha> escritorXlsx(const QString &arquivo, const QString &nomePlanilha)
{
    return std::make_unique<EscritorXlsx>(arquivo, nomePlanilha);
}

} // namespace reinf::exportacao
