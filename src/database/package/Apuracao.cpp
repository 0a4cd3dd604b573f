// The assessing procedures: R-2010, R-2055, R-4010 and R-4020 rows built from the host's
// purchase invoices, set-based, under the re-assessment rule:
//  - rows carried by a locked event (current, 'P' or 'A') stay, and their documents are not
//    taken again;
//  - every other row of the kind is rebuilt (the kind's 'NE' events are deleted with them);
//  - what the user completed on a rebuilt R-4010/R-4020 row is carried over to the new row of
//    the same invoice and tax type.
#include "database/package/NaturezaRendimento.h"
#include "database/package/PackageSupport.h"
#include "platform/data/Field.h"

namespace reinf::package::detail {

using data::Database;

namespace {

// Rows of `tabela` of A that the rule rebuilds: no event, or an event that is not locked.
// An empty alias names the columns bare (for DELETE on the table itself).
QString reconstruidas(const QString &alias, const QString &tipo)
{
    // Builds the filter in two forms. With alias "R" every column reads "R.ID_REINF_APURACAO";
    // with an empty alias the columns are bare, for a DELETE on the table itself. A row is rebuilt
    // when it has no event, or its event is outside the subquery eventosTravadosDeA returns for
    // this type. The caller must bind :A.
    const QString p = alias.isEmpty() ? QString() : alias + u'.';
    return QStringLiteral("%1ID_REINF_APURACAO = :A AND (%1ID_REINF_EVENTO IS NULL OR %1ID_REINF_EVENTO NOT IN (%2))")
        .arg(p, eventosTravadosDeA(tipo));
}

// Runs after the kind's rows are deleted, so the rows that pointed at these events are already
// gone. It removes only the events of this assessment and type that naoEnviado matches.
void apagarEventosNE(Database &db, qint64 idApuracao, const QString &tipo)
{
    // The DELETE has no alias, so naoEnviado is given the table's own name to qualify its columns.
    executar(db,
             QStringLiteral("DELETE FROM PELIX_FIS.REINF_EVENTO WHERE ID_REINF_APURACAO = :A AND TIPO_EVENTO = :T "
                            "AND ") + naoEnviado(QStringLiteral("REINF_EVENTO")),
             {{"A", idApuracao}, {"T", tipo}});
}

// The table name is pasted into the SQL unbound, so it is only given names of work tables created
// in this file. The COUNT(*) scalar comes back as a QVariant, converted through variantToInt64.
qint64 contar(Database &db, const QString &tabela)
{
    return data::variantToInt64(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tabela)));
}

} // namespace

// The primary key on (CHAVE1, CHAVE2) makes a duplicate pair fail the insert, which is why every
// pair query feeding it groups by both keys. ID_REINF_EVENTO is left null until
// criarEventosPorChave assigns it.
void novoMapaEventos(Database &db)
{
    tabelaTrabalho(db, QStringLiteral("MAPA_EVENTO"),
                   QStringLiteral("CHAVE1 BIGINT NOT NULL, CHAVE2 BIGINT NOT NULL, ID_REINF_EVENTO BIGINT, "
                                  "PRIMARY KEY (CHAVE1, CHAVE2)"));
}

