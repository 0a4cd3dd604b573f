// Runs poppler's tools; a missing tool fails the test that needs it (scripts/setup.sh installs
// poppler-utils).
#include "report/LeituraPdf.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace reinf::test {

namespace {

// Looks the tool up on PATH; when it is missing, a non-fatal test failure is recorded and an empty
// string returned, so callers parse nothing. Waits with no time limit, records a failure with
// stderr on a nonzero exit, and returns stdout as UTF-8.
QString roda(const QString &programa, const QStringList &argumentos)
{
    const QString caminho = QStandardPaths::findExecutable(programa);
    if (caminho.isEmpty()) {
        ADD_FAILURE() << programa.toStdString() << " não encontrado (poppler-utils)";
        return {};
    }
    QProcess p;
    p.start(caminho, argumentos);
    p.waitForFinished(-1);
    EXPECT_EQ(p.exitCode(), 0) << programa.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// A missing Pages line gives 0 pages and a missing Page size line leaves the size empty; for
// example "Page size: 595.276 x 841.89 pts" gives 595.276 × 841.89.
InfoPdf infoPdf(const QString &arquivo)
{
    const QString saida = roda(QStringLiteral("pdfinfo"), {arquivo});
    InfoPdf info;
    const QRegularExpressionMatch paginas = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(saida);
    info.paginas = paginas.hasMatch() ? paginas.captured(1).toInt() : 0;
    const QRegularExpressionMatch tamanho =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(saida);
    if (tamanho.hasMatch())
        info.tamanhoPt = QSizeF(tamanho.captured(1).toDouble(), tamanho.captured(2).toDouble());
    return info;
}

QString textoPdf(const QString &arquivo, int pagina)
{
    // The same page for -f and -l limits the output to that page, -layout keeps the physical
    // layout, and "-" writes to stdout.
    return roda(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(pagina),
                                               QStringLiteral("-l"), QString::number(pagina), arquivo,
                                               QStringLiteral("-")});
}

} // namespace reinf::test

namespace reinf::test {

QRectF caixaPalavra(const QString &arquivo, int pagina, const QString &palavra)
{
    // -bbox writes HTML with one word element per word and its coordinates.
    const QString html = roda(QStringLiteral("pdftotext"),
                              {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(pagina), QStringLiteral("-l"),
                               QString::number(pagina), arquivo, QStringLiteral("-")});
    // The word is escaped so characters with regex meaning match literally; only the first match
    // is used.
    const QRegularExpression re(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                                               "yMax=\"([\\d.]+)\">%1</word>")
                                    .arg(QRegularExpression::escape(palavra)));
    const QRegularExpressionMatch m = re.match(html);
    if (!m.hasMatch())
        return {};
    return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

} // namespace reinf::test
