// The demo data: one seed that gives every event kind something to do, used by the demo host and
// by the end-to-end tests.
#pragma once

#include "platform/data/Database.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

namespace reinf::database {

struct DemoOptions {
    // The test certificate (PKCS#12) the head office signs with; stored in PELIX_NFE.PARAMETROS.
    QString certificatePath;
    // Its password: test data of the demo, written only into the demo database.
    QString certificatePassword = QStringLiteral("reinf-teste");
    // First of the three demo months; invalid = three months before the current one.
    QDate firstMonth;
    // The affiliated rural company's own certificate (PKCS#12, same password); empty = the head
    // office's, which the authority refuses for another CNPJ root.
    QString affiliateCertificatePath;
};

// What the seed wrote, for programs and tests that drive the demo.
struct DemoInfo {
    static constexpr qint64 kMatriz = 1;           // head office, CNPJ 12.345.678/0001-95
    static constexpr qint64 kFilial = 2;           // its branch, 12.345.678/0002-76 (not offered)
    static constexpr qint64 kOutraEmpresa = 3;     // unrelated company (offered)
    static constexpr qint64 kFilialOutra = 4;      // branch of company 3 (not offered)
    static constexpr qint64 kColigada = 5;         // affiliated company of 1 with its own root (offered)

    static constexpr qint64 kFornecedorLimpeza = 101;   // R-2010, legal entity, INSS withholding
    static constexpr qint64 kFornecedorVigilancia = 102;// R-2010, CPRB contributor, additional withholding
    static constexpr qint64 kFornecedorAutonomo = 201;  // R-4010, individual with IRRF
    static constexpr qint64 kFornecedorLocador = 202;   // R-4010, individual (rent) with IRRF
    static constexpr qint64 kFornecedorConsultoria = 301; // R-4020, IRRF + aggregate CSRF
    static constexpr qint64 kFornecedorTecnologia = 302;  // R-4020, IRRF + CSLL/COFINS/PIS apart
    static constexpr qint64 kProdutorPf = 401;     // R-2055, rural producer individual (livestock too)
    static constexpr qint64 kProdutorPj = 402;     // R-2055, rural producer legal entity
    static constexpr qint64 kFontePagadora = 501;  // ID_ENTIDADE of the R-4080 paying source
    static constexpr qint64 kResponsavel = 601;    // ID_ENTIDADE of an active employee

    // Keys taken from the sequences while seeding.
    qint64 processoJudicial = 0;
    qint64 processoAdministrativo = 0;
    qint64 suspensaoLiminar = 0;     // indicator 1, judicial process
    qint64 suspensaoSem = 0;         // indicator 92 (no suspension), judicial process
    qint64 suspensaoDefinitiva = 0;  // indicator 90, administrative process

    std::vector<QDate> months;        // the three months, first days
    std::vector<QDate> monthsWithMovement;
    QDate monthWithoutMovement;
    QString certificatePath;
};

// Writes the demo data into an installed, empty-of-demo database, in one transaction of its own
// (or inside the caller's, when one is open). reinf::Error when the demo is there already.
DemoInfo seedDemo(data::Database &db, const DemoOptions &options);

// What seedDemoEntries did with an assessment.
enum class DemoEntries {
    Written,        // the rows were typed in
    AlreadyThere,   // the assessment has typed rows of these kinds: nothing written
    NotOpen,        // closed or sent: nothing can be typed into it any more
    NoMovement,     // a month in which the group bought nothing (the demo's quiet month)
    NoneForCompany, // the demo types nothing for this company
};

struct DemoEntriesResult {
    DemoEntries status = DemoEntries::NoneForCompany;
    QStringList kinds;   // "R2050", "R2060", "R4040", "R4080" written
};

// What a fiscal user types on an open assessment's tabs in a demo month with movement:
// - head office (classification 99, opted for the CPRB: the assessment's payroll-relief flag is
//   set): an R-2060 activity with a cancelled-sales reduction, R-4040 payments to unidentified
//   beneficiaries on two days under two natures, and an R-4080 commission received from the
//   demo bank, with income tax withheld by the company itself;
// - the affiliated rural producer (classification 07, its own CNPJ root): an R-2050 domestic sale
//   with its contribution suspended by the judicial injunction, and an export.
// Idempotent; one transaction of its own (or the caller's). reinf::Error for an unknown assessment
// and for a classification the entries do not fit.
DemoEntriesResult seedDemoEntries(data::Database &db, qint64 idApuracao);

} // namespace reinf::database
