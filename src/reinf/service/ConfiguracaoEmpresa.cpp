/*
 * Reads and changes a company's set-up: the contributor data kept on its newest assessment, and
 * the certificate kept in PELIX_NFE.PARAMETROS. `dados` builds a snapshot from the company, that
 * assessment's list row, its contributor data and what its tab allows, all through Cadastro.
 * `alterar` lays the set fields of an AlteracaoEmpresa over that snapshot through the
 * member-pointer tables, validates, works out what differs, writes in one transaction and reads
 * the snapshot again. The certificate methods open the PFX, check its validity and CNPJ root
 * against the company, and read or write the company's PARAMETROS row. Every ConfiguracaoEmpresa
 * method starts by looking the company up through `empresa`.
 */
#include "reinf/service/ConfiguracaoEmpresa.h"

#include "database/HostFunctions.h"
#include "platform/core/Error.h"
#include "platform/data/Query.h"
#include "platform/data/Transacao.h"
#include "platform/reinfxml/Certificate.h"
#include "reinf/service/ApuracaoService.h"

#include <QFileInfo>
#include <algorithm>
#include <openssl/bn.h>
#include <openssl/crypto.h>

namespace reinf::service {

namespace {

// Used for the soDigitos fields of a change and for the company's CNPJ before its root is
// compared.
QString digitos(const QString &t) { return database::soNumero(t).toString(); }

// The leaf's serial number as BN_bn2hex writes it (uppercase hexadecimal), or an empty string when
// it cannot be turned into a BIGNUM; both OpenSSL allocations are released before returning.
QString numeroSerie(X509 *leaf)
{
    BIGNUM *bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(leaf), nullptr);
    if (!bn)
        return {};
    char *hex = BN_bn2hex(bn);
    const QString r = hex ? QString::fromLatin1(hex) : QString();
    OPENSSL_free(hex);
    BN_free(bn);
    return r;
}

// The optional fields of a change and the data member each one sets.
template <typename T>
struct Campo {
    // The optional in the change; when it is engaged, its value replaces the member `dados` points
    // to.
    std::optional<T> AlteracaoEmpresa::*alteracao;
    T DadosContribuinte::*dados;
    bool soDigitos = false;   // kept as digits only (CPF, phones)
};

// vazia and alterar both walk these two tables, so an optional field added to AlteracaoEmpresa
// must be listed here or in kTextos, else vazia calls a change with only that field empty and
// alterar drops it.
const Campo<int> kInteiros[] = {
    {&AlteracaoEmpresa::ambiente, &DadosContribuinte::ambiente},
    {&AlteracaoEmpresa::indicativoEscrituracaoEcd, &DadosContribuinte::indicativoEscrituracaoEcd},
    {&AlteracaoEmpresa::indicativoDesoneracaoFolha, &DadosContribuinte::indicativoDesoneracaoFolha},
    {&AlteracaoEmpresa::possuiAcordoIsencaoMulta, &DadosContribuinte::possuiAcordoIsencaoMulta},
    {&AlteracaoEmpresa::situacaoPessoaJuridica, &DadosContribuinte::situacaoPessoaJuridica},
};

const Campo<QString> kTextos[] = {
    {&AlteracaoEmpresa::classificacaoTributaria, &DadosContribuinte::classificacaoTributaria},
    {&AlteracaoEmpresa::contatoNome, &DadosContribuinte::contatoNome},
    {&AlteracaoEmpresa::contatoCpf, &DadosContribuinte::contatoCpf, true},
    {&AlteracaoEmpresa::contatoTelFixo, &DadosContribuinte::contatoTelFixo, true},
    {&AlteracaoEmpresa::contatoTelCelular, &DadosContribuinte::contatoTelCelular, true},
    {&AlteracaoEmpresa::contatoEmail, &DadosContribuinte::contatoEmail},
};

// Shared by certificadoGuardado and conferirGuardado; only the first row returned for the company
// is read.
const QString kSelectParametros = QStringLiteral(
    "SELECT ACBR_CAMINHO_CERTIFICADO, ACBR_SENHA_CERTIFICADO, ACBR_NUMERO_SERIE FROM PELIX_NFE.PARAMETROS"
    " WHERE CODIGO_EMPRESA = :E");

} // namespace

