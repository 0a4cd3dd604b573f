// R-1000 (contributor information): generation through the package, sending, and the validity
// the authority accepted recorded on the assessment.
#pragma once

#include "reinf/engine/TEventoReinf.h"

namespace reinf::engine {

class TEvento1000 : public TEventoReinf {
public:
    // The maker of this software as R-1000 identifies it (softHouse): a product setting.
    struct SoftwareHouse {
        QString cnpjSoftHouse = QStringLiteral("11444777000161");
        QString nmRazao = QStringLiteral("REINF SISTEMAS FISCAIS LTDA");
        QString nmCont = QStringLiteral("SUPORTE REINF");
        QString telefone = QStringLiteral("1130000000");
        QString email = QStringLiteral("suporte@reinfsistemas.com.br");
    };
    static void setSoftwareHouse(const SoftwareHouse &s);
    static SoftwareHouse softwareHouse();

    TEvento1000(const data::Database &db, qint64 pIdApuracaoReinf);

    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOR1000
    void apurarEvento();
    // Sends every pending R-1000.
    void enviar();
    // An R-1000 accepted (at once or on a later consult) makes its assessment's requested
    // validity the authorised one.
    static void registrarValidadeAutorizada(data::Database &db, qint64 pIdEvento);
    // Loads event `pIdEvento` (R1000 in 'NE') into the component's R-1000 collection.
    void carregarDados(qint64 pIdEvento);
};

} // namespace reinf::engine
