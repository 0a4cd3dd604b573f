// Data-aware edits in the QDataWidgetMapper manner: each bound line edit shows its field of the
// data set's current row, refreshed when the row or the data set changes, and writes its text
// into the field when it loses the focus (putting the data set into edit state if needed).
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QLineEdit;

namespace reinf::data {
class DataSet;
}

namespace reinf::framework {

class Binder : public QObject {
    Q_OBJECT
public:
    Binder(data::DataSet *dataSet, QObject *parent);
    ~Binder() override;
    // The edit's objectName names the field unless `field` is given.
    void bind(QLineEdit *edit, const QString &field = {});
    // Writes the edit's text into its field (what leaving the edit does).
    void commit(QLineEdit *edit);
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Ligacao {
        QPointer<QLineEdit> edit;
        QString field;
    };
    data::DataSet *m_ds;
    int m_listener = 0;
    std::vector<Ligacao> m_ligacoes;
    bool m_writing = false;
};

} // namespace reinf::framework
