// The demo host's work, apart from main() so that the steps read in order.
#pragma once

#include <QString>
#include <QStringList>

namespace reinf::host {

struct Options {
    QString dbFolder;   // --db
    QString pgConninfo; // --pg
    QString user;       // --user
    int language = 1;   // --language
    qint64 company = 1; // --company
    QString libPath;    // --lib
    bool headless = false;
};

// Exit codes: 0 success, 1 failure (message on stderr), 2 wrong usage.
int run(const QStringList &arguments);

} // namespace reinf::host
