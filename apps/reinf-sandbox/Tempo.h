// Clock helpers: the authority stamps its documents in Brasília time (UTC-3, no summer time).
#pragma once

#include <cstdint>
#include <string>

namespace reinf::sandbox {

int64_t agoraMs();                               // wall clock, ms since the epoch
std::string dataHoraBrasilia(int64_t ms);        // "2026-12-16T02:10:00.123-03:00" (xs:dateTime)
std::string carimbo14(int64_t ms);               // "AAAAMMDDHHMMSS", Brasília time
std::string anoMes(int64_t ms);                  // "AAAAMM", Brasília time

} // namespace reinf::sandbox
