// A grid of typed rows as the forms' data set: read with the service's query, a new row's
// defaults from the service, each post checked by the service (a refusal shows the form's
// warning, focuses its control and stops the post) and written by it at once, each delete too.
#pragma once

#include "platform/data/DataSet.h"
#include "reinf/service/Lancamentos.h"

#include <QPointer>
#include <functional>
#include <memory>

class QWidget;

namespace reinf::forms {

// Puts the focus back on a field whose exit check refused it, once the focus change that ran the
// check is over (a focus taken back inside it would leave the field a second time).
void devolverFoco(QWidget *campo);

class ConjuntoLancamentos {
public:
    ConjuntoLancamentos(data::Database db, service::Grade grade, bool permiteAlteracao = true);
    ~ConjuntoLancamentos();

    data::DataSet &ds() { return *m_ds; }
    service::Grade grade() const { return m_grade; }
    // The rows of parent `pai` (the assessment for the tabs' grids).
    void abrir(qint64 pai);
    qint64 pai() const { return m_pai; }
    // Where a refused post shows its warning and looks for the control to focus.
    void setFormulario(QWidget *form) { m_form = form; }
    // A refused post drops the pending row once the post has unwound (the process rows of the
    // R-2050 editor) instead of keeping it in edit.
    void setCancelaAoRecusar(bool on) { m_cancela = on; }
    // The current row (edit buffer included) as the service reads it.
    service::Registro registro();

private:
    void aoPostar();

    data::Database m_db;
    service::Grade m_grade;
    bool m_permite;
    bool m_cancela = false;
    qint64 m_pai = 0;
    qint64 m_chaveExcluida = 0;
    QPointer<QWidget> m_form;
    std::unique_ptr<data::DataSet> m_ds;
};

} // namespace reinf::forms