// True only when nothing is set; a responsible person set to "none" (outer optional engaged, inner
// empty) still counts as a change.
bool AlteracaoEmpresa::vazia() const
{
    for (const auto &c : kInteiros)
        if (this->*c.alteracao)
            return false;
    for (const auto &c : kTextos)
        if (this->*c.alteracao)
            return false;
    return !validadeInicial && !responsavel;
}

ConfiguracaoEmpresa::ConfiguracaoEmpresa(data::Database db) : m_db(std::move(db)) {}

// Any Error from the lookup becomes ValorInvalido on CODIGO_EMPRESA, so an unknown company code is
// answered as a wrong value the user gave.
Empresa ConfiguracaoEmpresa::empresa(qint64 codigoEmpresa)
{
    try {
        return ApuracaoService(m_db).empresa(codigoEmpresa);
    } catch (const Error &e) {
        throw ValorInvalido(e.message(), {}, QStringLiteral("CODIGO_EMPRESA"));
    }
}

DadosEmpresa ConfiguracaoEmpresa::dados(qint64 codigoEmpresa)
{
    DadosEmpresa d;
    d.empresa = empresa(codigoEmpresa);
    // The assessment a new one copies from (the newest row, whatever its month).
    d.idApuracao = m_db.scalar(QStringLiteral("SELECT MAX(ID_REINF_APURACAO) FROM PELIX_FIS.REINF_APURACAO"
                                              " WHERE CODIGO_EMPRESA = :E"),
                               {{QStringLiteral("E"), codigoEmpresa}})
                       .toLongLong();
    // With no assessment (MAX over no rows gives NULL, read as 0) only the company and the
    // first-assessment defaults are filled; situation, responsible person and permissions keep
    // their defaults.
    if (d.idApuracao == 0) {
        d.dados = ApuracaoService(m_db).dadosIniciais(codigoEmpresa);
        return d;
    }
    Cadastro c(m_db);
    const LinhaApuracao l = c.linha(d.idApuracao);
    d.competencia = l.competencia;
    d.situacao = l.situacao;
    d.situacaoDesc = l.situacaoDesc;
    d.dados = c.contribuinte(d.idApuracao);
    d.responsavel = {l.idResponsavel, l.codigoEntidade, l.nome};
    d.habilitacao = c.habilitacao(d.idApuracao);
    return d;
}

