// Fixture of the event-class suites.
#include "EventosFixture.h"

#include "platform/data/Query.h"
#include "support/TestEnv.h"

#include <QThread>

namespace reinf::engine::test {

namespace {

QVariant dinheiro(const char *texto) { return reais(texto).toDecimalString(); }

} // namespace

void EventosTest::SetUp()
{
    EngineTest::SetUp();
    ap = edb().novaApuracao(D::kMatriz, QDate(2024, 1, 1));
}

void EventosTest::sandbox()
{
    usarSandbox(ap);
    TTransmissor::Ajustes a = transmissor().ajustes();
    a.tentativas = 5;
    a.intervaloTentativasMs = 50;
    a.aguardarConsultaRetMs = 200;
    // The build's schemas, whether or not the runner passed REINF_SHARE_DIR on.
    a.pathSchemas = reinf::test::shareDir() + QStringLiteral("/schemas");
    transmissor().setAjustes(a);
    transmissor().configurarTransmissor(db(), ap);
}

void EventosTest::aguardarProcessamento()
{
    // Bounded by rounds, not by time: a loaded machine only makes it slower.
    for (int rodada = 0; rodada < 400; ++rodada) {
        data::Query q(db());
        q.setSql(QStringLiteral("select id_reinf_evento, numero_protocolo from pelix_fis.reinf_evento"
                                " where id_reinf_apuracao = :ap and situacao_rfb = 'P' order by id_reinf_evento"));
        q.setParam(QStringLiteral("ap"), ap);
        q.open();
        std::vector<std::pair<qint64, QString>> processando;
        for (; !q.eof(); q.next())
            processando.emplace_back(q.field(QStringLiteral("id_reinf_evento")).asInt64(),
                                     q.field(QStringLiteral("numero_protocolo")).asString());
        q.close();
        if (processando.empty())
            return;
        QThread::msleep(50);
        for (const auto &[id, protocolo] : processando)
            transmissor().consultar(id, protocolo);
    }
    ADD_FAILURE() << "eventos ainda em processamento no sandbox";
}

QString EventosTest::assinar()
{
    const std::vector<xml::EventoAssinado> &r =
        transmissor().Eventos().AssinarEventos(transmissor().componente().Configuracoes);
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? QString() : QString::fromUtf8(r.front().xml);
}

qint64 EventosTest::inserir2050()
{
    data::Database &d = db();
    const qint64 id = d.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2050"));
    d.execute(QStringLiteral("insert into pelix_fis.reinf_2050 (id_reinf_2050, id_reinf_apuracao, codigo_empresa, tipo_inscricao,"
                             " valor_contribuicao, valor_contribuicao_gilrat, valor_contribuicao_senar)"
                             " values (:id, :ap, :empresa, 1, :cp, :rat, :senar)"),
              {{QStringLiteral("id"), id}, {QStringLiteral("ap"), ap}, {QStringLiteral("empresa"), D::kMatriz},
               {QStringLiteral("cp"), dinheiro("24.00")}, {QStringLiteral("rat"), dinheiro("1.20")},
               {QStringLiteral("senar"), dinheiro("2.40")}});
    qint64 primeira = 0;
    for (const auto &[indicativo, valor] : {std::pair{1, "1000.00"}, std::pair{9, "200.00"}}) {
        const qint64 c = d.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2050_COMERCIALIZACAO"));
        if (!primeira)
            primeira = c;
        d.execute(QStringLiteral("insert into pelix_fis.reinf_2050_comercializacao (id_reinf_2050_comercializacao,"
                                 " id_reinf_2050, indicativo_comercializacao, valor_receita_bruta) values (:c, :id, :i, :v)"),
                  {{QStringLiteral("c"), c}, {QStringLiteral("id"), id}, {QStringLiteral("i"), indicativo},
                   {QStringLiteral("v"), dinheiro(valor)}});
    }
    const struct { qint64 suspensao; const char *cp, *rat, *senar; } processos[] = {
        {edb().demo().suspensaoLiminar, "5.00", "0.40", "0.20"},
        {edb().demo().suspensaoSem, "3.00", "0.10", "0.05"},
    };
    for (const auto &p : processos)
        d.execute(QStringLiteral("insert into pelix_fis.reinf_2050_processo (id_reinf_2050_processo, id_reinf_2050_comercializacao,"
                                 " id_reinf_processo_suspensao, valor_contrib_suspensa, valor_contrib_suspensa_gilrat,"
                                 " valor_contrib_suspensa_senar) values (:id, :c, :s, :cp, :rat, :senar)"),
                  {{QStringLiteral("id"), d.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2050_PROCESSO"))},
                   {QStringLiteral("c"), primeira}, {QStringLiteral("s"), p.suspensao},
                   {QStringLiteral("cp"), dinheiro(p.cp)}, {QStringLiteral("rat"), dinheiro(p.rat)},
                   {QStringLiteral("senar"), dinheiro(p.senar)}});
    return id;
}

qint64 EventosTest::inserir2060()
{
    data::Database &d = db();
    const qint64 id = d.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2060"));
    d.execute(QStringLiteral("insert into pelix_fis.reinf_2060 (id_reinf_2060, id_reinf_apuracao, codigo_empresa, tipo_inscricao)"
                             " values (:id, :ap, :empresa, 1)"),
              {{QStringLiteral("id"), id}, {QStringLiteral("ap"), ap}, {QStringLiteral("empresa"), D::kMatriz}});
    const qint64 atividade = d.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2060_ATIVIDADE"));
    d.execute(QStringLiteral("insert into pelix_fis.reinf_2060_atividade (id_reinf_2060_atividade, id_reinf_2060,"
                             " codigo_atividade_economica, valor_receita_atividade, valor_contrib_receita_bruta)"
                             " values (:a, :id, '62015010', :v, :c)"),
              {{QStringLiteral("a"), atividade}, {QStringLiteral("id"), id}, {QStringLiteral("v"), dinheiro("1000.00")},
               {QStringLiteral("c"), dinheiro("41.85")}});
    const struct { int tipo, codigo; const char *valor, *descricao; } ajustes[] = {
        {0, 6, "100.00", "VENDAS CANCELADAS"},
        {1, 3, "30.00", "VALORES DIFERIDOS"},
    };
    for (const auto &j : ajustes)
        d.execute(QStringLiteral("insert into pelix_fis.reinf_2060_ajuste (id_reinf_2060_ajuste, id_reinf_2060_atividade,"
                                 " tipo_ajuste, codigo_ajuste, valor_ajuste, descricao_ajuste, data_ajuste)"
                                 " values (:id, :a, :t, :c, :v, :d, '2024-01')"),
                  {{QStringLiteral("id"), d.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2060_AJUSTE"))},
                   {QStringLiteral("a"), atividade}, {QStringLiteral("t"), j.tipo}, {QStringLiteral("c"), j.codigo},
                   {QStringLiteral("v"), dinheiro(j.valor)}, {QStringLiteral("d"), QString::fromLatin1(j.descricao)}});
    for (const auto &[suspensao, valor] : {std::pair{edb().demo().suspensaoLiminar, "10.00"},
                                           std::pair{edb().demo().suspensaoSem, "7.00"}})
        d.execute(QStringLiteral("insert into pelix_fis.reinf_2060_processo (id_reinf_2060_processo, id_reinf_2060_atividade,"
                                 " id_reinf_processo_suspensao, valor_contribuicao_suspensa) values (:id, :a, :s, :v)"),
                  {{QStringLiteral("id"), d.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2060_PROCESSO"))},
                   {QStringLiteral("a"), atividade}, {QStringLiteral("s"), suspensao}, {QStringLiteral("v"), dinheiro(valor)}});
    return id;
}

void EventosTest::inserir4040(qint64 natureza, const QDate &dia, const char *liquido, const char *base, const char *ir,
                              const QString &descricao)
{
    db().execute(QStringLiteral("insert into pelix_fis.reinf_4040 (id_reinf_4040, id_reinf_apuracao, codigo_empresa,"
                                " data_fato_gerador, descricao_pagamento, codigo_natureza_rendimento, valor_liquido,"
                                " valor_base_ir, valor_ir, data_encerramento)"
                                " values (:id, :ap, :empresa, :dia, :descr, :nat, :liq, :base, :ir, :enc)"),
                 {{QStringLiteral("id"), db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4040"))},
                  {QStringLiteral("ap"), ap}, {QStringLiteral("empresa"), D::kMatriz}, {QStringLiteral("dia"), dia},
                  {QStringLiteral("descr"), descricao}, {QStringLiteral("nat"), natureza},
                  {QStringLiteral("liq"), dinheiro(liquido)}, {QStringLiteral("base"), dinheiro(base)},
                  {QStringLiteral("ir"), dinheiro(ir)}, {QStringLiteral("enc"), QDate(2024, 1, 31)}});
}

void EventosTest::inserir4080(qint64 fonte, qint64 natureza, const QDate &dia, const char *bruto, const char *base,
                              const char *ir, const QString &observacao)
{
    db().execute(QStringLiteral("insert into pelix_fis.reinf_4080 (id_reinf_4080, id_reinf_apuracao, codigo_empresa,"
                                " data_recebimento, id_entidade_fonte_pagadora, codigo_natureza_rendimento, valor_bruto,"
                                " valor_base_ir, valor_ir, observacao)"
                                " values (:id, :ap, :empresa, :dia, :fonte, :nat, :bruto, :base, :ir, :obs)"),
                 {{QStringLiteral("id"), db().nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4080"))},
                  {QStringLiteral("ap"), ap}, {QStringLiteral("empresa"), D::kMatriz}, {QStringLiteral("dia"), dia},
                  {QStringLiteral("fonte"), fonte}, {QStringLiteral("nat"), natureza},
                  {QStringLiteral("bruto"), dinheiro(bruto)}, {QStringLiteral("base"), dinheiro(base)},
                  {QStringLiteral("ir"), dinheiro(ir)}, {QStringLiteral("obs"), observacao}});
}

qint64 EventosTest::eventoDaLinha(const QString &tabela, qint64 id)
{
    return db().scalar(QStringLiteral("select id_reinf_evento from pelix_fis.%1 where id_%1 = :id").arg(tabela),
                       {{QStringLiteral("id"), id}})
        .toLongLong();
}

std::vector<qint64> EventosTest::eventos(const QString &tipo, qint64 apuracao)
{
    data::Query q(db());
    q.setSql(QStringLiteral("select id_reinf_evento from pelix_fis.reinf_evento"
                            " where id_reinf_apuracao = :ap and tipo_evento = :tipo order by id_reinf_evento"));
    q.setParam(QStringLiteral("ap"), apuracao ? apuracao : ap);
    q.setParam(QStringLiteral("tipo"), tipo);
    q.open();
    std::vector<qint64> ids;
    for (; !q.eof(); q.next())
        ids.push_back(q.field(QStringLiteral("id_reinf_evento")).asInt64());
    return ids;
}

} // namespace reinf::engine::test
