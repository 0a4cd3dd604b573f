// The returns viewer: for one assessment and one event kind, the events the authority has not
// accepted yet with their messages, and the sent and returned XML of each, to save or to open
// with the desktop's text viewer. It only reads the database.
#pragma once

#include "framework/TF_Single_Form5.h"
#include "platform/data/Database.h"
#include "reinf/engine/EnumTipoEvento.h"

#include <memory>

namespace reinf::data {
class DataSet;
}
namespace reinf::grid {
class BandedGrid;
}
namespace reinf::service {
struct LinhaRetorno;
enum class XmlEvento;
}

namespace reinf::forms {

class TF_ReinfRetorno : public framework::TF_Single_Form5 {
    Q_OBJECT
public:
    TF_ReinfRetorno(QWidget *pOwner, data::Database db, qint64 pIdApuracao, engine::EnumTipoEvento pTipoEvento);
    ~TF_ReinfRetorno() override;

    data::DataSet *cdsRetorno() const { return m_cds.get(); }
    grid::BandedGrid *cxGrid1 = nullptr;

    virtual void FormShow();
    void grdDetalhesDBTableView1XML_ENVIOPropertiesButtonClick();
    void grdDetalhesDBTableView1XML_RETORNOPropertiesButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void AdicionarRetorno(const service::LinhaRetorno &linha);
    int MostrarDialogoOpcoes(const QString &texto, const QStringList &legendas);
    // The XML buttons' common path: that XML of the current row's event, its dialog text and
    // save title.
    void botaoXml(service::XmlEvento qual, const QString &texto, const QString &tituloSalvar);

    data::Database m_db;
    qint64 FIdApuracao;
    engine::EnumTipoEvento FTipoEvento;
    std::unique_ptr<data::DataSet> m_cds;
};

} // namespace reinf::forms
