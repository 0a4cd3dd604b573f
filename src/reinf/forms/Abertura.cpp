// The opening of the module.
#include "reinf/forms/Abertura.h"

#include "library/SessionRoutines.h"
#include "platform/core/Error.h"
#include "platform/ui/Interacao.h"
#include "reinf/forms/TF_ApuracaoReinf.h"

#include <QApplication>
#include <memory>

namespace reinf::forms {

// Compares the two clocks in either direction. msecsTo gives a signed difference and std::abs
// drops the sign. For example, a server at 10:00 and a local clock at 13:00 differ by 10,800,000
// ms, which equals the limit and passes; 13:00:01 fails.
bool relogiosProximos(const QDateTime &servidor, const QDateTime &local)
{
    constexpr qint64 kTresHorasMs = 3 * 60 * 60 * 1000;
    return std::abs(servidor.msecsTo(local)) <= kTresHorasMs;
}

void abreApuracaoReinf(bool modal)
{
    // qobject_cast yields null both for a plain QCoreApplication and when no application exists,
    // so either case refuses before any widget is built.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw Error(QStringLiteral("O módulo Reinf precisa de uma aplicação com janelas (QApplication) para abrir suas "
                                   "telas."));
    // Only one non-modal window is kept: one still alive from an earlier call is deleted before
    // the new one takes its place.
    if (!modal) {
        // Lives until the library is released (or the user closes and the host frees it).
        if (F_ApuracaoReinf)
            delete F_ApuracaoReinf.data();
        F_ApuracaoReinf = new TF_ApuracaoReinf();
        F_ApuracaoReinf->show();
        return;
    }
    // The modal form is owned here and freed on every way out, including the early return after
    // the clock warning.
    auto form = std::make_unique<TF_ApuracaoReinf>();
    F_ApuracaoReinf = form.get();
    // The clock check guards only the modal path. On a mismatch the user is warned and the list is
    // never shown.
    if (!relogiosProximos(library::DataHoraServidor(), ui::interacao().agora())) {
        ui::interacao().mensagem(nullptr, QStringLiteral("Data/hora do servidor é muito diferente do computador local."),
                                 ui::tituloPadrao(ui::Icone::Aviso), ui::Icone::Aviso, ui::btOk);
        return;
    }
    form->exec();
}

} // namespace reinf::forms
