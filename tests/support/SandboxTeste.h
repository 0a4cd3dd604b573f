// The sandbox the engine and service suites send to: loopback HTTPS with a CA of the test's own
// temporary folder, accepting the test certificate, validating against the shipped schemas.
#pragma once

#include "SandboxServer.h"

#include <memory>

namespace reinf::test {

// A started sandbox in environment 2 (restricted production), answering after `delayMs`, taking
// lots of up to `maxEventos` events.
std::unique_ptr<sandbox::SandboxServer> iniciarSandbox(int delayMs, int maxEventos = 50);

} // namespace reinf::test
