// Where the temporary folder comes from: the user-interface layer installs its seam here, so
// that code without Qt Widgets asks the same seam the forms and the tests use.
#pragma once

#include <QString>
#include <functional>

namespace reinf {

class FontePastaTemporaria {
public:
    using Fonte = std::function<QString()>;

    // The installed source's folder; the system's temporary folder when none is installed.
    static QString pasta();
    // Installs `fonte` (empty = the system's folder) and answers the one it replaces.
    static Fonte instalar(Fonte fonte);
};

} // namespace reinf