ResultadoAlteracao ConfiguracaoEmpresa::alterar(qint64 codigoEmpresa, const AlteracaoEmpresa &a)
{
    // Starting from the stored snapshot keeps every field the change leaves unset.
    const DadosEmpresa antes = dados(codigoEmpresa);
    DadosContribuinte novo = antes.dados;
    for (const auto &c : kInteiros)
        if (a.*c.alteracao)
            novo.*c.dados = *(a.*c.alteracao);
    for (const auto &c : kTextos)
        if (a.*c.alteracao) {
            const QString &v = *(a.*c.alteracao);
            // Punctuation is dropped; letters would vanish with it and clear the number.
            if (c.soDigitos && std::any_of(v.cbegin(), v.cend(), [](QChar ch) { return ch.isLetter(); }))
                throw ValorInvalido(QStringLiteral("Valor inválido: \"%1\" não é um número de CPF ou telefone.").arg(v));
            novo.*c.dados = c.soDigitos ? digitos(v) : v.trimmed();
        }
    if (a.validadeInicial)
        novo.validadeInicial = QDate(a.validadeInicial->year(), a.validadeInicial->month(), 1);

    Cadastro cadastro(m_db);
    // The values first: a wrong one is the user's, whatever the assessment allows.
    try {
        cadastro.validarContribuinte(novo, codigoEmpresa);
        // Only a code actually given is looked up; clearing the responsible person needs no check.
        if (a.responsavel && *a.responsavel)
            cadastro.responsavel(**a.responsavel);
    } catch (const ErroValidacao &e) {
        // Title and field are kept so the message points at the same input.
        throw ValorInvalido(e.message(), e.titulo(), e.campo());
    }
    if (antes.idApuracao == 0)
        throw ErroValidacao(QStringLiteral("A empresa %1 ainda não tem apuração: os dados do contribuinte são informados "
                                           "na primeira (reinf-cli new --company %1 --month AAAA-MM --ambiente 0|1 ...).")
                                .arg(codigoEmpresa));

    ResultadoAlteracao r;
    // Clearing compares 0 with the stored code: stored 15 and "none" given gives 0 != 15, a
    // change; "none" given when none is stored (code 0) is no change.
    const bool responsavelMuda =
        a.responsavel && (*a.responsavel ? **a.responsavel : 0) != antes.responsavel.codigo;
    // The environment is left out of dadosMudam: changing only the environment stores it but never
    // stamps an R-1000 send. Texts are compared trimmed, so stored surrounding spaces alone do not
    // count as a change.
    bool dadosMudam = responsavelMuda || novo.validadeInicial != antes.dados.validadeInicial;
    for (const auto &c : kInteiros)
        dadosMudam |= c.dados != &DadosContribuinte::ambiente && novo.*c.dados != antes.dados.*c.dados;
    for (const auto &c : kTextos)
        dadosMudam |= (novo.*c.dados).trimmed() != (antes.dados.*c.dados).trimmed();
    r.alterado = dadosMudam || novo.ambiente != antes.dados.ambiente;

    if (r.alterado) {
        // Contributor data, responsible person and stamp are written in one transaction and
        // committed only after all of them succeed.
        data::Transacao t(m_db);
        cadastro.salvarContribuinte(antes.idApuracao, novo);
        if (responsavelMuda)
            cadastro.definirResponsavel(antes.idApuracao, *a.responsavel);
        // The stamp needs both a real data change and permission from the tab, which is offered
        // only once the company's R-1000 was sent.
        if (dadosMudam && antes.habilitacao.alterarNaReceita) {
            cadastro.alterarDadosNaReceita(antes.idApuracao);
            r.enviaR1000 = true;
        }
        t.commit();
    }
    // Read again even when nothing changed, so the caller always sees what is stored.
    r.depois = dados(codigoEmpresa);
    return r;
}

CertificadoGuardado ConfiguracaoEmpresa::certificadoGuardado(qint64 codigoEmpresa)
{
    // Called only for its check; a missing company throws before the query runs.
    empresa(codigoEmpresa);
    data::Query q(m_db);
    q.setSql(kSelectParametros);
    q.setParam(QStringLiteral("E"), codigoEmpresa);
    q.open();
    CertificadoGuardado g;
    // A company without a row gives existe false and empty fields.
    if (q.eof())
        return g;
    g.existe = true;
    g.caminho = q.field(QStringLiteral("ACBR_CAMINHO_CERTIFICADO")).asString();
    // Only whether a password is kept is reported; the password itself is never returned.
    g.temSenha = !q.field(QStringLiteral("ACBR_SENHA_CERTIFICADO")).asString().isEmpty();
    g.numeroSerie = q.field(QStringLiteral("ACBR_NUMERO_SERIE")).asString();
    return g;
}

