// Command line of reinf-sandbox.
#pragma once

#include "SandboxServer.h"

#include <string>
#include <vector>

namespace reinf::sandbox {

struct OpcoesLinha {
    SandboxConfig cfg;
    bool ajuda = false;
};

// Throws std::invalid_argument (Portuguese) on unknown options or bad values.
OpcoesLinha interpretarLinha(const std::vector<std::string> &args);
std::string textoAjuda();

} // namespace reinf::sandbox
