// The C exports of libreinf: each runs one library step and turns any error into the text
// ReinfLastError() hands to the host, since no exception may cross a C boundary.
#include "library/Exports.h"

#include "library/Library.h"
#include "library/TF_Erro.h"
#include "platform/core/Error.h"
#include "reinf/forms/Abertura.h"

#include <QByteArray>
#include <QString>
#include <exception>

namespace {

QByteArray g_lastError;
QByteArray g_text;

template <typename F>
bool guarded(F &&step)
{
    g_lastError.clear();
    try {
        step();
        return true;
    } catch (const reinf::Error &e) {
        // The message only: details may carry SQL, and nothing here may carry a secret.
        g_lastError = e.message().toUtf8();
    } catch (const std::exception &e) {
        g_lastError = QByteArray("Erro interno da biblioteca: ") + e.what();
    } catch (...) {
        g_lastError = "Erro interno da biblioteca.";
    }
    if (g_lastError.isEmpty())
        g_lastError = "Erro sem mensagem.";
    return false;
}

// The load step runs when the host loads the library. Its failure is kept and reported by the
// first entry point the host calls.
QByteArray g_loadError;

__attribute__((constructor)) void reinfLoad()
{
    if (!guarded([] {
            reinf::library::registraFormulariosGlobais();
            reinf::library::loadLibrary();
        }))
        g_loadError = g_lastError;
}

bool loaded()
{
    if (g_loadError.isEmpty())
        return true;
    g_lastError = "Falha ao carregar a biblioteca: " + g_loadError;
    return false;
}

} // namespace

extern "C" {

void DBSync(void * /*reserved*/, void *handle, void * /*reserved2*/)
{
    if (!loaded())
        return;
    guarded([handle] {
        if (!handle)
            throw reinf::Error(QStringLiteral("DBSync: a conexão do sistema principal não foi informada."));
        const QString name = QString::fromUtf8(static_cast<const char *>(handle));
        try {
            reinf::library::synchronise(name);
        } catch (const reinf::Error &e) {
            throw reinf::Error(QStringLiteral("Falha na sincronização com o sistema principal: ") + e.message());
        }
    });
}

void LibExit(void)
{
    if (!loaded())
        return;
    guarded([] { reinf::library::releaseLibrary(); });
}

void Ex_F_ApuracaoReinf(void * /*reserved*/, unsigned char modal)
{
    if (!loaded())
        return;
    guarded([modal] { reinf::forms::abreApuracaoReinf(modal != 0); });
}

const char *ReinfLastError(void)
{
    return g_lastError.constData();
}

const char *ReinfDiagnostico(void)
{
    if (!loaded())
        return nullptr;
    if (!guarded([] { g_text = reinf::library::diagnostics().toUtf8(); }))
        return nullptr;
    return g_text.constData();
}

} // extern "C"
