// Fixtures of the service suites: an installed demo database on each backend, an in-process
// sandbox the transmitter talks to, and snapshots of the event rows.
#pragma once

#include "SandboxServer.h"
#include "database/DemoSeed.h"
#include "reinf/service/ApuracaoService.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>
#include <QStringList>
#include <memory>

namespace reinf::service::test {

using reinf::test::Backend;

class Sandbox {
public:
    explicit Sandbox(int delayMs = 0, int maxEventos = 50);
    ~Sandbox();
    sandbox::SandboxServer &servidor() { return *m_servidor; }
    void falha(const std::string &texto);
    void semFalhas();
    // Points the transmitter here, with short waits and `timeOutMs`.
    void usar(int timeOutMs = 10000);
    QString url() const;
    QString ca() const;

private:
    std::unique_ptr<sandbox::SandboxServer> m_servidor;
};

class ServiceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    data::Database &db() { return m_test->db(); }
    ApuracaoService &svc() { return *m_svc; }
    const database::DemoInfo &demo() const { return m_demo; }
    // The contributor data a real user completes before the first closing.
    static Complemento complemento();
    // The head office's first demo month, assessed and closed ('FE').
    qint64 fechada();
    // The head office's first demo month closed with exactly `eventos` periodic and withholding
    // events: the demo's own and R-4020 events of extra legal-entity suppliers, the first
    // `recusados` of them with income tax over its base (refused by the authority).
    qint64 fechadaCom(int eventos, int recusados = 0);
    // new → assess all → close → send → consult until decided; answers the assessment.
    qint64 road(const QDate &mes);
    // "id:tipo:situacao:protocolo:recibo" of every event of the assessment.
    QStringList retrato(qint64 id);
    QString situacao(qint64 id) { return codigoSituacao(svc().apuracao(id).situacao); }
    qint64 contar(const QString &sql, const QVariantMap &p = {}) { return db().scalar(sql, p).toLongLong(); }
    // Checks that no event claims an outcome it has no return for, and no protocol is used twice.
    void verificarVerdade(qint64 id);

    std::unique_ptr<reinf::test::TestDb> m_test;
    std::unique_ptr<ApuracaoService> m_svc;
    std::unique_ptr<Sandbox> m_sandbox;
    database::DemoInfo m_demo;
};

} // namespace reinf::service::test
