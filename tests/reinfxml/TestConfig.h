// Settings pointing at the test certificate and the schemas copied into the build tree.
#pragma once

#include "platform/reinfxml/Configuracoes.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <ostream>

// Readable QString values in GoogleTest failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace reinf::xml::teste {

inline QString certDir() { return reinf::test::dataDir() + QStringLiteral("/certs"); }
inline QString pfxTeste() { return certDir() + QStringLiteral("/teste-12345678000195.pfx"); }
inline QString pemTeste() { return certDir() + QStringLiteral("/teste-12345678000195-cert.pem"); }
inline QString schemas() { return reinf::test::shareDir() + QStringLiteral("/schemas"); }

inline void configurar(Configuracoes &c)
{
    c.Certificados.ArquivoPFX = pfxTeste();
    c.Certificados.Senha = QStringLiteral("reinf-teste");
    c.Certificados.VerificarValidade = true;
    c.Geral.VersaoDF = TVersaoReinf::v2_01_02;
    c.WebServices.Ambiente = 1;
    c.Arquivos.PathSchemas = schemas();
}

inline QByteArray lerArquivo(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the xmlsec1 command on a signed event file; returns its exit code and output.
inline int xmlsec1Verify(const QString &file, const QString &ns, const char *elemento, QString *saida = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xmlsec1"),
            {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), pemTeste(), QStringLiteral("--id-attr:id"),
             ns + QLatin1Char(':') + QString::fromLatin1(elemento), file});
    if (!p.waitForFinished(30000))
        return -1;
    if (saida)
        *saida = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace reinf::xml::teste
