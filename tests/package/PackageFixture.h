// A database installed with the assessment package and the demo data, on each backend, plus the
// few steps the package tests repeat (assessments, calls, event situations).
#pragma once

#include "database/DemoSeed.h"
#include "platform/data/Database.h"
#include "support/TestDb.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace reinf::test {

struct EventoRow {
    qint64 id = 0;
    QString tipo;
    QString situacao;
    qint64 referencia = 0;
};

class PackageTest : public ::testing::TestWithParam<data::Backend> {
protected:
    void SetUp() override;
    data::Database &db() { return m_db->db(); }
    TestDb &testDb() { return *m_db; }
    const database::DemoInfo &demo() const { return m_demo; }
    // The first demo month (with movement), the second (none for the group), the third.
    QDate mes(int i) const { return m_demo.months.at(static_cast<size_t>(i)); }

    qint64 novaApuracao(qint64 empresa, const QDate &mes, const QString &situacao = QStringLiteral("AB"));
    // Runs a package procedure by its short name; params are name → value.
    void chamar(const QString &procedimento, const QVariantMap &params);
    void apurar(const QString &procedimento, qint64 apuracao) { chamar(procedimento, {{"P_ID_REINF_APURACAO", apuracao}}); }
    QVariant funcao(const QString &nome, const QVariantList &args);

    std::vector<EventoRow> eventos(qint64 apuracao, const QString &tipo = {});
    void situacao(qint64 evento, const QString &situacao);
    qint64 exclusao(qint64 apuracao, qint64 excluido, const QString &situacao = QStringLiteral("NE"));
    qint64 evento(qint64 apuracao, const QString &tipo, const QString &situacao = QStringLiteral("NE"));

    qint64 count(const QString &sql, const QVariantMap &p = {});
    std::vector<QVariantList> rows(const QString &sql, const QVariantMap &p = {});
    QString text(const QString &sql, const QVariantMap &p = {});

private:
    std::unique_ptr<TestDb> m_db;
    database::DemoInfo m_demo;
};

} // namespace reinf::test
