// The demo company group, its partners, purchase invoices and processes.
#include "database/DemoSeed.h"
#include "platform/data/Transacao.h"

#include "database/HostCode.h"
#include "database/Inscricao.h"
#include "database/ReferenceData.h"
#include "database/Schema.h"
#include "platform/core/Error.h"
#include "platform/core/Money.h"
#include "platform/data/Query.h"

#include <QRegularExpression>

namespace reinf::database {

namespace {

// Runs `fn` in the caller's transaction, or in one of its own (rolled back on error) when none is open.
template <typename Fn>
void inOwnTransaction(data::Database &db, Fn &&fn)
{
    // The commit is reached only when fn returns. An exception thrown by fn skips it and
    // propagates to the caller.
    data::Transacao t(db);
    fn();
    t.commit();
}

using Rows = std::vector<QVariantList>;

void put(data::Database &db, const char *table, const QStringList &columns, const Rows &rows)
{
    // The table name, schema included, must be declared in the catalog. The columns list names the
    // values of each row, in order.
    insertRows(db, *catalog().find(QString::fromLatin1(table)), columns, rows);
}

// Money from cents, as the decimal text the insert binds.
QString m(qint64 cents) { return Money::fromCents(cents).toDecimalString(); }

// A suspension process attached to one item: the suspension id, the withholding it suspends, and
// the suspended amount in cents.
struct ItemProcess {
    qint64 suspensao;
    const char *tipo; // 'P' principal, 'A' additional
    qint64 cents;
};

// One purchase-invoice item, filled positionally in seedMonth. The fields run as material, value,
// service type, base, rate, withholding, 25-year base, 25-year rate, additional withholding,
// processes. Zero amounts and null rates are stored as NULL.
struct Item {
    qint64 material;
    qint64 cents;
    qint64 tipoServico = 0;   // Tabela 06 code; 0 = not a service with withholding
    qint64 baseCents = 0;
    const char *aliquota = nullptr;
    qint64 retencaoCents = 0;
    qint64 base25Cents = 0;
    const char *aliquota25 = nullptr;
    qint64 adicionalCents = 0;
    std::vector<ItemProcess> processos = {};
};

// One tax row of an invoice. The rate stays text so it is bound exactly, for example "1.5" on a
// base of 2 000 000 cents gives 30 000.
struct Tax {
    qint64 tipo;
    qint64 baseCents;
    const char *aliquota;
    qint64 cents;
};

// One invoice, filled positionally: company, supplier, kind, day of the month, category, items and
// optional taxes.
struct Nota {
    qint64 empresa;
    qint64 fornecedor;
    const char *especie;
    int dia;
    qint64 categoria;
    std::vector<Item> itens;
    std::vector<Tax> impostos = {};
};

// These values are stored as CODIGO_TIPO_IMPOSTO in the invoice tax rows.
enum TipoImposto : qint64 { Irrf = 1, Csll = 2, Cofins = 3, PisPasep = 4, Agregado = 5, Funrural = 6, Gilrat = 7, Senar = 8 };
// These must match the rows seedPartners writes to CATEGORIA_NOTA_ENTRADA.
enum Categoria : qint64 { Servicos = 1, Mercadorias = 2, ProducaoRural = 3 };
// These must match the rows seedPartners writes to MATERIAL.
enum Material : qint64 { Limpeza = 1, Escritorio = 2, Vigilancia = 3, Soja = 4, Bovinos = 5, Consultoria = 6, Aluguel = 7, Manutencao = 8 };

// Writes invoices with their items, processes and taxes, numbering invoices and items from
// counters of its own. One Seeder must serve all months, so the ids stay unique across them.
class Seeder {
public:
    explicit Seeder(data::Database &db) : m_db(db) {}

