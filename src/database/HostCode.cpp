// The host's session, permission and error packages as C++ on the caller's connection.
#include "database/HostCode.h"

#include "database/ErrorTranslation.h"
#include "database/HostFunctions.h"
#include "platform/core/Error.h"
#include "platform/data/StoredProc.h"

namespace reinf::database {

namespace {

using data::ProcParams;

// A parameter by one of its likely names, else the first one given.
QVariant param(const ProcParams &p, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (p.contains(QString::fromLatin1(n)))
            return p.value(QString::fromLatin1(n));
    }
    const QStringList all = p.names();
    return all.isEmpty() ? QVariant() : p.value(all.front());
}

const QString kEmpresaSetting = QStringLiteral("pelix.empresa");

void ensureSqliteSessionTable(data::Database &db)
{
    // TEMP: private to the connection and gone when it closes, like a package variable.
    db.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS PKG_PELIX_SESSAO "
                              "(NOME VARCHAR(30) PRIMARY KEY, VALOR VARCHAR(100))"));
}

} // namespace

void setEmpresa(data::Database &db, const QVariant &empresa)
{
    const QString value = empresa.isNull() ? QString() : QString::number(empresa.toLongLong());
    if (db.dialect().isPostgres()) {
        // Session-wide (is_local false); an empty text reads back as null.
        db.scalar(QStringLiteral("SELECT set_config(:N, :V, false)"), {{"N", kEmpresaSetting}, {"V", value}});
        return;
    }
    ensureSqliteSessionTable(db);
    db.execute(QStringLiteral("DELETE FROM temp.PKG_PELIX_SESSAO WHERE NOME = 'EMPRESA'"));
    if (!value.isEmpty()) {
        db.execute(QStringLiteral("INSERT INTO temp.PKG_PELIX_SESSAO (NOME, VALOR) VALUES ('EMPRESA', :V)"),
                   {{"V", value}});
    }
}

QVariant getEmpresa(data::Database &db)
{
    QVariant v;
    if (db.dialect().isPostgres()) {
        v = db.scalar(QStringLiteral("SELECT current_setting(:N, true)"), {{"N", kEmpresaSetting}});
    } else {
        // Reading must not create anything: a missing table just means "not set yet".
        const bool exists = db.scalar(QStringLiteral("SELECT count(*) FROM temp.sqlite_master "
                                                     "WHERE name = 'PKG_PELIX_SESSAO'"))
                                .toLongLong() > 0;
        if (exists)
            v = db.scalar(QStringLiteral("SELECT VALOR FROM temp.PKG_PELIX_SESSAO WHERE NOME = 'EMPRESA'"));
    }
    const QString text = v.toString().trimmed();
    if (text.isEmpty())
        return QVariant(QMetaType::fromType<qlonglong>());
    return text.toLongLong();
}

QVariant getPermissao(data::Database &db, const QString &column)
{
    static const QStringList allowed = {"NO_INSERT", "NO_UPDATE", "NO_DELETE"};
    const QString col = column.toUpper();
    if (!allowed.contains(col))
        throw Error(QStringLiteral("Permissão desconhecida: %1.").arg(column));
    const QVariant v = db.scalar(QStringLiteral("SELECT %1 FROM PELIX.PERMISSAO_SESSAO WHERE USUARIO = :U").arg(col),
                                 {{"U", db.currentUser()}});
    if (v.isNull())
        return QVariant(QMetaType::fromType<qlonglong>());
    return v.toLongLong();
}

void setPermissoes(data::Database &db, const QString &user, bool noInsert, bool noUpdate, bool noDelete)
{
    db.execute(QStringLiteral("DELETE FROM PELIX.PERMISSAO_SESSAO WHERE USUARIO = :U"), {{"U", user}});
    db.execute(QStringLiteral("INSERT INTO PELIX.PERMISSAO_SESSAO (USUARIO, NO_INSERT, NO_UPDATE, NO_DELETE) "
                              "VALUES (:U, :I, :A, :D)"),
               {{"U", user}, {"I", noInsert ? 1 : 0}, {"A", noUpdate ? 1 : 0}, {"D", noDelete ? 1 : 0}});
}

void registerHostCode()
{
    using data::ProcedureRegistry;
    registerSqliteHostFunctions();

    ProcedureRegistry::registerProcedure("PELIX.PKG_PELIX.SET_EMPRESA", [](data::Database &db, const ProcParams &p) {
        setEmpresa(db, param(p, {"EMPRESA", "P_EMPRESA", "CODIGO_EMPRESA"}));
    });
    ProcedureRegistry::registerFunction("PELIX.PKG_PELIX.GET_EMPRESA",
                                        [](data::Database &db, const ProcParams &) { return getEmpresa(db); });
    for (const char *name : {"NO_INSERT", "NO_UPDATE", "NO_DELETE"}) {
        const QString column = QString::fromLatin1(name);
        ProcedureRegistry::registerFunction("PELIX.PKG_PELIX.GET_" + column,
                                            [column](data::Database &db, const ProcParams &) {
                                                return getPermissao(db, column);
                                            });
    }
    // The host sets Oracle's date and number formats here. Our statements bind dates and numbers
    // as values and never parse them from session-formatted text, so there is nothing to set.
    ProcedureRegistry::registerProcedure("PELIX.SET_NLS_PARAMETERS", [](data::Database &, const ProcParams &) {});

    ProcedureRegistry::registerFunction("PELIX.PKG_ERRO.MENSAGEM_ERRO", [](data::Database &, const ProcParams &p) {
        const QVariant text = param(p, {"1", "MENSAGEM", "P_MENSAGEM", "ERRO"});
        if (text.isNull())
            return QVariant(QMetaType::fromType<QString>());
        return QVariant(mensagemErro(text.toString()));
    });

    // Online accounting is not part of the stand-in host: there are never pending
    // inconsistencies to record, and the caller empties the table itself after the reset.
    ProcedureRegistry::registerProcedure("PELIX_FIS.PKG_INCONSISTENCIA_CONTABIL.GRAVA_INCONSISTENCIA",
                                         [](data::Database &, const ProcParams &) {});
    ProcedureRegistry::registerProcedure("PELIX_FIS.PKG_INCONSISTENCIA_CONTABIL.ZERA_INCONSISTENCIA",
                                         [](data::Database &, const ProcParams &) {});
}

} // namespace reinf::database
