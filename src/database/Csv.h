// A small reader of the comma-separated reference tables (RFC 4180 quoting, UTF-8).
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace reinf::database {

struct CsvTable {
    QStringList header;
    std::vector<QStringList> rows;

    // Index of a header name; -1 when absent.
    int column(const QString &name) const { return header.indexOf(name); }
};

// Parses CSV text: fields separated by commas, optionally in double quotes (a doubled quote
// inside stands for one), records separated by LF or CRLF. Blank lines are skipped.
CsvTable parseCsv(const QString &text);

// Reads an embedded seed file (":/reinf/seed/<name>"); reinf::Error when it is missing.
CsvTable readSeedCsv(const QString &fileName);

} // namespace reinf::database