    void nota(const QDate &month, const Nota &n)
    {
        // The invoice number is 1000 + seq, so the first invoice is number 1001, the second 1002.
        const qint64 seq = ++m_nota;
        qint64 total = 0;
        for (const Item &i : n.itens)
            total += i.cents;
        // The month is expected on its first day, so dia 5 lands on the 5th. The date is used both
        // as the issue date and the entry date.
        const QDate date = month.addDays(n.dia - 1);
        put(m_db, "PELIX_MAT.NOTA_ENTRADA",
            {"SEQUENCIAL_NOTA_ENTRADA", "CODIGO_EMPRESA", "CODIGO_FORNECEDOR", "ESPECIE", "SERIE",
             "NOTA_ENTRADA", "DATA_EMISSAO", "DATA_ENTRADA", "VALOR_TOTAL", "SEQUENCIAL_CATEGORIA_ENTRADA"},
            {{seq, n.empresa, n.fornecedor, n.especie, "1", 1000 + seq, date, date, m(total), n.categoria}});
        for (const Item &i : n.itens) {
            const qint64 item = ++m_item;
            // An item counts as a service with withholding exactly when it carries a service type.
            // Only such items get the flag set and a zero subcontractor withholding; the others
            // get NULL there.
            const bool prev = i.tipoServico != 0;
            // A zero amount becomes NULL rather than 0.00, so items without a withholding leave
            // these columns empty.
            const auto money = [](qint64 c) { return c ? QVariant(m(c)) : QVariant(); };
            put(m_db, "PELIX_MAT.ITEM_ENTRADA",
                {"SEQUENCIAL_ITEM_ENTRADA", "SEQUENCIAL_NOTA_ENTRADA", "CODIGO_MATERIAL", "VALOR_TOTAL",
                 "CODIGO_TIPO_SERVICO", "PREV_POSSUI_CONTRIBUICAO", "PREV_BASE_CALCULO", "PREV_ALIQUOTA",
                 "PREV_RETENCAO_PRINCIPAL", "PREV_RETENCAO_SUBCONTRATADO", "PREV_RETENCAO_ADICIONAL",
                 "PREV_BASE_25_ANOS", "PREV_ALIQUOTA_25_ANOS"},
                {{item, seq, i.material, m(i.cents), prev ? QVariant(i.tipoServico) : QVariant(),
                  prev ? 1 : 0, money(i.baseCents), i.aliquota ? QVariant(i.aliquota) : QVariant(),
                  money(i.retencaoCents), prev ? QVariant(m(0)) : QVariant(), money(i.adicionalCents),
                  money(i.base25Cents), i.aliquota25 ? QVariant(i.aliquota25) : QVariant()}});
            // Processes reference the item id just drawn, so they are written after their item.
            for (const ItemProcess &p : i.processos) {
                put(m_db, "PELIX_MAT.ITEM_ENTRADA_PROCESSO",
                    {"SEQUENCIAL_ITEM_ENTRADA", "ID_REINF_PROCESSO_SUSPENSAO", "TIPO", "VALOR"},
                    {{item, p.suspensao, p.tipo, m(p.cents)}});
            }
        }
        // Taxes belong to the invoice, not to an item, and reuse the invoice's seq.
        for (const Tax &t : n.impostos) {
            put(m_db, "PELIX_MAT.TRIBUTACAO_ENTRADA",
                {"SEQUENCIAL_NOTA_ENTRADA", "CODIGO_TIPO_IMPOSTO", "BASE_CALCULO", "ALIQUOTA", "IMPOSTO_CREDITADO"},
                {{seq, t.tipo, m(t.baseCents), t.aliquota, m(t.cents)}});
        }
    }

private:
    data::Database &m_db;
    qint64 m_nota = 0;
    qint64 m_item = 0;
};

// Builds the full number from the base digits with makeCnpj and stores it punctuated, as the
// company and partner rows keep it.
QString cnpj(const char *base12) { return punctuateCnpj(makeCnpj(QString::fromLatin1(base12))); }
QString cpf(const char *base9) { return punctuateCpf(makeCpf(QString::fromLatin1(base9))); }

void seedCompanies(data::Database &db, const DemoOptions &o)
{
    put(db, "PELIX_FIN.CIDADE", {"ID_CIDADE", "NOME", "UF", "CODIGO_MUNICIPIO_IBGE"},
        {{1, "São Paulo", "SP", 3550308}, {2, "Campinas", "SP", 3509502}, {3, "Ribeirão Preto", "SP", 3543402},
         {4, "Curitiba", "PR", 4106902}});
    // The five companies form two groups: the head office with its branch and its affiliate, and
    // the unrelated company with its own branch.
    put(db, "PELIX_FIS.EMPRESA", {"CODIGO_EMPRESA", "RAZAO_SOCIAL", "CGC", "UF", "ID_CIDADE"},
        {{DemoInfo::kMatriz, "EMPRESA TESTE LTDA", cnpj("123456780001"), "SP", 1},
         {DemoInfo::kFilial, "EMPRESA TESTE LTDA - FILIAL CAMPINAS", cnpj("123456780002"), "SP", 2},
         {DemoInfo::kOutraEmpresa, "COMERCIAL HORIZONTE S.A.", cnpj("987654320001"), "PR", 4},
         {DemoInfo::kFilialOutra, "COMERCIAL HORIZONTE S.A. - FILIAL RIBEIRAO PRETO", cnpj("987654320002"), "SP", 3},
         {DemoInfo::kColigada, "AGROPECUARIA TESTE LTDA", cnpj("456789120001"), "SP", 3}});
    // A branch (COLIGADA 0) is never offered as an assessed company; an affiliate (1) is.
    put(db, "PELIX_FIS.FILIAL", {"ID_FILIAL", "CODIGO_EMPRESA", "CODIGO_EMPRESA_FILIAL", "CODIGO_FILIAL", "COLIGADA"},
        {{1, DemoInfo::kMatriz, DemoInfo::kFilial, 2, 0},
         {2, DemoInfo::kOutraEmpresa, DemoInfo::kFilialOutra, 2, 0},
         {3, DemoInfo::kMatriz, DemoInfo::kColigada, 5, 1}});
    // Every demo company is listed as permitted, including the unrelated group's branch.
    Rows permitted;
    for (qint64 e : {DemoInfo::kMatriz, DemoInfo::kFilial, DemoInfo::kOutraEmpresa, DemoInfo::kFilialOutra,
                     DemoInfo::kColigada})
        permitted.push_back({e});
    put(db, "PELIX.EMPRESAS_PERMITIDAS", {"CODIGO_EMPRESA"}, permitted);

    Rows params;
    // Parameters cover four companies; the unrelated company's branch gets none.
    for (qint64 e : {DemoInfo::kMatriz, DemoInfo::kFilial, DemoInfo::kOutraEmpresa, DemoInfo::kColigada}) {
        // The affiliate signs with its own certificate only when one was given; otherwise it
        // shares the main certificate. The serial number is left NULL.
        const bool propria = e == DemoInfo::kColigada && !o.affiliateCertificatePath.isEmpty();
        // The head office sends full lots; the others keep one event per lot.
        params.push_back({e, propria ? o.affiliateCertificatePath : o.certificatePath, o.certificatePassword, QVariant(),
                          e == DemoInfo::kMatriz ? 50 : 1});
    }
    put(db, "PELIX_NFE.PARAMETROS",
        {"CODIGO_EMPRESA", "ACBR_CAMINHO_CERTIFICADO", "ACBR_SENHA_CERTIFICADO", "ACBR_NUMERO_SERIE",
         "REINF_EVENTOS_POR_LOTE"},
        params);
}

void seedPartners(data::Database &db)
{
    // ID_ENTIDADE, CODIGO_ENTIDADE, NOME, FANTASIA, CPF_CNPJ, TIPO_ENTIDADE, ATIVA, UF, ID_PAIS
    put(db, "PELIX_VEN.ENTIDADE",
        {"ID_ENTIDADE", "CODIGO_ENTIDADE", "NOME", "FANTASIA", "CPF_CNPJ", "TIPO_ENTIDADE", "ATIVA", "UF", "ID_PAIS"},
        {{101, 101, "LIMPEZA BRILHO SERVICOS LTDA", "BRILHO", cnpj("112223330001"), "J", 1, "SP", 1},
         {102, 102, "SEGURANCA FORTE VIGILANCIA LTDA", "SEGURANCA FORTE", cnpj("223334440001"), "J", 1, "SP", 1},
         {201, 201, "JOAO DA SILVA", QVariant(), cpf("529982247"), "F", 1, "SP", 1},
         {202, 202, "MARIA OLIVEIRA SANTOS", QVariant(), cpf("111444777"), "F", 1, "SP", 1},
         {301, 301, "CONSULTORIA ALFA LTDA", "ALFA", cnpj("334445550001"), "J", 1, "SP", 1},
         {302, 302, "TECNOLOGIA BETA LTDA", "BETA TI", cnpj("445556660001"), "J", 1, "PR", 1},
         {401, 401, "JOSE PEREIRA", "SITIO SAO JOSE", cpf("390533447"), "F", 1, "SP", 1},
         {402, 402, "FAZENDA BOA VISTA LTDA", "FAZENDA BOA VISTA", cnpj("556667770001"), "J", 1, "SP", 1},
         {501, 501, "BANCO EXEMPLO S.A.", "BANCO EXEMPLO", cnpj("607014120001"), "J", 1, "SP", 1},
         {502, 502, "FONTE INATIVA LTDA", QVariant(), cnpj("718125230001"), "J", 0, "SP", 1},
         {601, 601, "ANA PAULA RESPONSAVEL", QVariant(), cpf("153509460"), "F", 1, "SP", 1},
         {602, 602, "CARLOS EDUARDO CONTADOR", QVariant(), cpf("714602850"), "F", 1, "SP", 1},
         {603, 603, "PEDRO DESLIGADO", QVariant(), cpf("628334090"), "F", 1, "SP", 1},
         {604, 604, "JOHN SMITH", QVariant(), QVariant(), "F", 1, "EX", 7}});
    // Entity 401, an individual producer, is also recorded as a livestock producer.
    put(db, "PELIX_PEC.PECUARISTA", {"ID_ENTIDADE"}, {{401}});
    // Employee 3 has situation D, unlike the active A of the other two.
    put(db, "PELIX_RH.FUNCIONARIO", {"ID_FUNCIONARIO", "ID_ENTIDADE", "SITUACAO"},
        {{1, 601, "A"}, {2, 602, "A"}, {3, 603, "D"}});

    // The supplier's own code is its entity's id, which keeps the demo easy to read.
    put(db, "PELIX_MAT.FORNECEDOR",
        {"CODIGO_FORNECEDOR", "CGC", "RAZAO_SOCIAL", "ID_ENTIDADE", "PREVIDENCIA_SOBRE_RECEITA_BRU",
         "PRODUTOR_RURAL", "IND_AQUISICAO_RURAL", "OPCAO_CP_FOLHA", "CODIGO_NATUREZA_RENDIMENTO"},
        {{101, cnpj("112223330001"), "LIMPEZA BRILHO SERVICOS LTDA", 101, 0, "N", 1, "N", QVariant()},
         {102, cnpj("223334440001"), "SEGURANCA FORTE VIGILANCIA LTDA", 102, 1, "N", 1, "N", QVariant()},
         {201, cpf("529982247"), "JOAO DA SILVA", 201, 0, "N", 1, "N", 10002},
         {202, cpf("111444777"), "MARIA OLIVEIRA SANTOS", 202, 0, "N", 1, "N", 13002},
         {301, cnpj("334445550001"), "CONSULTORIA ALFA LTDA", 301, 0, "N", 1, "N", 17003},
         {302, cnpj("445556660001"), "TECNOLOGIA BETA LTDA", 302, 0, "N", 1, "N", 17099},
         {401, cpf("390533447"), "JOSE PEREIRA", 401, 0, "S", 1, "N", QVariant()},
         {402, cnpj("556667770001"), "FAZENDA BOA VISTA LTDA", 402, 0, "S", 1, "S", QVariant()}});

    // Category and material ids reuse the enums above, so the invoices written by Seeder point at
    // these rows.
    put(db, "PELIX_MAT.CATEGORIA_NOTA_ENTRADA", {"SEQUENCIAL_CATEGORIA_ENTRADA", "DESCRICAO"},
        {{Servicos, "SERVIÇOS"}, {Mercadorias, "MERCADORIAS"}, {ProducaoRural, "PRODUÇÃO RURAL"}});
    put(db, "PELIX_MAT.MATERIAL", {"CODIGO_MATERIAL", "NOME"},
        {{Limpeza, "SERVIÇO DE LIMPEZA E CONSERVAÇÃO"}, {Escritorio, "MATERIAL DE ESCRITÓRIO"},
         {Vigilancia, "SERVIÇO DE VIGILÂNCIA"}, {Soja, "SOJA EM GRÃOS"}, {Bovinos, "BOVINOS PARA ABATE"},
         {Consultoria, "SERVIÇO DE CONSULTORIA"}, {Aluguel, "ALUGUEL DE IMÓVEL"},
         {Manutencao, "MANUTENÇÃO DE SISTEMAS"}});
}

void seedProcesses(data::Database &db, DemoInfo &info)
{
    // Ids come from the sequences, so the judicial process always takes the first number and the
    // administrative process the next. DemoInfo keeps them for the invoices written later.
    info.processoJudicial = db.nextSequence("PELIX_FIS.SQ_REINF_PROCESSO");
    info.processoAdministrativo = db.nextSequence("PELIX_FIS.SQ_REINF_PROCESSO");
    put(db, "PELIX_FIS.REINF_PROCESSO",
        {"ID_REINF_PROCESSO", "NUMERO_PROCESSO", "CODIGO_TIPO_PROCESSO", "INICIO_VALIDADE", "FIM_VALIDADE",
         "CODIGO_AUTORIA_DA_ACAO", "UF_VARA", "CODIGO_MUNICIPIO", "ID_VARA"},
        {{info.processoJudicial, "50012345620244036100", 2, QDate(2024, 1, 1), QVariant(), 1, "SP", 1, "12"},
         {info.processoAdministrativo, "10880723456202451", 1, QDate(2024, 1, 1), QVariant(), 1, QVariant(),
          QVariant(), QVariant()}});
    // Three suspensions are drawn in this order: two under the judicial process and one under the
    // administrative process. seedMonth refers to them through info, so this must run before it.
    info.suspensaoLiminar = db.nextSequence("PELIX_FIS.SQ_REINF_PROCESSO_SUSPENSAO");
    info.suspensaoSem = db.nextSequence("PELIX_FIS.SQ_REINF_PROCESSO_SUSPENSAO");
    info.suspensaoDefinitiva = db.nextSequence("PELIX_FIS.SQ_REINF_PROCESSO_SUSPENSAO");
    put(db, "PELIX_FIS.REINF_PROCESSO_SUSPENSAO",
        {"ID_REINF_PROCESSO_SUSPENSAO", "ID_REINF_PROCESSO", "CODIGO_SUSPENSAO", "CODIGO_INDICATIVO_SUSPENSAO",
         "DATA_DECISAO", "CODIGO_INDICATIVO_DEPOSITO"},
        {{info.suspensaoLiminar, info.processoJudicial, "1", 1, QDate(2024, 2, 10), "N"},
         {info.suspensaoSem, info.processoJudicial, "2", 92, QDate(2024, 3, 15), "N"},
         {info.suspensaoDefinitiva, info.processoAdministrativo, "1", 90, QDate(2024, 1, 20), "S"}});
}

// One month with movement for the company group 12.345.678: every kind of document once.
void seedMonth(Seeder &s, const QDate &month, const DemoInfo &info, bool first)
{
    using D = DemoInfo;
    // R-2010: the cleaning company at the head office (with a principal-withholding process)
    // and at the branch, and the CPRB security company with an additional withholding.
    s.nota(month, {D::kMatriz, D::kFornecedorLimpeza, "NFS", 5, Servicos,
                   {{Limpeza, 1000000, 100000001, 1000000, "11", 110000, 0, nullptr, 0,
                     {{info.suspensaoLiminar, "P", 30000}}},
                    {Escritorio, 50000}}});
    // A withholding of 11% on 500 000 cents gives 55 000.
    s.nota(month, {D::kFilial, D::kFornecedorLimpeza, "NFS", 12, Servicos,
                   {{Limpeza, 500000, 100000001, 500000, "11", 55000}}});
    // 800 000 cents at 3.5% gives a withholding of 28 000. The 25-year base at 2% gives an
    // additional 16 000, which the definitive suspension covers in full.
    s.nota(month, {D::kMatriz, D::kFornecedorVigilancia, "NFS", 18, Servicos,
                   {{Vigilancia, 800000, 100000002, 800000, "3.5", 28000, 800000, "2", 16000,
                     {{info.suspensaoDefinitiva, "A", 16000}}}}});
    // The unrelated company takes the same service: never part of the group's assessment.
    s.nota(month, {D::kOutraEmpresa, D::kFornecedorLimpeza, "NFS", 8, Servicos,
                   {{Limpeza, 200000, 100000001, 200000, "11", 22000}}});

    // R-2055: an individual producer (also a livestock producer) and a legal-entity producer.
    s.nota(month, {D::kMatriz, D::kProdutorPf, "NFE", 10, ProducaoRural,
                   {{Soja, 5000000, 0, 0, nullptr, 0, 0, nullptr, 0,
                     first ? std::vector<ItemProcess>{{info.suspensaoLiminar, "P", 15000}}
                           : std::vector<ItemProcess>{}}},
                   {{Funrural, 5000000, "1.2", 60000}, {Gilrat, 5000000, "0.1", 5000}, {Senar, 5000000, "0.2", 10000}}});
    // Domestic producer taxes on 3 000 000 cents: 1.7% gives 51 000, 0.1% gives 3 000, 0.25% gives
    // 7 500.
    s.nota(month, {D::kFilial, D::kProdutorPj, "NFE", 20, ProducaoRural,
                   {{Bovinos, 3000000}},
                   {{Funrural, 3000000, "1.7", 51000}, {Gilrat, 3000000, "0.1", 3000}, {Senar, 3000000, "0.25", 7500}}});

    // R-4010: an individual service provider and a landlord, with income tax withheld.
    s.nota(month, {D::kMatriz, D::kFornecedorAutonomo, "RPA", 7, Servicos, {{Consultoria, 300000}},
                   {{Irrf, 300000, "15", 45000}}});
    // 15% of 400 000 cents gives 60 000.
    s.nota(month, {D::kMatriz, D::kFornecedorLocador, "REC", 10, Servicos, {{Aluguel, 400000}},
                   {{Irrf, 400000, "15", 60000}}});

    // R-4020: income tax with the aggregate CSRF, and income tax with CSLL/COFINS/PIS apart.
    s.nota(month, {D::kMatriz, D::kFornecedorConsultoria, "NFS", 15, Servicos, {{Consultoria, 2000000}},
                   {{Irrf, 2000000, "1.5", 30000}, {Agregado, 2000000, "4.65", 93000}}});
    // On 1 500 000 cents: 1.5% gives 22 500, 1% gives 15 000, 3% gives 45 000 and 0.65% gives 9
    // 750.
    s.nota(month, {D::kFilial, D::kFornecedorTecnologia, "NFS", 22, Servicos, {{Manutencao, 1500000}},
                   {{Irrf, 1500000, "1.5", 22500}, {Csll, 1500000, "1", 15000}, {Cofins, 1500000, "3", 45000},
                    {PisPasep, 1500000, "0.65", 9750}}});

    // Goods without any withholding.
    s.nota(month, {D::kMatriz, D::kFornecedorTecnologia, "NFE", 25, Mercadorias, {{Escritorio, 120000}}});
}

} // namespace

DemoInfo seedDemo(data::Database &db, const DemoOptions &options)
{
    // Host code is registered before the first query, so statements that call it work on every
    // backend.
    registerHostCode();
    // Any existing company refuses the seed, since the fixed company codes and sequences would
    // clash with existing data.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM PELIX_FIS.EMPRESA")).toLongLong() > 0)
        throw Error(QStringLiteral("O banco de dados já possui empresas cadastradas; os dados de "
                                   "demonstração só podem ser gravados em um banco recém-instalado."));

    DemoInfo info;
    const QDate today = QDate::currentDate();
    // A given first month is moved to its first day. Without one, the first month is the current
    // month's first day less three months, so the three demo months end just before the current
    // month.
    const QDate first = options.firstMonth.isValid()
                            ? QDate(options.firstMonth.year(), options.firstMonth.month(), 1)
                            : QDate(today.year(), today.month(), 1).addMonths(-3);
    info.months = {first, first.addMonths(1), first.addMonths(2)};
    // Months 0 and 2 get full movement; month 1 stays without movement for the group.
    info.monthsWithMovement = {info.months[0], info.months[2]};
    info.monthWithoutMovement = info.months[1];
    info.certificatePath = options.certificatePath;

    // Everything is written in one transaction, so a failure leaves no partial demo. Processes
    // must come before the invoices that reference their suspensions.
    inOwnTransaction(db, [&] {
        seedCompanies(db, options);
        seedPartners(db);
        seedProcesses(db, info);
        Seeder s(db);
        seedMonth(s, info.months[0], info, true);
        // The month without movement for the group: only the unrelated company buys.
        s.nota(info.monthWithoutMovement, {DemoInfo::kOutraEmpresa, DemoInfo::kFornecedorLimpeza, "NFS", 9,
                                           Servicos, {{Limpeza, 300000, 100000001, 300000, "11", 33000}}});
        // The same Seeder keeps numbering, so the third month's invoices continue after the
        // earlier ones. Passing false drops the producer's suspension process in this month.
        seedMonth(s, info.months[2], info, false);
        setPermissoes(db, QStringLiteral("CONSULTA"), true, true, true);
    });
    return info;
}

namespace {

// A code the entries use must be in the installed reference table.
void exigirCodigo(data::Database &db, const QString &sql, const QVariantMap &p, const QString &oQue)
{
    // The SQL must return a count; zero means the reference code is absent and the seed stops
    // before writing anything.
    if (db.scalar(sql, p).toLongLong() == 0)
        throw Error(QStringLiteral("Os dados de demonstração usam %1, que não está nas tabelas de referência do banco.")
                        .arg(oQue));
}

QString digitosCnpj(data::Database &db, qint64 empresa)
{
    // The CGC is stored punctuated by seedCompanies. Removing every non-digit turns, for example,
    // 01.234.567/0001-00 into 01234567000100 for NUMERO_INSCRICAO.
    QString cgc = db.scalar(QStringLiteral("SELECT CGC FROM PELIX_FIS.EMPRESA WHERE CODIGO_EMPRESA = :E"),
                            {{QStringLiteral("E"), empresa}})
                      .toString();
    cgc.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return cgc;
}

// Head office, CPRB contributor: the R-2060 of its own establishment and the 4000-series entries.
void lancarMatriz(data::Database &db, qint64 a, const QDate &mes, QStringList &tipos)
{
    using D = DemoInfo;
    // Both reference checks run before the first insert, so a missing code stops the entries
    // before anything is written.
    exigirCodigo(db, QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.V_REINF_2060_AJUSTE WHERE CODIGO = 6"), {},
                 QStringLiteral("o código de ajuste 6 da CPRB"));
    exigirCodigo(db,
                 QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.NATUREZA_RENDIMENTOS WHERE ATIVA = 1 AND "
                                "((CODIGO_NATUREZA_RENDIMENTO IN (19001, 19009) AND GRUPO = 19) OR "
                                "(CODIGO_NATUREZA_RENDIMENTO = 20010 AND GRUPO = 20))"),
                 {}, QStringLiteral("as naturezas de rendimento 19001, 19009 e 20010"));

