// Reception and consult of lots with the HTTP and response codes of the lot service.
#include "platform/reinfxml/LoteCliente.h"

#include "platform/core/Error.h"
#include "platform/reinfxml/LoteStatus.h"

#include <QRegularExpression>

namespace reinf::xml {

namespace {

// Gives the status code plus its meaning for this call when significadoHttp knows one: 500 with a
// known meaning gives "HTTP 500: <meaning>", otherwise just "HTTP 500".
QString httpTexto(ChamadaLote chamada, long status)
{
    const QString sig = significadoHttp(chamada, status);
    return sig.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("HTTP %1: %2").arg(status).arg(sig);
}

// The body's status text, when the body is a lot return.
QString statusTexto(const RetornoLoteLido &r)
{
    // Builds descRetorno followed by the occurrence lines after a newline; the result is empty
    // when both parts are empty.
    QString s = r.lote.Status.descRetorno;
    const QString oc = textoOcorrencias(r.lote.Status);
    if (!oc.isEmpty())
        s += (s.isEmpty() ? QString() : QStringLiteral("\n")) + oc;
    return s;
}

// Only reinf::Error is caught. out is assigned only on success, so on failure it keeps what it
// held and erro gets the reason.
bool tentarLer(const QByteArray &corpo, RetornoLoteLido &out, QString *erro)
{
    try {
        out = lerRetornoLote(corpo);
        return true;
    } catch (const Error &e) {
        if (erro)
            *erro = e.message();
        return false;
    }
}

} // namespace

// Writes one line per occurrence: code C, description D and location L give "C - D (L)". The
// parentheses are left out when the location is empty, and no occurrences give an empty string.
QString textoOcorrencias(const StatusLote &status)
{
    QStringList linhas;
    for (const OcorrenciaLote &o : status.Ocorrencias) {
        QString l = o.Codigo + QStringLiteral(" - ") + o.Descricao;
        if (!o.Localizacao.isEmpty())
            l += QStringLiteral(" (") + o.Localizacao + QLatin1Char(')');
        linhas << l;
    }
    return linhas.join(QLatin1Char('\n'));
}

QString protocoloValidado(const QString &protocolo)
{
    // Accepts 1 to 60 characters after trimming: a letter or digit, then up to 59 letters, digits,
    // dots, underscores or hyphens. Slashes, spaces and a leading dot therefore cannot reach the
    // URL path. The error quotes the untrimmed input.
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._-]{0,59}$"));
    const QString p = protocolo.trimmed();
    if (!re.match(p).hasMatch())
        throw Error(QStringLiteral("Protocolo de lote inválido (\"%1\")! Verifique!").arg(protocolo));
    return p;
}

