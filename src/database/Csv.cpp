// CSV parsing of the embedded seed files.
#include "database/Csv.h"

#include "platform/core/Error.h"

#include <QFile>

namespace reinf::database {

// Parses in a single pass. Commas split fields and LF ends records. A quote opens quoting only at
// the start of a field, and inside quotes a doubled quote gives one quote, while commas and line
// breaks stay in the field. A quote found mid-field is kept as text.
CsvTable parseCsv(const QString &text)
{
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool inQuotes = false;
    bool fieldStarted = false;
    const auto endField = [&] {
        record << field;
        field.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        endField();
        // A blank line gives one empty field and is dropped. A line holding only "," gives two
        // empty fields and is kept.
        if (!(record.size() == 1 && record.front().isEmpty()))
            records.push_back(record);
        record.clear();
    };
    // A byte order mark belongs to no field: skipped here, a mark-only first line stays blank and a
    // quoted first header keeps its quoting.
    const qsizetype begin = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    for (qsizetype i = begin; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            inQuotes = true;
            fieldStarted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\n') {
            endRecord();
        } else if (c == u'\r') {
            // CRLF: the LF ends the record.
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // A last line with no trailing newline is still kept.
    if (fieldStarted || !record.isEmpty())
        endRecord();

    CsvTable out;
    // The first record is the header. Empty text gives an empty header and no rows.
    if (!records.empty()) {
        out.header = records.front();
        out.rows.assign(records.begin() + 1, records.end());
    }
    return out;
}

CsvTable readSeedCsv(const QString &fileName)
{
    // Seed files are read from the Qt resource tree. A missing one throws, so callers such as
    // anexos() get an Error instead of an empty table.
    QFile f(QStringLiteral(":/reinf/seed/") + fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Tabela de referência %1 não encontrada no programa.").arg(fileName));
    return parseCsv(QString::fromUtf8(f.readAll()));
}

} // namespace reinf::database
