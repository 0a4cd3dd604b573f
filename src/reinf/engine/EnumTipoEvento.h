// The EFD-Reinf event kinds the module knows, in their fixed order (the ordinal is stored nowhere,
// but callers iterate and compare kinds by it).
#pragma once

namespace reinf::engine {

enum EnumTipoEvento {
    teR1000,
    teR1050,
    teR1070,
    teR2010,
    teR2020,
    teR2030,
    teR2040,
    teR2050,
    teR2055,
    teR2060,
    teR2070,
    teR2098,
    teR2099,
    teR3010,
    teR4010,
    teR4020,
    teR4040,
    teR4080,
    teR4099,
    teR9000,
};

inline constexpr int kQuantidadeTiposEvento = teR9000 + 1;

} // namespace reinf::engine
