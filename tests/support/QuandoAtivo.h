// Screen tests: reaching a modal window from inside the test while its own loop runs.
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace reinf::test {

// Runs `dentro` once the modal window named `nome` is the active one.
inline void quandoAtivo(const QString &nome, std::function<void(QWidget *)> dentro)
{
    QTimer::singleShot(0, qApp, [nome, dentro = std::move(dentro)]() mutable {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->objectName() != nome) {
            quandoAtivo(nome, std::move(dentro));
            return;
        }
        dentro(w);
    });
}

} // namespace reinf::test
