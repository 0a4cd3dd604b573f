// The plain way the screen benchmarks compare with: a QTableView over a QSqlQueryModel with every
// row fetched, shown and painted.
#pragma once

#include <QApplication>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <memory>

struct VistaSimples {
    std::unique_ptr<QSqlQueryModel> model;
    std::unique_ptr<QTableView> view;

    void abrir(const QString &sql, const QSqlDatabase &conexao, const QSize &tela) { abrir(QSqlQuery(sql, conexao), tela); }

    // A query already executed (one with bound parameters).
    void abrir(QSqlQuery consulta, const QSize &tela)
    {
        view.reset();
        model = std::make_unique<QSqlQueryModel>();
        model->setQuery(std::move(consulta));
        while (model->canFetchMore())
            model->fetchMore();
        view = std::make_unique<QTableView>();
        view->setModel(model.get());
        view->resize(tela);
        view->show();
        view->repaint();
        QApplication::processEvents();
    }
};
