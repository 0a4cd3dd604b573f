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
    bool tela = false;      // --tela: windows even on Qt's offscreen platform
    int fecharAposMs = -1;  // --fechar-apos: closes the screen after this many ms
};

// Exit codes: 0 success, 1 failure (message on stderr), 2 wrong usage. `semTela`: no windows
// (--headless, or no display): the session is checked and reported, no screen is opened.
int run(const QStringList &arguments, bool semTela = true);
// Whether a display is available: an X or Wayland display, unless Qt was told to draw nowhere.
bool temTela();

} // namespace reinf::host
