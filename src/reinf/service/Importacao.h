// The rows a user would type into the R-2050, R-2060, R-4040 and R-4080 editors, read from a
// CSV file instead: every line is checked as the editors check it, and the file is written
// only when every line passes (one transaction), so a batch user needs no screen.
#pragma once

#include "platform/core/Error.h"
#include "platform/data/Database.h"
#include "reinf/service/Lancamentos.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace reinf::service {

// One refused line: its number in the file (1 is the header) and what is wrong with it.
struct ErroLinha {
    int linha = 0;
    QString mensagem;
    QString texto() const;   // "Linha 3: ..."
};

// A file refused: every refused line (the message lists the first ones); nothing was written.
class ErroImportacao : public Error {
public:
    explicit ErroImportacao(std::vector<ErroLinha> erros);
    const std::vector<ErroLinha> &erros() const noexcept { return m_erros; }

private:
    std::vector<ErroLinha> m_erros;
};

struct ResultadoImportacao {
    int linhas = 0;             // data lines read
    std::vector<qint64> chaves; // the top-level rows written (an R-2050/R-2060 establishment once)
};

class Importacao {
public:
    explicit Importacao(data::Database db);

    // "R2050", "R-4040", "r4080" ...: the grid a CSV of that kind fills; nothing for other kinds.
    static std::optional<Grade> gradeDoTipo(const QString &tipo);
    // The header line a file of the grid must start with (columns separated by ';').
    static QString cabecalho(Grade grade);

    // Reads `conteudo` (UTF-8, separator ';' or ',', one row a line after the header) into
    // the assessment `idApuracao`, which must be open. R-2050/R-2060 lines with the same company
    // are one establishment with one commercialisation/activity per line. Throws
    // ErroImportacao with every refused line, or writes all of them.
    ResultadoImportacao importar(Grade grade, qint64 idApuracao, const QByteArray &conteudo);

private:
    data::Database m_db;
};

} // namespace reinf::service
