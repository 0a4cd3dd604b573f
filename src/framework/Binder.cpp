// The edit binder.
#include "framework/Binder.h"

#include "platform/core/Error.h"
#include "platform/core/Guard.h"
#include "platform/data/DataSet.h"
#include "platform/format/Formatter.h"

#include <QEvent>
#include <QLineEdit>

namespace reinf::framework {

namespace {
// The typed text as the field's kind of value: money exact, numbers with a decimal comma,
// dates in the short format; text as typed.
QVariant valorDigitado(data::DataSet &ds, int campo, const QString &texto)
{
    // Blank or whitespace-only text gives an empty QVariant, which clears the field instead of
    // failing.
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return {};
    switch (ds.columnKind(campo)) {
    case format::ColumnKind::Money: {
        const auto m = Money::parse(t);
        if (!m)
            throw Error(QStringLiteral("\"%1\" não é um valor válido.").arg(t));
        return m->toDecimalString();
    }
    case format::ColumnKind::Integer:
    case format::ColumnKind::Number: {
        bool ok = false;
        // Dots are dropped as thousands separators and the comma becomes the decimal point:
        // "1.234,5" becomes "1234.5" and gives 1234.5. Integer fields also get a double here.
        const double d = QString(t).remove(u'.').replace(u',', u'.').toDouble(&ok);
        if (!ok)
            throw Error(QStringLiteral("\"%1\" não é um número válido.").arg(t));
        return d;
    }
    case format::ColumnKind::Date:
    case format::ColumnKind::DateTime: {
        // Only the day/month/year form parses; a DateTime field gets a QDate with no time part.
        const QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid())
            throw Error(QStringLiteral("\"%1\" não é uma data válida.").arg(t));
        return d;
    }
    default:
        return texto;
    }
}
} // namespace

Binder::Binder(data::DataSet *dataSet, QObject *parent) : QObject(parent), m_ds(dataSet)
{
    // The listener id is kept so the destructor can remove it, which means the data set has to
    // outlive the binder.
    m_listener = m_ds->addListener([this](const data::DataSetChange &c) {
        // Changes made by commit's own write are skipped through m_writing, so the edit being
        // written is not reset in the middle of the write. The About-to notices come before the
        // change, so the refresh waits for the change itself.
        if (!m_writing && c.kind != data::DataSetChange::AboutToReset && c.kind != data::DataSetChange::AboutToInsertRow
            && c.kind != data::DataSetChange::AboutToRemoveRow)
            refresh();
    });
}

Binder::~Binder()
{
    m_ds->removeListener(m_listener);
}

void Binder::bind(QLineEdit *edit, const QString &field)
{
    // An empty field name falls back to the edit's object name at bind time. Renaming the edit
    // later does not rebind it.
    m_ligacoes.push_back({edit, field.isEmpty() ? edit->objectName() : field});
    // The binder filters the edit's events to catch its focus-out.
    edit->installEventFilter(this);
    refresh();
}

void Binder::refresh()
{
    for (const Ligacao &l : m_ligacoes) {
        if (!l.edit)
            continue;
        // A data set in insert state counts as having a row even with zero records, so a new row
        // shows its fields. An inactive or empty set blanks every edit.
        const bool ativo = m_ds->isActive() && m_ds->recordCount() + (m_ds->state() == data::DataSetState::Insert) > 0;
        l.edit->setText(ativo && m_ds->hasField(l.field) ? m_ds->field(l.field).displayText() : QString());
    }
}

void Binder::commit(QLineEdit *edit)
{
    for (const Ligacao &l : m_ligacoes) {
        if (l.edit != edit || !m_ds->isActive() || !m_ds->hasField(l.field))
            continue;
        data::DataField f = m_ds->field(l.field);
        // Unchanged text writes nothing, so leaving an edit without typing never puts the data set
        // into edit state.
        if (f.displayText() == edit->text())
            return;
        m_writing = true;
        // The guard resets m_writing even when parsing throws, so later data set changes refresh
        // the edits again.
        struct Fim {
            bool &w;
            ~Fim() { w = false; }
        } fim{m_writing};
        if (m_ds->state() == data::DataSetState::Browse)
            m_ds->edit();
        // When parsing fails, the data set has already been put into edit state but the field is
        // unchanged; the Error goes to the caller.
        f.setValue(valorDigitado(*m_ds, f.index(), edit->text()));
        return;
    }
}

bool Binder::eventFilter(QObject *watched, QEvent *event)
{
    // The commit runs inside runGuarded, and the event is passed on in every case, so the edit
    // loses focus whatever the outcome.
    if (event->type() == QEvent::FocusOut)
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            runGuarded([&] { commit(edit); });
    return QObject::eventFilter(watched, event);
}

} // namespace reinf::framework
