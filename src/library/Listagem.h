// Installs the listing (built from the grid, previewed) as what the browse forms print.
#pragma once

namespace reinf::library {

void instalaListagem();

} // namespace reinf::library
