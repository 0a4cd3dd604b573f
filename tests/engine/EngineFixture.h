// Fixtures of the engine suites: an installed database with the demo seed on each backend, small
// writers of assessments and event rows, and an in-process sandbox the transmitter talks to.
#pragma once

#include "SandboxServer.h"
#include "database/DemoSeed.h"
#include "platform/data/Database.h"
#include "reinf/engine/TEventoReinf.h"
#include "reinf/engine/TTransmissor.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QString>
#include <memory>
#include <vector>

namespace reinf::engine::test {

using reinf::test::Backend;

// What a row of REINF_EVENTO holds after the engine touched it.
struct LinhaEvento {
    QString tipo, situacaoRfb, protocolo, recibo, mensagem, xmlEnvio, xmlRetorno;
    QDateTime dataTransmissao;
    qint64 referencia = 0;
};

class EngineDb {
public:
    explicit EngineDb(Backend backend);
    data::Database &db() { return m_test->db(); }
    const database::DemoInfo &demo() const { return m_demo; }

    // An open assessment with the contributor data filled; ambiente 1 = restricted production.
    qint64 novaApuracao(qint64 empresa, const QDate &mes, int ambiente = 1);
    // A raw event row (no package involved).
    qint64 inserirEvento(qint64 apuracao, const QString &tipo, const QString &situacao = QStringLiteral("NE"),
                         qint64 referencia = 0, const QString &protocolo = {}, const QString &recibo = {});
    LinhaEvento evento(qint64 id);
    void situacao(qint64 id, const QString &situacaoRfb);
    qint64 contar(const QString &sql, const QVariantMap &params = {});

private:
    std::unique_ptr<reinf::test::TestDb> m_test;
    database::DemoInfo m_demo;
};

// One sandbox per test that needs it; the transmitter singleton is pointed at it.
class SandboxLocal {
public:
    explicit SandboxLocal(int delayMs = 0);
    ~SandboxLocal();
    sandbox::SandboxServer &servidor() { return *m_servidor; }
    // Settings that point the transmitter here, with short waits.
    TTransmissor::Ajustes ajustes() const;
    void falha(const std::string &texto);
    // Every lot received so far has been processed.
    bool tudoProcessado() const;

private:
    std::unique_ptr<sandbox::SandboxServer> m_servidor;
};

// Parameterised over the backends; resets the transmitter's seams before each test.
class EngineTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    EngineDb &edb() { return *m_db; }
    data::Database &db() { return m_db->db(); }
    // Starts a sandbox and configures the transmitter for `apuracao` against it.
    void usarSandbox(qint64 apuracao, int delayMs = 0);
    TTransmissor &transmissor() { return TTransmissor::getInstance(); }

    std::unique_ptr<EngineDb> m_db;
    std::unique_ptr<SandboxLocal> m_sandbox;
    std::vector<int> m_esperas;   // waits asked of the transmitter's clock seam
};

// Fills the component with a valid R-1000 inclusion of the demo head office (id from `idEvento`).
void carregarR1000Minimo(TTransmissor &t, qint64 idEvento, const QString &perApur = QStringLiteral("2024-01"),
                         const QString &nrInsc = QStringLiteral("12345678000195"));

// Fills the component with a valid R-2010 of the demo head office for period `perApur`.
void carregarR2010Minimo(TTransmissor &t, qint64 idEvento, const QString &perApur = QStringLiteral("2024-01"));

} // namespace reinf::engine::test