// Checks run in a fixed order: certificate refusal, HTTP status, readable body, known response
// code, failure destination, then the protocol rules for statuses 2 and 3.
RespostaLote receberLote(TransporteHttps &transporte, const QString &url, const QByteArray &lote)
{
    const RespostaHttp http = transporte.post(url, lote);
    RespostaLote out;
    out.httpStatus = http.status;
    out.retornoWS = QString::fromUtf8(http.corpo);

    // Thrown before the body is read, whatever it holds.
    if (http.status == 495 || http.status == 496)
        throw Error(QStringLiteral("O serviço da EFD-Reinf não aceitou o certificado digital na conexão (%1). O lote não foi recebido.")
                        .arg(httpTexto(ChamadaLote::Recepcao, http.status)));

    QString erroLeitura;
    const bool lido = tentarLer(http.corpo, out.retorno, &erroLeitura);
    // Only 200, 201, 202 and 422 go on to read the body. For any other status the message adds the
    // parsed status text, or carries the first 500 characters of the raw body when it could not be
    // parsed.
    const bool resultadoHttp = http.status == 201 || http.status == 200 || http.status == 202 || http.status == 422;
    if (!resultadoHttp) {
        QString msg = QStringLiteral("O serviço da EFD-Reinf não recebeu o lote (%1).").arg(httpTexto(ChamadaLote::Recepcao, http.status));
        if (lido && !statusTexto(out.retorno).isEmpty())
            msg += QStringLiteral("\n") + statusTexto(out.retorno);
        throw Error(msg, lido ? QString() : out.retornoWS.left(500));
    }
    if (!lido)
        throw Error(QStringLiteral("Resposta ilegível do serviço da EFD-Reinf ao receber o lote (%1): %2")
                        .arg(httpTexto(ChamadaLote::Recepcao, http.status), erroLeitura),
                    out.retornoWS.left(500));

    StatusLote &st = out.retorno.lote.Status;
    // The table maps the raw cdResposta to a destination and a normalised cdStatus; no entry means
    // an unknown code.
    const NormalizacaoStatus *n = normalizacaoStatus(ChamadaLote::Recepcao, st.cdResposta);
    if (!n)
        throw Error(QStringLiteral("O serviço da EFD-Reinf respondeu à recepção do lote com um código desconhecido (%1: %2).")
                        .arg(st.cdResposta).arg(st.descRetorno));
    if (n->destino == DestinoStatus::Falha)
        throw Error(QStringLiteral("%1 (código %2).\n%3")
                        .arg(QString::fromUtf8(n->significado)).arg(st.cdResposta).arg(statusTexto(out.retorno)).trimmed());
    // From here on, callers see the normalised status instead of the service's code.
    st.cdStatus = n->cdStatus;
    // An accepted lot without a protocol could never be consulted, so it is treated as an error.
    if (n->cdStatus == 2 && out.retorno.lote.dadosRecepcaoLote.protocoloEnvio.isEmpty())
        throw Error(QStringLiteral("O serviço da EFD-Reinf recebeu o lote mas não informou o protocolo."), out.retornoWS.left(500));
    if (n->cdStatus == 3)
        out.retorno.lote.dadosRecepcaoLote.protocoloEnvio.clear();   // a refused lot has no protocol to consult
    // retWS is filled only on this successful path, after the body was read.
    out.retWS = out.retornoWS;
    return out;
}

// Mirrors receberLote but reports through erro instead of throwing. Only reinf::Error from the
// transport is caught, which leaves httpStatus at 0 and erro set.
RespostaConsulta consultarLote(TransporteHttps &transporte, const QString &url)
{
    RespostaConsulta out;
    RespostaHttp http;
    try {
        http = transporte.get(url);
    } catch (const Error &e) {
        out.erro = e.message();
        return out;
    }
    out.httpStatus = http.status;
    out.retornoWS = QString::fromUtf8(http.corpo);

    QString erroLeitura;
    const bool lido = tentarLer(http.corpo, out.retorno, &erroLeitura);
    // Set as soon as the body parses, even when a later check marks the consult as failed.
    if (lido)
        out.retWS = out.retornoWS;
    const StatusLote &st = out.retorno.lote.Status;

    // Only 200 counts as success for a consult; the parsed status text is appended when there is
    // one.
    if (http.status != 200) {
        out.erro = QStringLiteral("A consulta do lote falhou (%1).").arg(httpTexto(ChamadaLote::Consulta, http.status));
        if (lido && !statusTexto(out.retorno).isEmpty())
            out.erro += QStringLiteral("\n") + statusTexto(out.retorno);
        return out;
    }
    if (!lido) {
        out.erro = QStringLiteral("Resposta ilegível do serviço da EFD-Reinf ao consultar o lote: %1").arg(erroLeitura);
        return out;
    }
    const NormalizacaoStatus *n = normalizacaoStatus(ChamadaLote::Consulta, st.cdResposta);
    if (!n) {
        out.erro = QStringLiteral("O serviço da EFD-Reinf respondeu à consulta com um código desconhecido (%1: %2).")
                       .arg(st.cdResposta).arg(st.descRetorno);
        return out;
    }
    if (n->destino == DestinoStatus::Falha) {
        out.erro = QStringLiteral("%1 (código %2).\n%3")
                       .arg(QString::fromUtf8(n->significado)).arg(st.cdResposta).arg(statusTexto(out.retorno)).trimmed();
        return out;
    }
    // Only this path overwrites cdStatus and sets ok; every failure return leaves cdStatus as
    // parsed.
    out.retorno.lote.Status.cdStatus = n->cdStatus;
    out.ok = true;
    return out;
}

} // namespace reinf::xml
