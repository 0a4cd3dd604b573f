// R-9000 (exclusion): sends every pending exclusion of the assessment and, for each one the
// authority accepts, has the package release the excluded event's data for a new assessment.
#pragma once

#include "reinf/engine/TEventoReinf.h"

namespace reinf::engine {

class TEvento9000 : public TEventoReinf {
public:
    TEvento9000(const data::Database &db, qint64 pIdApuracaoReinf);

    // Sends the pending exclusions one by one; a failure of one does not stop the others. Each
    // outcome is on its R-9000 row (a failed one stays 'NE' with the reason and goes again with
    // the next send); falhas() lists the refusals and failures since limparFalhas() for the
    // caller to report.
    void enviar();
    const QStringList &falhas() const { return m_falhas; }
    void limparFalhas() { m_falhas.clear(); }
    // Loads R-9000 event `vIdEvento` into the component's R-9000 collection.
    void carregarDados(qint64 vIdEvento);
    // PELIX_FIS.PKG_REINF_APURACAO.GERAREVENTOEXCLUSAO for every authorised current event of
    // `pTipoEvento` ("R2010" ...) of this object's assessment; the first argument is not used.
    void apurarEvento(const QVariant &pIdReinfApuracao, const QString &pTipoEvento);

    // Consults every exclusion of the assessment still processing ('P' with a protocol). One
    // the authority has accepted meanwhile releases its excluded data, as an immediate
    // acceptance does. `antes(idEvento, n, total)` runs before each consult when given.
    // Answers how many consults got no answer (those rows are left as they were).
    int consultarPendentes(const std::function<void(qint64, int, int)> &antes = {});

    // The release procedure of an excluded kind; empty for kinds without one.
    static QString procedimentoLiberacao(EnumTipoEvento tipo);

private:
    void liberar(EnumTipoEvento tipo, qint64 vIdEvento);

    QStringList m_falhas;
};

} // namespace reinf::engine
