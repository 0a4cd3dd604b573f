// The browse forms' Imprime: the listing of the grid under the form's title, in the preview.
#include "library/Listagem.h"

#include "framework/TF_EntryGrid5.h"
#include "framework/TF_Listagem5.h"

namespace reinf::library {

void instalaListagem()
{
    framework::TF_EntryGrid5::instalaListagem(
        [](framework::TF_EntryGrid5 &form, grid::BandedGrid &grade, const QString &titulo) {
            framework::TF_Listagem5 listagem;
            listagem.CriaRelatorio(grade);
            listagem.QuickRep.elemento(QStringLiteral("QRLabel1"))->texto = titulo;
            listagem.Preview(&form);
        });
}

} // namespace reinf::library