    // CPRB at 2.5% on the activity's revenue less the cancelled sales: (300 000 - 2 000) x 2.5%.
    const qint64 r2060 = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2060"));
    // TIPO_INSCRICAO 1 goes with the CNPJ digits of the head office.
    put(db, "PELIX_FIS.REINF_2060",
        {"ID_REINF_2060", "ID_REINF_APURACAO", "CODIGO_EMPRESA", "TIPO_INSCRICAO", "NUMERO_INSCRICAO"},
        {{r2060, a, D::kMatriz, 1, digitosCnpj(db, D::kMatriz)}});
    const qint64 atividade = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2060_ATIVIDADE"));
    // Revenue of 30 000 000 cents less the 200 000-cent adjustment leaves 29 800 000. At 2.5% that
    // gives 745 000 cents.
    put(db, "PELIX_FIS.REINF_2060_ATIVIDADE",
        {"ID_REINF_2060_ATIVIDADE", "ID_REINF_2060", "CODIGO_ATIVIDADE_ECONOMICA", "VALOR_RECEITA_ATIVIDADE",
         "VALOR_CONTRIB_RECEITA_BRUTA"},
        {{atividade, r2060, "30059090", m(30000000), m(745000)}});
    // The adjustment date is stored as year-month text of the assessed month.
    put(db, "PELIX_FIS.REINF_2060_AJUSTE",
        {"ID_REINF_2060_AJUSTE", "ID_REINF_2060_ATIVIDADE", "TIPO_AJUSTE", "CODIGO_AJUSTE", "VALOR_AJUSTE",
         "DESCRICAO_AJUSTE", "DATA_AJUSTE"},
        {{db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2060_AJUSTE")), atividade, 0, 6, m(200000),
          "VENDAS CANCELADAS", mes.toString(QStringLiteral("yyyy-MM"))}});
    // The contributor data tab: the company opted for the CPRB (a changed R-1000 follows).
    db.execute(QStringLiteral("UPDATE PELIX_FIS.REINF_APURACAO SET INDICATIVO_DESONERACAO_FOLHA = 1, "
                              "USUARIO_ALTERACAO = :U, DATA_ALTERACAO = :D WHERE ID_REINF_APURACAO = :A "
                              "AND COALESCE(INDICATIVO_DESONERACAO_FOLHA, 0) <> 1"),
               {{QStringLiteral("U"), db.currentUser()}, {QStringLiteral("D"), db.serverClock()},
                {QStringLiteral("A"), a}});
    // Each event kind written is reported back to the caller through tipos.
    tipos << QStringLiteral("R2060");