InfoCertificado ConfiguracaoEmpresa::conferir(qint64 codigoEmpresa, const QString &caminho, const xml::Segredo &senha,
                                              const QDateTime &agora)
{
    // The steps run in this order: company, opening the PFX (its own errors), validity at `agora`,
    // then the CNPJ root.
    const Empresa e = empresa(codigoEmpresa);
    // Not a PFX, wrong password and an unsupported algorithm each have their own message there.
    const std::shared_ptr<const xml::Certificate> cert = xml::Certificate::fromFile(caminho, senha);
    cert->verificarValidade(agora);
    InfoCertificado i;
    // Kept absolute so the stored path does not depend on the working directory of a later run.
    i.caminho = QFileInfo(caminho).absoluteFilePath();
    i.titular = cert->commonName();
    i.cnpj = cert->cnpj();
    i.raizCnpj = i.cnpj.left(8);
    i.numeroSerie = numeroSerie(cert->leaf());
    i.validoDe = cert->notBefore();
    i.validoAte = cert->notAfter();
    // Example: a company CNPJ "12.345.678/0001-90" gives root "12345678", which must equal the
    // first eight characters of the certificate's CNPJ.
    const QString raizEmpresa = digitos(e.cnpj).left(8);
    if (i.raizCnpj.isEmpty())
        throw Error(QStringLiteral("O certificado %1 não traz um CNPJ no titular (%2): não assina eventos de empresa.")
                        .arg(caminho, cert->subject()));
    if (i.raizCnpj != raizEmpresa)
        throw Error(QStringLiteral("O certificado %1 é da raiz de CNPJ %2 e a empresa %3 é da raiz %4: a Receita recusa "
                                   "eventos assinados por outra raiz (MS0004).")
                        .arg(caminho, i.raizCnpj)
                        .arg(codigoEmpresa)
                        .arg(raizEmpresa));
    return i;
}

InfoCertificado ConfiguracaoEmpresa::conferirGuardado(qint64 codigoEmpresa, const QDateTime &agora)
{
    empresa(codigoEmpresa);
    data::Query q(m_db);
    q.setSql(kSelectParametros);
    q.setParam(QStringLiteral("E"), codigoEmpresa);
    q.open();
    // No row and a row with an empty path both end in the same error with the command that sets
    // one.
    const QString caminho = q.eof() ? QString() : q.field(QStringLiteral("ACBR_CAMINHO_CERTIFICADO")).asString();
    if (caminho.isEmpty())
        throw Error(QStringLiteral("A empresa %1 não tem certificado; defina-o com: reinf-cli cert set --company %1 --pfx ARQUIVO")
                        .arg(codigoEmpresa));
    // Read before close, while the query still holds the row.
    const xml::Segredo senha(q.field(QStringLiteral("ACBR_SENHA_CERTIFICADO")).asString());
    q.close();
    return conferir(codigoEmpresa, caminho, senha, agora);
}

InfoCertificado ConfiguracaoEmpresa::definirCertificado(qint64 codigoEmpresa, const QString &caminho,
                                                        const xml::Segredo &senha, const QDateTime &agora)
{
    // The certificate is checked before any width check or write, so nothing is kept for a
    // certificate that fails.
    const InfoCertificado i = conferir(codigoEmpresa, caminho, senha, agora);
    // The columns' widths: a longer value would be cut or refused by the server.
    if (i.caminho.size() > 500)
        throw ValorInvalido(QStringLiteral("O caminho do certificado passa de 500 caracteres."));
    if (QString::fromUtf8(senha.reveal()).size() > 100)
        throw ValorInvalido(QStringLiteral("A senha do certificado passa de 100 caracteres."));
    const QVariantMap p{{QStringLiteral("E"), codigoEmpresa},
                        {QStringLiteral("C"), i.caminho},
                        {QStringLiteral("S"), QString::fromUtf8(senha.reveal())},
                        {QStringLiteral("N"), i.numeroSerie}};
    data::Transacao t(m_db);
    // The count runs inside the transaction, so choosing UPDATE or INSERT and doing it happen
    // together.
    const bool existe = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM PELIX_NFE.PARAMETROS WHERE CODIGO_EMPRESA = :E"),
                                    {{QStringLiteral("E"), codigoEmpresa}})
                            .toLongLong() > 0;
    m_db.execute(existe ? QStringLiteral("UPDATE PELIX_NFE.PARAMETROS SET ACBR_CAMINHO_CERTIFICADO = :C,"
                                         " ACBR_SENHA_CERTIFICADO = :S, ACBR_NUMERO_SERIE = :N WHERE CODIGO_EMPRESA = :E")
                        : QStringLiteral("INSERT INTO PELIX_NFE.PARAMETROS (CODIGO_EMPRESA, ACBR_CAMINHO_CERTIFICADO,"
                                         " ACBR_SENHA_CERTIFICADO, ACBR_NUMERO_SERIE) VALUES (:E, :C, :S, :N)"),
                 p);
    t.commit();
    return i;
}

} // namespace reinf::service
