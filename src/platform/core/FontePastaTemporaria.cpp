// The temporary-folder seam of the layers without widgets.
#include "platform/core/FontePastaTemporaria.h"

#include <QDir>
#include <mutex>

namespace reinf {

namespace {
std::mutex g_mutex;

// Function-local: the ui layer may install from its own static initialisation.
FontePastaTemporaria::Fonte &fonte()
{
    static FontePastaTemporaria::Fonte f;
    return f;
}
} // namespace

QString FontePastaTemporaria::pasta()
{
    Fonte f;
    {
        std::lock_guard lock(g_mutex);
        f = fonte();
    }
    return f ? f() : QDir::tempPath();
}

FontePastaTemporaria::Fonte FontePastaTemporaria::instalar(Fonte nova)
{
    std::lock_guard lock(g_mutex);
    std::swap(fonte(), nova);
    return nova;
}

} // namespace reinf