// `pares` must be a SELECT yielding unique columns C1 and C2, and `params` binds its placeholders.
// The steps are: fill the map, count it, give each pair an event id, then insert one event per
// pair. MAPA_EVENTO is left filled so the caller can join its rows to their events.
void criarEventosPorChave(Database &db, qint64 idApuracao, const QString &tipo, const QString &pares,
                          const QVariantMap &params)
{
    novoMapaEventos(db);
    // The pair query is wrapped as derived table P, so any SELECT whose output columns are named
    // C1 and C2 fits.
    executar(db, QStringLiteral("INSERT INTO MAPA_EVENTO (CHAVE1, CHAVE2) SELECT P.C1, P.C2 FROM (%1) P").arg(pares), params);
    const qint64 n = contar(db, QStringLiteral("MAPA_EVENTO"));
    // With no pairs, no sequence value is taken and no event is created. MAPA_EVENTO stays empty,
    // so the caller's joins on it insert nothing.
    if (n == 0)
        return;
    // On PostgreSQL each map row draws its own id from the sequence inside a single UPDATE.
    if (db.dialect().isPostgres()) {
        executar(db, QStringLiteral("UPDATE MAPA_EVENTO SET ID_REINF_EVENTO = nextval('pelix_fis.sq_reinf_evento')"));
    } else {
        // Otherwise chavesNovas is given the sequence, the row count n and the ordering columns.
        // It returns an SQL expression and puts that expression's parameters into p. The subquery
        // evaluates the expression per map row, and the UPDATE joins the result back on both keys.
        QVariantMap p;
        const QString chaves = chavesNovas(db, QStringLiteral("PELIX_FIS.SQ_REINF_EVENTO"), n, QStringLiteral("CHAVE1, CHAVE2"), p);
        executar(db,
                 QStringLiteral("UPDATE MAPA_EVENTO SET ID_REINF_EVENTO = R.ID FROM (SELECT CHAVE1 AS C1, CHAVE2 AS C2, "
                                "%1 AS ID FROM MAPA_EVENTO) R WHERE R.C1 = MAPA_EVENTO.CHAVE1 AND R.C2 = MAPA_EVENTO.CHAVE2")
                     .arg(chaves),
                 p);
    }
    // Each map row becomes one event with SITUACAO_EVENTO 'N' and SITUACAO_RFB 'NE'. These are the
    // events that apagarEventosNE deletes on the next run of the same kind.
    executar(db,
             QStringLiteral("INSERT INTO PELIX_FIS.REINF_EVENTO (ID_REINF_EVENTO, ID_REINF_APURACAO, TIPO_EVENTO, "
                            "SITUACAO_EVENTO, SITUACAO_RFB) SELECT M.ID_REINF_EVENTO, :A, :T, 'N', 'NE' FROM MAPA_EVENTO M"),
             {{"A", idApuracao}, {"T", tipo}});
}

// R-2010: one event per (supplier, invoice company); one row per item.
void apurarServicosTomados(Database &db, qint64 idApuracao)
{
    // The loaded assessment supplies the period (inicio, fim) and the establishments that
    // inEstabelecimentos turns into SQL.
    const Apuracao a = carregarApuracao(db, idApuracao);
    const QVariantMap pa{{"A", idApuracao}};
    // Deletes first, so the locked-item list below sees only rows that a locked event carries.
    executar(db,
             QStringLiteral("DELETE FROM PELIX_FIS.REINF_SERVICOS_TOMADOS WHERE ") +
                 reconstruidas(QString(), QStringLiteral("R2010")),
             pa);
    apagarEventosNE(db, idApuracao, QStringLiteral("R2010"));

    // inEstabelecimentos returns the tail of a condition on N.CODIGO_EMPRESA and adds its own
    // parameters to p. The same `notas` text is reused by both statements that are run with p.
    QVariantMap p{{"INICIO", a.inicio}, {"FIM", a.fim}};
    const QString notas = QStringLiteral("N.CODIGO_EMPRESA") + inEstabelecimentos(a, p) +
                          QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :INICIO AND :FIM");
    // Items kept by a locked event are not taken again. Only an assessment of the same CNPJ root
    // and month can hold an item of M (after the delete above, A's remaining rows are all such).
    // Listing them first keeps the insert below from reading the table it writes, which would
    // make SQLite buffer every selected row.
    tabelaTrabalho(db, QStringLiteral("TRAVADOS_R2010"), QStringLiteral("ITEM BIGINT PRIMARY KEY"));
    {
        // Uses its own parameter map, because inEstabelecimentos writes its parameters into
        // whichever map it is given.
        QVariantMap pt{{"INICIO", a.inicio}, {"FIM", a.fim}};
        executar(db,
                 QStringLiteral("INSERT INTO TRAVADOS_R2010 (ITEM) SELECT DISTINCT ST.SEQUENCIAL_ITEM_ENTRADA "
                                "FROM PELIX_FIS.REINF_APURACAO X "
                                "JOIN PELIX_FIS.REINF_SERVICOS_TOMADOS ST ON ST.ID_REINF_APURACAO = X.ID_REINF_APURACAO "
                                "JOIN PELIX_FIS.REINF_EVENTO E ON E.ID_REINF_EVENTO = ST.ID_REINF_EVENTO "
                                "WHERE X.CODIGO_EMPRESA") +
                     inEstabelecimentos(a, pt) +
                     QStringLiteral(" AND X.DATA_INICIAL BETWEEN :INICIO AND :FIM AND E.TIPO_EVENTO = 'R2010' AND ") + travado(QStringLiteral("E")),
                 pt);
    }
    // One item condition serves both the pair query (inside EXISTS) and the row insert (as the
    // join condition). That way an event is created only for a supplier and company that get at
    // least one row, and every row finds its pair. The conditions are: the item belongs to invoice
    // N, has PREV_POSSUI_CONTRIBUICAO = 1, has a classified service type, and is not locked.
    const QString itens =
        QStringLiteral("IE.SEQUENCIAL_NOTA_ENTRADA = N.SEQUENCIAL_NOTA_ENTRADA AND IE.PREV_POSSUI_CONTRIBUICAO = 1 "
                       "AND IE.CODIGO_TIPO_SERVICO IN (SELECT CS.CODIGO FROM PELIX_FIS.V_REINF_CLASSIFICACAO_SERVICOS CS) "
                       "AND NOT EXISTS (SELECT 1 FROM TRAVADOS_R2010 TV WHERE TV.ITEM = IE.SEQUENCIAL_ITEM_ENTRADA)");
    // The pairs come from the invoices (one probe for an item each), the rows in one pass.
    criarEventosPorChave(db, idApuracao, QStringLiteral("R2010"),
                         QStringLiteral("SELECT N.CODIGO_FORNECEDOR AS C1, N.CODIGO_EMPRESA AS C2 FROM PELIX_MAT.NOTA_ENTRADA N "
                                        "WHERE %1 AND EXISTS (SELECT 1 FROM PELIX_MAT.ITEM_ENTRADA IE WHERE %2) "
                                        "GROUP BY N.CODIGO_FORNECEDOR, N.CODIGO_EMPRESA")
                             .arg(notas, itens),
                         p);
    // :A is added only after the pair query has run, since that query has no :A placeholder.
    p.insert(QStringLiteral("A"), idApuracao);
    // Joining MAPA_EVENTO on (supplier, company) gives each selected item the event of its pair.
    // This produces one REINF_SERVICOS_TOMADOS row per item.
    executar(db,
             QStringLiteral("INSERT INTO PELIX_FIS.REINF_SERVICOS_TOMADOS "
                            "(ID_REINF_APURACAO, ID_REINF_EVENTO, SEQUENCIAL_ITEM_ENTRADA) "
                            "SELECT :A, M.ID_REINF_EVENTO, IE.SEQUENCIAL_ITEM_ENTRADA FROM PELIX_MAT.NOTA_ENTRADA N "
                            "JOIN MAPA_EVENTO M ON M.CHAVE1 = N.CODIGO_FORNECEDOR AND M.CHAVE2 = N.CODIGO_EMPRESA "
                            "JOIN PELIX_MAT.ITEM_ENTRADA IE ON %1 WHERE %2")
                 .arg(itens, notas),
             p);
}