    // Unidentified beneficiaries: the base grosses the net up (net / 0.65), the tax is 35% of it.
    const auto pagamento = [&](int dia, qint64 natureza, qint64 liquido, qint64 base, qint64 ir, const char *descricao) {
        put(db, "PELIX_FIS.REINF_4040",
            {"ID_REINF_4040", "ID_REINF_APURACAO", "CODIGO_EMPRESA", "DATA_FATO_GERADOR", "DESCRICAO_PAGAMENTO",
             "CODIGO_NATUREZA_RENDIMENTO", "VALOR_LIQUIDO", "VALOR_BASE_IR", "VALOR_IR"},
            {{db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4040")), a, D::kMatriz, mes.addDays(dia - 1),
              descricao, natureza, m(liquido), m(base), m(ir)}});
    };
    pagamento(5, 19009, 650000, 1000000, 350000, "PAGAMENTO SEM COMPROVACAO DO BENEFICIARIO - BRINDES DE FEIRA");
    pagamento(20, 19001, 130000, 200000, 70000, "REMUNERACAO INDIRETA A BENEFICIARIO NAO IDENTIFICADO - VIAGEM");
    tipos << QStringLiteral("R4040");

    // Commission received as the bank's correspondent; the company itself withholds 1.5%.
    put(db, "PELIX_FIS.REINF_4080",
        {"ID_REINF_4080", "ID_REINF_APURACAO", "CODIGO_EMPRESA", "DATA_RECEBIMENTO", "ID_ENTIDADE_FONTE_PAGADORA",
         "CODIGO_NATUREZA_RENDIMENTO", "VALOR_BRUTO", "VALOR_BASE_IR", "VALOR_IR", "OBSERVACAO"},
        {{db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_4080")), a, D::kMatriz, mes.addDays(14),
          D::kFontePagadora, 20010, m(1000000), m(1000000), m(15000), "COMISSAO DE CORRESPONDENTE BANCARIO"}});
    tipos << QStringLiteral("R4080");
}

// The affiliated rural producer (legal entity, classification 07): 1.7% social security and
// 0.1% GILRAT on the domestic sale, none on the export (immune), 0.25% SENAR on both; an
// injunction suspends the domestic sale's social security.
void lancarColigada(data::Database &db, qint64 a, QStringList &tipos)
{
    using D = DemoInfo;
    exigirCodigo(db, QStringLiteral("SELECT COUNT(*) FROM PELIX_FIS.V_INDICATIVO_COMERCIALIZACAO WHERE CODIGO IN (1, 9)"),
                 {}, QStringLiteral("os indicativos de comercialização 1 e 9"));
    // Takes the lowest suspension id of kind 1 under a process of type 2, which in the demo is the
    // injunction seedProcesses creates. A database without one refuses the entries.
    const QVariant liminar = db.scalar(QStringLiteral(
        "SELECT MIN(S.ID_REINF_PROCESSO_SUSPENSAO) FROM PELIX_FIS.REINF_PROCESSO_SUSPENSAO S "
        "JOIN PELIX_FIS.REINF_PROCESSO P ON P.ID_REINF_PROCESSO = S.ID_REINF_PROCESSO "
        "WHERE P.CODIGO_TIPO_PROCESSO = 2 AND S.CODIGO_INDICATIVO_SUSPENSAO = 1"));
    if (liminar.isNull())
        throw Error(QStringLiteral("Os dados de demonstração precisam do processo judicial com liminar."));

    const qint64 r2050 = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2050"));
    // The totals match the sales below: 1.7% of 20 000 000 cents gives 340 000, 0.1% gives 20 000,
    // and 0.25% of both sales (25 000 000) gives 62 500.
    put(db, "PELIX_FIS.REINF_2050",
        {"ID_REINF_2050", "ID_REINF_APURACAO", "CODIGO_EMPRESA", "TIPO_INSCRICAO", "NUMERO_INSCRICAO",
         "VALOR_CONTRIBUICAO", "VALOR_CONTRIBUICAO_GILRAT", "VALOR_CONTRIBUICAO_SENAR"},
        {{r2050, a, D::kColigada, 1, digitosCnpj(db, D::kColigada), m(340000), m(20000), m(62500)}});
    const qint64 interno = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2050_COMERCIALIZACAO"));
    const qint64 exportacao = db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2050_COMERCIALIZACAO"));
    // Indicator 1 is the domestic sale and 9 the export, drawn in that order so the process row
    // can point at the domestic one.
    put(db, "PELIX_FIS.REINF_2050_COMERCIALIZACAO",
        {"ID_REINF_2050_COMERCIALIZACAO", "ID_REINF_2050", "INDICATIVO_COMERCIALIZACAO", "VALOR_RECEITA_BRUTA"},
        {{interno, r2050, 1, m(20000000)}, {exportacao, r2050, 9, m(5000000)}});
    // The injunction suspends the domestic sale's full 340 000 of social security; GILRAT and
    // SENAR stay unsuspended.
    put(db, "PELIX_FIS.REINF_2050_PROCESSO",
        {"ID_REINF_2050_PROCESSO", "ID_REINF_2050_COMERCIALIZACAO", "ID_REINF_PROCESSO_SUSPENSAO",
         "VALOR_CONTRIB_SUSPENSA", "VALOR_CONTRIB_SUSPENSA_GILRAT", "VALOR_CONTRIB_SUSPENSA_SENAR"},
        {{db.nextSequence(QStringLiteral("PELIX_FIS.SQ_REINF_2050_PROCESSO")), interno, liminar, m(340000), m(0),
          m(0)}});
    tipos << QStringLiteral("R2050");
}

} // namespace

