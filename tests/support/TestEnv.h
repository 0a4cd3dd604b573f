// Paths and settings that CTest hands to every suite.
#pragma once

#include <QString>

namespace reinf::test {

// tests/data of the source tree (small fixtures kept in the repository).
QString dataDir();
// share/reinf of the build tree (installed schemas, certificates).
QString shareDir();
// The build tree's root (programs under test, e.g. the sandbox).
QString binDir();
// A fresh temporary folder removed at process exit.
QString tempDir();

} // namespace reinf::test
