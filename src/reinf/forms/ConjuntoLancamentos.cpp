// The typed rows' data set.
#include "reinf/forms/ConjuntoLancamentos.h"

#include "platform/core/Error.h"
#include "platform/data/Field.h"
#include "platform/ui/Interacao.h"
#include "reinf/service/Validacao.h"

#include <QTimer>
#include <QWidget>

namespace reinf::forms {

void devolverFoco(QWidget *campo)
{
    // Deferred to the next turn of the event loop. With campo as the context object, Qt drops the
    // call if the field is destroyed first. A field that became disabled or hidden meanwhile is
    // not focused.
    QTimer::singleShot(0, campo, [campo] {
        if (campo->isEnabled() && campo->isVisible())
            campo->setFocus();
    });
}

ConjuntoLancamentos::ConjuntoLancamentos(data::Database db, service::Grade grade, bool permiteAlteracao)
    : m_db(std::move(db)), m_grade(grade), m_permite(permiteAlteracao), m_ds(std::make_unique<data::DataSet>(m_db))
{
    m_ds->setSql(service::Lancamentos::consulta(grade));
    // The new row's defaults depend on m_pai, so abrir must run before rows are inserted. Keys the
    // service returns that the query lacks as fields are ignored.
    m_ds->events.onNewRecord = [this](data::DataSet &ds) {
        const service::Registro r = service::Lancamentos(m_db).novo(m_grade, m_pai);
        for (auto it = r.begin(); it != r.end(); ++it)
            if (ds.hasField(it.key()))
                ds.field(it.key()).setValue(it.value());
    };
    // The service both checks and writes the row here. A refusal throws out of the post, so the
    // data set keeps the row in edit.
    m_ds->events.beforePost = [this](data::DataSet &) { aoPostar(); };
    // The row was written by the check above: nothing stays cached.
    m_ds->events.afterPost = [](data::DataSet &ds) { ds.commitUpdates(); };
    // The key is taken before the delete, since afterwards the current row is no longer the
    // deleted one.
    m_ds->events.beforeDelete = [this](data::DataSet &ds) {
        m_chaveExcluida = ds.field(service::Lancamentos::chave(m_grade)).asInt64();
    };
    // The service deletes in the database at once using the saved key. commitUpdates then leaves
    // no pending delete in the data set.
    m_ds->events.afterDelete = [this](data::DataSet &ds) {
        service::Lancamentos(m_db).excluir(m_grade, m_chaveExcluida);
        ds.commitUpdates();
    };
}

ConjuntoLancamentos::~ConjuntoLancamentos() = default;

// The set is closed before the parameter changes, so open reads only the new parent's rows.
void ConjuntoLancamentos::abrir(qint64 pai)
{
    m_pai = pai;
    m_ds->close();
    m_ds->setParam(QStringLiteral("PAI"), pai);
    m_ds->open();
}

service::Registro ConjuntoLancamentos::registro()
{
    service::Registro r;
    // Keys are upper-cased, so the service finds the fields whatever case the query's column names
    // come in.
    for (int i = 0; i < m_ds->fieldCount(); ++i)
        r.insert(m_ds->fieldName(i).toUpper(), m_ds->field(i).value());
    return r;
}

void ConjuntoLancamentos::aoPostar()
{
    // Only validation refusals are handled here; any other error leaves the post unhandled.
    try {
        service::Lancamentos(m_db).salvar(m_grade, registro(), m_permite);
    } catch (const service::ErroValidacao &e) {
        ui::interacao().aviso(m_form, e.message(), e.titulo());
        // The control is found by the object name the refusal carries. It is focused only if it
        // exists and is enabled.
        if (m_form && !e.campo().isEmpty())
            if (QWidget *w = m_form->findChild<QWidget *>(e.campo()); w && w->isEnabled())
                w->setFocus();
        // The cancel cannot run inside beforePost while the post is still unwinding, so it is
        // queued. The state is checked again because the row may have left edit by then.
        if (m_cancela)
            QTimer::singleShot(0, m_form, [ds = m_ds.get()] {
                if (ds->state() == data::DataSetState::Edit || ds->state() == data::DataSetState::Insert)
                    ds->cancel();
            });
        // Stops the post; the warning has already been shown.
        throw SilentAbort();
    }
}

} // namespace reinf::forms
