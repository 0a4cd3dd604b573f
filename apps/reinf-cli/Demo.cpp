// The demo of reinf-cli init: seed and affiliate certificate in one transaction, so that a
// certificate that does not serve leaves the database as it was.
#include "Demo.h"

#include "database/DemoSeed.h"
#include "platform/core/Error.h"
#include "platform/data/Transacao.h"
#include "reinf/service/ConfiguracaoEmpresa.h"

#include <QFileInfo>

namespace reinf::cli {

// Checks the affiliate certificate file first, then runs the seed and the certificate step inside
// one transaction that is committed only at the end. An exception from seedDemo or
// definirCertificado skips commit(), so neither step is kept.
ResultadoDemo instalarDemo(data::Database &db, const QString &certificadoMatriz, const QString &certificadoColigada)
{
    using database::DemoInfo;
    // Stays empty when no affiliate certificate is given. Otherwise it holds the absolute path, so
    // the kept path does not depend on the current directory.
    QString coligada;
    if (!certificadoColigada.isEmpty()) {
        const QFileInfo f(certificadoColigada);
        if (!f.isFile())
            throw Error(QStringLiteral("Certificado da coligada não encontrado: %1").arg(certificadoColigada));
        coligada = f.absoluteFilePath();
    }
    ResultadoDemo r;
    data::Transacao t(db);
    // Default options, used only for the demo's certificate password when REINF_SENHA_CERTIFICADO
    // is unset.
    const database::DemoOptions opcoes;
    // Seeds only when PELIX_FIS.EMPRESA has no rows. A database that already has any company keeps
    // its data and only gets the affiliate certificate below.
    if (db.scalar(QStringLiteral("select count(*) from PELIX_FIS.EMPRESA")).toLongLong() == 0) {
        database::DemoOptions d;
        d.certificatePath = certificadoMatriz;
        d.affiliateCertificatePath = coligada;
        database::seedDemo(db, d);
        r.semeou = true;
    }
    if (!coligada.isEmpty()) {
        service::ConfiguracaoEmpresa cfg(db);
        const service::CertificadoGuardado antes = cfg.certificadoGuardado(DemoInfo::kColigada);
        const xml::Segredo senha(qEnvironmentVariable("REINF_SENHA_CERTIFICADO", opcoes.certificatePassword));
        const service::InfoCertificado i = cfg.definirCertificado(DemoInfo::kColigada, coligada, senha);
        const QString descricao = QStringLiteral("%1 (%2, raiz do CNPJ %3, válido até %4)")
                                      .arg(i.caminho, i.titular, i.raizCnpj,
                                           i.validoAte.toString(QStringLiteral("dd/MM/yyyy")));
        // Reports "already signed with" only when nothing was seeded now and both the stored path
        // and the serial number match the new certificate. After a fresh seed the message is
        // always "applied".
        r.certificado = !r.semeou && antes.caminho == i.caminho && antes.numeroSerie == i.numeroSerie
                            ? QStringLiteral("A empresa %1 já assinava com %2.").arg(DemoInfo::kColigada).arg(descricao)
                            : QStringLiteral("Certificado próprio da empresa %1 aplicado: %2.").arg(DemoInfo::kColigada).arg(descricao);
    }
    t.commit();
    return r;
}

} // namespace reinf::cli