DemoEntriesResult seedDemoEntries(data::Database &db, qint64 idApuracao)
{
    registerHostCode();
    // The assessment's company, period, situation and tax classification decide everything below;
    // the query is closed before any write.
    data::Query q(db);
    q.setSql(QStringLiteral("SELECT CODIGO_EMPRESA, DATA_INICIAL, SITUACAO, CLASSIFICACAO_TRIBUTARIA "
                            "FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = :A"));
    q.setParam(QStringLiteral("A"), idApuracao);
    q.open();
    if (q.eof())
        throw Error(QStringLiteral("Apuração %1 não encontrada.").arg(idApuracao));
    const qint64 empresa = q.field(QStringLiteral("CODIGO_EMPRESA")).asInt64();
    const QDate inicio = q.field(QStringLiteral("DATA_INICIAL")).asDate();
    // The assessment's start date is moved to the first day of its month, the lower bound of the
    // movement check and the base of the entry dates.
    const QDate mes(inicio.year(), inicio.month(), 1);
    const QString situacao = q.field(QStringLiteral("SITUACAO")).asString().trimmed();
    const QString classificacao = q.field(QStringLiteral("CLASSIFICACAO_TRIBUTARIA")).asString().trimmed();
    q.close();

    DemoEntriesResult r;
    // Companies other than the head office and the affiliate get an untouched result with no
    // kinds.
    if (empresa != DemoInfo::kMatriz && empresa != DemoInfo::kColigada)
        return r;
    const QVariantMap pa{{QStringLiteral("A"), idApuracao}};
    // Entries of any of the four kinds already written for this assessment stop a second run. This
    // check comes before the situation and movement checks.
    const qint64 existentes =
        db.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM PELIX_FIS.REINF_2050 WHERE ID_REINF_APURACAO = :A) + "
                                 "(SELECT COUNT(*) FROM PELIX_FIS.REINF_2060 WHERE ID_REINF_APURACAO = :A) + "
                                 "(SELECT COUNT(*) FROM PELIX_FIS.REINF_4040 WHERE ID_REINF_APURACAO = :A) + "
                                 "(SELECT COUNT(*) FROM PELIX_FIS.REINF_4080 WHERE ID_REINF_APURACAO = :A)"),
                  pa)
            .toLongLong();
    if (existentes > 0) {
        r.status = DemoEntries::AlreadyThere;
        return r;
    }
    // Only an assessment with situation AB, after trimming, takes entries.
    if (situacao != QLatin1String("AB")) {
        r.status = DemoEntries::NotOpen;
        return r;
    }
    // The group's quiet month stays quiet for every company of the demo.
    const qint64 notas = db.scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_MAT.NOTA_ENTRADA WHERE CODIGO_EMPRESA "
                                                  "IN (:M, :F) AND DATA_EMISSAO >= :I AND DATA_EMISSAO < :J"),
                                   {{QStringLiteral("M"), DemoInfo::kMatriz},
                                    {QStringLiteral("F"), DemoInfo::kFilial},
                                    {QStringLiteral("I"), mes},
                                    {QStringLiteral("J"), mes.addMonths(1)}})
                             .toLongLong();
    if (notas == 0) {
        r.status = DemoEntries::NoMovement;
        return r;
    }
    // Only a rural producer legal entity (07) or an agro-industry (06) reports its sales in R-2050;
    // the CPRB option (R-2060) is open to classifications 02, 03 and 99 only.
    if (empresa == DemoInfo::kColigada && classificacao != QLatin1String("06") && classificacao != QLatin1String("07"))
        throw Error(QStringLiteral("A apuração %1 da empresa %2 tem a classificação tributária \"%3\"; a comercialização "
                                   "da produção (R-2050) é informada pelo produtor rural pessoa jurídica (07) ou pela "
                                   "agroindústria (06).")
                        .arg(idApuracao)
                        .arg(empresa)
                        .arg(classificacao));
    if (empresa == DemoInfo::kMatriz && classificacao != QLatin1String("99") && classificacao != QLatin1String("02") &&
        classificacao != QLatin1String("03"))
        throw Error(QStringLiteral("A apuração %1 da empresa %2 tem a classificação tributária \"%3\"; a opção pela CPRB "
                                   "(R-2060) só cabe às classificações 02, 03 e 99.")
                        .arg(idApuracao)
                        .arg(empresa)
                        .arg(classificacao));

    // The entries of one company are written in one transaction, so a failure such as a missing
    // reference code leaves none behind.
    inOwnTransaction(db, [&] {
        if (empresa == DemoInfo::kMatriz)
            lancarMatriz(db, idApuracao, mes, r.kinds);
        else
            lancarColigada(db, idApuracao, r.kinds);
    });
    // Written is set only after the transaction commits; an exception skips it.
    r.status = DemoEntries::Written;
    return r;
}

} // namespace reinf::database
