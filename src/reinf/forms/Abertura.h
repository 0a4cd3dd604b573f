// What the export Ex_F_ApuracaoReinf does: opens the assessment list modally (after the clock
// check) or without waiting.
#pragma once

#include <QDateTime>

namespace reinf::forms {

// The server's and the workstation's clocks agree when they differ by at most 0.125 day
// (three hours; exactly three hours passes).
bool relogiosProximos(const QDateTime &servidor, const QDateTime &local);

// Modal: the clock check, then the list shown modally and freed. Non-modal: shown at once and
// kept (F_ApuracaoReinf) until the library is released.
void abreApuracaoReinf(bool modal);

} // namespace reinf::forms