// R-2055: one row and one event per (establishment, producer), one acquisition row per kind of
// acquisition, suspended values from the invoices' item processes.
void apurarProducaoRural(Database &db, qint64 idApuracao)
{
    const Apuracao a = carregarApuracao(db, idApuracao);
    const QVariantMap pa{{"A", idApuracao}};
    // Ids of A's R-2055 rows that the rule rebuilds. The subquery is pasted into three DELETEs
    // below.
    const QString refeitas = QStringLiteral("SELECT R.ID_REINF_2055 FROM PELIX_FIS.REINF_2055 R WHERE ") +
                             reconstruidas(QStringLiteral("R"), QStringLiteral("R2055"));
    // Children go first: processes, then acquisitions, then the rows. Each level finds its victims
    // through its parent rows, so the parents must still exist when it runs.
    executar(db,
             QStringLiteral("DELETE FROM PELIX_FIS.REINF_2055_PROCESSO WHERE ID_REINF_2055_AQUISICAO IN "
                            "(SELECT AQ.ID_REINF_2055_AQUISICAO FROM PELIX_FIS.REINF_2055_AQUISICAO AQ "
                            "WHERE AQ.ID_REINF_2055 IN (") +
                 refeitas + QStringLiteral("))"),
             pa);
    executar(db, QStringLiteral("DELETE FROM PELIX_FIS.REINF_2055_AQUISICAO WHERE ID_REINF_2055 IN (") + refeitas + u')', pa);
    executar(db, QStringLiteral("DELETE FROM PELIX_FIS.REINF_2055 WHERE ID_REINF_2055 IN (") + refeitas + u')', pa);
    apagarEventosNE(db, idApuracao, QStringLiteral("R2055"));

    // Builds a correlated subquery summing IMPOSTO_CREDITADO over invoice N's tax lines whose
    // upper-cased description starts with the prefix. For example, "GILRAT" gives LIKE 'GILRAT%'.
    // It yields 0 when no line matches.
    const auto rural = [](const QString &prefixo) {
        return QStringLiteral("(SELECT COALESCE(SUM(T.IMPOSTO_CREDITADO), 0) FROM PELIX_MAT.TRIBUTACAO_ENTRADA T "
                              "JOIN PELIX_FIS.TIPO_IMPOSTO TI ON TI.CODIGO_TIPO_IMPOSTO = T.CODIGO_TIPO_IMPOSTO "
                              "WHERE T.SEQUENCIAL_NOTA_ENTRADA = N.SEQUENCIAL_NOTA_ENTRADA "
                              "AND UPPER(TI.DESCRICAO) LIKE '%1%')")
            .arg(prefixo);
    };
    // One row per qualifying invoice. The rows are grouped into producers and acquisitions below.
    tabelaTrabalho(db, QStringLiteral("TRAB_R2055"),
                   QStringLiteral("SEQUENCIAL_NOTA_ENTRADA BIGINT, CODIGO_EMPRESA BIGINT, NUMERO_INSCRICAO VARCHAR(18), "
                                  "TIPO_INSCRICAO INTEGER, IND_AQUISICAO INTEGER, INDOPCCP VARCHAR(1), "
                                  "VALOR_TOTAL NUMERIC(15,2), V_CP NUMERIC(15,2), V_GILRAT NUMERIC(15,2), "
                                  "V_SENAR NUMERIC(15,2)"));
    QVariantMap p{{"A", idApuracao}, {"INICIO", a.inicio}, {"FIM", a.fim}};
    // In the insert that follows, TIPO_INSCRICAO comes from the digits of CPF_CNPJ: 14 digits give
    // 1, 11 digits give 2. Any other length falls back to the entity type, where 'F' gives 2 and
    // anything else 1. Invoices are skipped for a pair that already has an R-2055 row of A, which
    // after the delete means a locked one.
    const QString estab = inEstabelecimentos(a, p);
    // Pairs (establishment, producer) that a locked row of A carries keep their documents.
    executar(db,
             QStringLiteral("INSERT INTO TRAB_R2055 (SEQUENCIAL_NOTA_ENTRADA, CODIGO_EMPRESA, NUMERO_INSCRICAO, "
                            "TIPO_INSCRICAO, IND_AQUISICAO, INDOPCCP, VALOR_TOTAL, V_CP, V_GILRAT, V_SENAR) "
                            "SELECT N.SEQUENCIAL_NOTA_ENTRADA, N.CODIGO_EMPRESA, ENT.CPF_CNPJ, "
                            "CASE LENGTH(SO_NUMERO(ENT.CPF_CNPJ)) WHEN 14 THEN 1 WHEN 11 THEN 2 ELSE "
                            "CASE WHEN ENT.TIPO_ENTIDADE = 'F' THEN 2 ELSE 1 END END, COALESCE(F.IND_AQUISICAO_RURAL, 1), "
                            "COALESCE(F.OPCAO_CP_FOLHA, 'N'), N.VALOR_TOTAL, ") +
                 rural(QStringLiteral("FUNRURAL")) + QStringLiteral(", ") + rural(QStringLiteral("GILRAT")) +
                 QStringLiteral(", ") + rural(QStringLiteral("SENAR")) +
                 QStringLiteral(" FROM PELIX_MAT.NOTA_ENTRADA N "
                                "JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = N.CODIGO_FORNECEDOR "
                                "JOIN PELIX_VEN.ENTIDADE ENT ON ENT.ID_ENTIDADE = F.ID_ENTIDADE "
                                "WHERE N.CODIGO_EMPRESA") +
                 estab +
                 QStringLiteral(" AND N.DATA_EMISSAO BETWEEN :INICIO AND :FIM AND ENT.CPF_CNPJ IS NOT NULL "
                                "AND (F.PRODUTOR_RURAL = 'S' OR EXISTS (SELECT 1 FROM PELIX_PEC.PECUARISTA PC "
                                "WHERE PC.ID_ENTIDADE = F.ID_ENTIDADE)) "
                                "AND EXISTS (SELECT 1 FROM PELIX_MAT.TRIBUTACAO_ENTRADA T "
                                "JOIN PELIX_FIS.TIPO_IMPOSTO TI ON TI.CODIGO_TIPO_IMPOSTO = T.CODIGO_TIPO_IMPOSTO "
                                "WHERE T.SEQUENCIAL_NOTA_ENTRADA = N.SEQUENCIAL_NOTA_ENTRADA "
                                "AND (UPPER(TI.DESCRICAO) LIKE 'FUNRURAL%' OR UPPER(TI.DESCRICAO) LIKE 'GILRAT%' "
                                "OR UPPER(TI.DESCRICAO) LIKE 'SENAR%')) "
                                "AND NOT EXISTS (SELECT 1 FROM PELIX_FIS.REINF_2055 R WHERE R.ID_REINF_APURACAO = :A "
                                "AND R.CODIGO_EMPRESA = N.CODIGO_EMPRESA AND R.NUMERO_INSCRICAO = ENT.CPF_CNPJ)"),
             p);

    // Creates one row and one event for each (establishment, producer), one at a time, unlike the
    // set-based R-2010. MAX(TIPO_INSCRICAO) settles a pair whose invoices disagree: 1 and 2 give
    // 2.
    for (const QVariantList &r :
         linhas(db, QStringLiteral("SELECT CODIGO_EMPRESA, NUMERO_INSCRICAO, MAX(TIPO_INSCRICAO) FROM TRAB_R2055 "
                                   "GROUP BY CODIGO_EMPRESA, NUMERO_INSCRICAO ORDER BY CODIGO_EMPRESA, NUMERO_INSCRICAO"))) {
        // Each row draws its own id and gets its own event from novoEvento.
        const qint64 id = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2055"));
        const qint64 evento = novoEvento(db, idApuracao, QStringLiteral("R2055"));
        db.execute(QStringLiteral("INSERT INTO PELIX_FIS.REINF_2055 (ID_REINF_2055, ID_REINF_APURACAO, ID_REINF_EVENTO, "
                                  "CODIGO_EMPRESA, TIPO_INSCRICAO, NUMERO_INSCRICAO) VALUES (:ID, :A, :E, :C, :T, :N)"),
                   {{"ID", id}, {"A", idApuracao}, {"E", evento}, {"C", r.value(0)}, {"T", r.value(2)}, {"N", r.value(1)}});
    }

    // The join matches work rows only to the rows just inserted. Pairs already holding a row of A
    // were kept out of TRAB_R2055.
    const QString juncao = QStringLiteral("JOIN PELIX_FIS.REINF_2055 R ON R.ID_REINF_APURACAO = :A "
                                          "AND R.CODIGO_EMPRESA = T.CODIGO_EMPRESA AND R.NUMERO_INSCRICAO = T.NUMERO_INSCRICAO ");
    // Groups by row and kind of acquisition, with sums rounded to two places. MAX(INDOPCCP) picks
    // a single option when invoices differ, so 'S' wins over 'N'.
    for (const QVariantList &r :
         linhas(db,
                QStringLiteral("SELECT R.ID_REINF_2055, T.IND_AQUISICAO, MAX(T.INDOPCCP), ROUND(SUM(T.VALOR_TOTAL), 2), "
                               "ROUND(SUM(T.V_CP), 2), ROUND(SUM(T.V_GILRAT), 2), ROUND(SUM(T.V_SENAR), 2) "
                               "FROM TRAB_R2055 T ") +
                    juncao + QStringLiteral("GROUP BY R.ID_REINF_2055, T.IND_AQUISICAO ORDER BY R.ID_REINF_2055, T.IND_AQUISICAO"),
                pa)) {
        // Each acquisition draws its own id. The rounded sums go through Field's money conversion
        // and are passed as decimal strings.
        db.execute(QStringLiteral("INSERT INTO PELIX_FIS.REINF_2055_AQUISICAO (ID_REINF_2055_AQUISICAO, ID_REINF_2055, "
                                  "IND_AQUISICAO, INDOPCCP, VALOR_RECEITA_BRUTA, VALOR_CONTRIBUICAO, "
                                  "VALOR_CONTRIBUICAO_GILRAT, VALOR_CONTRIBUICAO_SENAR) "
                                  "VALUES (:ID, :R, :I, :O, :V, :CP, :G, :S)"),
                   {{"ID", db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2055_AQUISICAO"))},
                    {"R", r.value(0)},
                    {"I", r.value(1)},
                    {"O", r.value(2)},
                    {"V", data::Field({}, r.value(3)).asMoney().toDecimalString()},
                    {"CP", data::Field({}, r.value(4)).asMoney().toDecimalString()},
                    {"G", data::Field({}, r.value(5)).asMoney().toDecimalString()},
                    {"S", data::Field({}, r.value(6)).asMoney().toDecimalString()}});
    }
    // The item processes only say how much was not withheld; it is the producer's contribution.
    executar(db,
             QStringLiteral("INSERT INTO PELIX_FIS.REINF_2055_PROCESSO (ID_REINF_2055_AQUISICAO, ID_REINF_PROCESSO_SUSPENSAO, "
                            "VALOR_CONTRIB_SUSPENSA, VALOR_CONTRIB_SUSPENSA_GILRAT, VALOR_CONTRIB_SUSPENSA_SENAR) "
                            "SELECT AQ.ID_REINF_2055_AQUISICAO, IEP.ID_REINF_PROCESSO_SUSPENSAO, ROUND(SUM(IEP.VALOR), 2), 0, 0 "
                            "FROM TRAB_R2055 T ") +
                 juncao +
                 QStringLiteral("JOIN PELIX_FIS.REINF_2055_AQUISICAO AQ ON AQ.ID_REINF_2055 = R.ID_REINF_2055 "
                                "AND AQ.IND_AQUISICAO = T.IND_AQUISICAO "
                                "JOIN PELIX_MAT.ITEM_ENTRADA IE ON IE.SEQUENCIAL_NOTA_ENTRADA = T.SEQUENCIAL_NOTA_ENTRADA "
                                "JOIN PELIX_MAT.ITEM_ENTRADA_PROCESSO IEP ON IEP.SEQUENCIAL_ITEM_ENTRADA = IE.SEQUENCIAL_ITEM_ENTRADA "
                                "GROUP BY AQ.ID_REINF_2055_AQUISICAO, IEP.ID_REINF_PROCESSO_SUSPENSAO"),
             pa);
}

namespace {

// R-4010 (individuals) and R-4020 (legal entities): one row per (invoice, withholding tax type),
// one event per (supplier, establishment): the layout names one establishment per event.
void apurarCredito(Database &db, qint64 idApuracao, bool pessoaFisica)
{
    // Both kinds share one body. Only the target table, the event type, the entity type ('F' or
    // 'J') and the value columns differ.
    const Apuracao a = carregarApuracao(db, idApuracao);
    const QString tabela = pessoaFisica ? QStringLiteral("PELIX_FIS.REINF_4010") : QStringLiteral("PELIX_FIS.REINF_4020");
    const QString tipo = pessoaFisica ? QStringLiteral("R4010") : QStringLiteral("R4020");
    const QVariantMap pa{{"A", idApuracao}};

    // Keeps what the user completed on rows about to be rebuilt: nature, closing date and note,
    // one entry per (invoice, tax type). MAX collapses several rows of a pair into one.
    tabelaTrabalho(db, QStringLiteral("SALVO_R40"),
                   QStringLiteral("NOTA BIGINT, TIPO BIGINT, NATUREZA BIGINT, DATA_ENCERRAMENTO DATE, OBSERVACAO VARCHAR(200)"));
    // Must run before the DELETE below, because it reads the rows that the DELETE removes.
    executar(db,
             QStringLiteral("INSERT INTO SALVO_R40 (NOTA, TIPO, NATUREZA, DATA_ENCERRAMENTO, OBSERVACAO) "
                            "SELECT R.SEQUENCIAL_NOTA_ENTRADA, R.CODIGO_TIPO_IMPOSTO, MAX(R.CODIGO_NATUREZA_RENDIMENTO), "
                            "MAX(R.DATA_ENCERRAMENTO), MAX(R.OBSERVACAO) FROM %1 R WHERE %2 "
                            "GROUP BY R.SEQUENCIAL_NOTA_ENTRADA, R.CODIGO_TIPO_IMPOSTO")
                 .arg(tabela, reconstruidas(QStringLiteral("R"), tipo)),
             pa);
    executar(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(tabela, reconstruidas(QString(), tipo)), pa);
    apagarEventosNE(db, idApuracao, tipo);

    // One row per (invoice, withholding tax type) to be written. Events and final rows are both
    // derived from it.
    tabelaTrabalho(db, QStringLiteral("TRAB_R40"),
                   QStringLiteral("NOTA BIGINT, TIPO BIGINT, EMPRESA BIGINT, FORNECEDOR BIGINT, DATA DATE, "
                                  "VALOR_BRUTO NUMERIC(15,2), NATUREZA BIGINT, DATA_ENCERRAMENTO DATE, OBSERVACAO VARCHAR(200)"));
    // TE selects the entity type: 'F' for individuals (R-4010), 'J' for legal entities (R-4020).
    QVariantMap p{{"INICIO", a.inicio}, {"FIM", a.fim}, {"TE", pessoaFisica ? QStringLiteral("F") : QStringLiteral("J")}};
    const QString estab = inEstabelecimentos(a, p);
    // Keeps tax lines whose type has RETENCAO_FONTE = 1 on invoices entered (DATA_ENTRADA) within
    // the period. A saved nature wins over the supplier's default through COALESCE. A pair of
    // invoice and tax type already carried by a locked event of this kind is skipped.
    executar(db,
             QStringLiteral("INSERT INTO TRAB_R40 (NOTA, TIPO, EMPRESA, FORNECEDOR, DATA, VALOR_BRUTO, NATUREZA, "
                            "DATA_ENCERRAMENTO, OBSERVACAO) "
                            "SELECT N.SEQUENCIAL_NOTA_ENTRADA, T.CODIGO_TIPO_IMPOSTO, N.CODIGO_EMPRESA, N.CODIGO_FORNECEDOR, "
                            "N.DATA_ENTRADA, N.VALOR_TOTAL, COALESCE(S.NATUREZA, F.CODIGO_NATUREZA_RENDIMENTO), "
                            "S.DATA_ENCERRAMENTO, S.OBSERVACAO "
                            "FROM PELIX_MAT.NOTA_ENTRADA N "
                            "JOIN PELIX_MAT.FORNECEDOR F ON F.CODIGO_FORNECEDOR = N.CODIGO_FORNECEDOR "
                            "JOIN PELIX_VEN.ENTIDADE ENT ON ENT.ID_ENTIDADE = F.ID_ENTIDADE "
                            "JOIN PELIX_MAT.TRIBUTACAO_ENTRADA T ON T.SEQUENCIAL_NOTA_ENTRADA = N.SEQUENCIAL_NOTA_ENTRADA "
                            "JOIN PELIX_FIS.TIPO_IMPOSTO TI ON TI.CODIGO_TIPO_IMPOSTO = T.CODIGO_TIPO_IMPOSTO "
                            "LEFT JOIN SALVO_R40 S ON S.NOTA = N.SEQUENCIAL_NOTA_ENTRADA AND S.TIPO = T.CODIGO_TIPO_IMPOSTO "
                            "WHERE N.CODIGO_EMPRESA") +
                 estab +
                 QStringLiteral(" AND N.DATA_ENTRADA BETWEEN :INICIO AND :FIM AND ENT.TIPO_ENTIDADE = :TE "
                                "AND TI.RETENCAO_FONTE = 1 "
                                "AND NOT EXISTS (SELECT 1 FROM %1 R JOIN PELIX_FIS.REINF_EVENTO E "
                                "ON E.ID_REINF_EVENTO = R.ID_REINF_EVENTO "
                                "WHERE R.SEQUENCIAL_NOTA_ENTRADA = N.SEQUENCIAL_NOTA_ENTRADA "
                                "AND R.CODIGO_TIPO_IMPOSTO = T.CODIGO_TIPO_IMPOSTO AND E.TIPO_EVENTO = '%2' AND ")
                     .arg(tabela, tipo) +
                 travado(QStringLiteral("E")) + u')',
             p);

    // With nothing to write, it returns before any event is created or sequence value taken.
    const qint64 n = contar(db, QStringLiteral("TRAB_R40"));
    if (n == 0)
        return;
    // The distinct non-null natures, ascending, are what the rule writers below receive.
    std::vector<qint64> naturezas;
    for (const QVariantList &r :
         linhas(db, QStringLiteral("SELECT DISTINCT NATUREZA FROM TRAB_R40 WHERE NATUREZA IS NOT NULL ORDER BY NATUREZA")))
        naturezas.push_back(data::variantToInt64(r.value(0)));

    // Creates one event per (supplier, establishment) and leaves MAPA_EVENTO for the join in
    // `comum`. The pair query has no parameters.
    criarEventosPorChave(db, idApuracao, tipo,
                         QStringLiteral("SELECT FORNECEDOR AS C1, EMPRESA AS C2 FROM TRAB_R40 GROUP BY FORNECEDOR, EMPRESA"));

    QVariantMap pi{{"A", idApuracao}};
    // The sequence name comes from the table name. "PELIX_FIS." is 10 characters, so
    // "PELIX_FIS.REINF_4010" becomes "PELIX_FIS.SQ_REINF_4010". The n keys are ordered by note and
    // tax type.
    const QString chaves = chavesNovas(db, tabela.left(10) + QStringLiteral("SQ_") + tabela.mid(10), n,
                                       QStringLiteral("W.NOTA, W.TIPO"), pi);
    // %1 takes the key expression and %2 the kind's value expressions. The row's event comes from
    // the map by (supplier, establishment).
    const QString comum = QStringLiteral("SELECT %1, :A, M.ID_REINF_EVENTO, W.EMPRESA, W.TIPO, W.NOTA, W.DATA, W.FORNECEDOR, "
                                         "W.NATUREZA, W.VALOR_BRUTO, %2, W.DATA_ENCERRAMENTO, W.OBSERVACAO "
                                         "FROM TRAB_R40 W JOIN MAPA_EVENTO M ON M.CHAVE1 = W.FORNECEDOR AND M.CHAVE2 = W.EMPRESA ");
    // %1 is filled with the value columns of the target table. Their order must match the
    // expressions passed to `comum`.
    const QString colunas = QStringLiteral("ID_REINF_APURACAO, ID_REINF_EVENTO, CODIGO_EMPRESA, CODIGO_TIPO_IMPOSTO, "
                                           "SEQUENCIAL_NOTA_ENTRADA, DATA, CODIGO_FORNECEDOR, CODIGO_NATUREZA_RENDIMENTO, "
                                           "VALOR_BRUTO, %1, DATA_ENCERRAMENTO, OBSERVACAO");
    if (pessoaFisica) {
        // The value subqueries below read REGRA_R4010 by NATUREZA, TIPO and ORDEM, after
        // escreverRegraR4010 runs for these natures.
        escreverRegraR4010(db, naturezas);
        // For the row's nature, takes the column from the invoice's tax line whose type comes
        // first by ORDEM in REGRA_R4010. It yields 0 when no line matches.
        const auto linha = [](const QString &coluna) {
            return QStringLiteral("COALESCE((SELECT L.%1 FROM PELIX_MAT.TRIBUTACAO_ENTRADA L "
                                  "JOIN REGRA_R4010 G ON G.TIPO = L.CODIGO_TIPO_IMPOSTO "
                                  "WHERE G.NATUREZA = W.NATUREZA AND L.SEQUENCIAL_NOTA_ENTRADA = W.NOTA "
                                  "ORDER BY G.ORDEM LIMIT 1), 0)")
                .arg(coluna);
        };
        executar(db,
                 QStringLiteral("INSERT INTO PELIX_FIS.REINF_4010 (ID_REINF_4010, %1) ")
                         .arg(colunas.arg(QStringLiteral("RENDIMENTO_TRIBUTAVEL, VALOR_IR"))) +
                     comum.arg(chaves, linha(QStringLiteral("BASE_CALCULO")) + QStringLiteral(", ") +
                                           linha(QStringLiteral("IMPOSTO_CREDITADO"))),
                 pi);
        return;
    }
    // The value expressions below read REGRA_R4020's flags for the row's nature and tax type,
    // after escreverRegraR4020 runs for these natures.
    escreverRegraR4020(db, naturezas);
    QStringList valores;
    // Builds ten expressions, a base and a value per flag, in the order IR, aggregate, CSLL,
    // COFINS, PIS/PASEP to match the column list. For example, G.F_CSLL = 1 copies the line's base
    // and credited tax into BASE_CSLL and VALOR_CSLL; otherwise both are 0.
    for (const char *f : {"F_IR", "F_AGREG", "F_CSLL", "F_COFINS", "F_PIS"}) {
        valores << QStringLiteral("CASE WHEN G.%1 = 1 THEN COALESCE(L.BASE_CALCULO, 0) ELSE 0 END").arg(QLatin1String(f))
                << QStringLiteral("CASE WHEN G.%1 = 1 THEN COALESCE(L.IMPOSTO_CREDITADO, 0) ELSE 0 END").arg(QLatin1String(f));
    }
    // Both joins are LEFT joins, so a row without a rule or tax line is still written. A null flag
    // is not = 1, so every value comes out 0.
    executar(db,
             QStringLiteral("INSERT INTO PELIX_FIS.REINF_4020 (ID_REINF_4020, %1) ")
                     .arg(colunas.arg(QStringLiteral("BASE_IR, VALOR_IR, BASE_AGREGADO, VALOR_AGREGADO, BASE_CSLL, "
                                                     "VALOR_CSLL, BASE_COFINS, VALOR_COFINS, BASE_PIS_PASEP, VALOR_PIS_PASEP"))) +
                 comum.arg(chaves, valores.join(QStringLiteral(", "))) +
                 QStringLiteral("LEFT JOIN REGRA_R4020 G ON G.NATUREZA = W.NATUREZA AND G.TIPO = W.TIPO "
                                "LEFT JOIN PELIX_MAT.TRIBUTACAO_ENTRADA L ON L.SEQUENCIAL_NOTA_ENTRADA = W.NOTA "
                                "AND L.CODIGO_TIPO_IMPOSTO = W.TIPO"),
             pi);
}

} // namespace

// R-4010 entry point: individuals, table REINF_4010.
void apurarCreditoPessoaFisica(Database &db, qint64 idApuracao)
{
    apurarCredito(db, idApuracao, true);
}

// R-4020 entry point: legal entities, table REINF_4020.
void apurarCreditoPessoaJuridica(Database &db, qint64 idApuracao)
{
    apurarCredito(db, idApuracao, false);
}

} // namespace reinf::package::detail
