// A company's set-up without a screen: the contributor data a new assessment starts from (kept
// on the company's latest assessment) and the A1 certificate that signs its events, checked
// against the company before it is kept.
#pragma once

#include "platform/data/Database.h"
#include "platform/reinfxml/Configuracoes.h"
#include "reinf/service/Cadastro.h"
#include "reinf/service/Validacao.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace reinf::service {

// A value the user gave is wrong (not the state of the data): the CLI answers it as a usage error.
class ValorInvalido : public ErroValidacao {
public:
    using ErroValidacao::ErroValidacao;
};

// What the company's latest assessment carries to the next one.
struct DadosEmpresa {
    Empresa empresa;
    qint64 idApuracao = 0;          // 0: the company has no assessment yet
    QString competencia;            // "Março/2024"
    SituacaoApuracao situacao = SituacaoApuracao::Aberto;
    QString situacaoDesc;
    DadosContribuinte dados;        // the defaults of a first assessment when idApuracao is 0
    Responsavel responsavel;        // codigo 0: none
    HabilitacaoContribuinte habilitacao;
};

// The changes of `company set`; unset = keep.
struct AlteracaoEmpresa {
    std::optional<int> ambiente, indicativoEscrituracaoEcd, indicativoDesoneracaoFolha, possuiAcordoIsencaoMulta,
        situacaoPessoaJuridica;
    std::optional<QString> classificacaoTributaria, contatoNome, contatoCpf, contatoTelFixo, contatoTelCelular,
        contatoEmail;
    std::optional<QDate> validadeInicial;
    std::optional<std::optional<qint64>> responsavel;   // set to nullopt: no responsible person

    bool vazia() const;
};

// What `set` did besides storing the values.
struct ResultadoAlteracao {
    DadosEmpresa depois;
    bool alterado = false;          // something differed from what was kept
    bool enviaR1000 = false;        // stamped so that the next closing sends the new data
};

// A certificate opened and checked for a company.
struct InfoCertificado {
    QString caminho;
    QString titular;                // the subject's common name
    QString cnpj, raizCnpj;         // from the common name; raizCnpj: its first 8 digits
    QString numeroSerie;            // hexadecimal
    QDateTime validoDe, validoAte;  // UTC
};

// The certificate kept for a company (PELIX_NFE.PARAMETROS).
struct CertificadoGuardado {
    bool existe = false;            // the company has a row
    QString caminho;
    bool temSenha = false;
    QString numeroSerie;
};

class ConfiguracaoEmpresa {
public:
    explicit ConfiguracaoEmpresa(data::Database db);

    // ErroValidacao when the company does not exist.
    DadosEmpresa dados(qint64 codigoEmpresa);
    // Checks every value first (ValorInvalido), then stores them on the latest assessment with
    // the contributor tab's rules (ErroValidacao when that assessment may not change them), all
    // or nothing. When the company's R-1000 was already sent and the data changed, stamps them
    // so that the next closing sends them. A company without assessment is refused: its data
    // are given to `new`.
    ResultadoAlteracao alterar(qint64 codigoEmpresa, const AlteracaoEmpresa &alteracao);

    CertificadoGuardado certificadoGuardado(qint64 codigoEmpresa);
    // Opens the PFX with `senha` and checks it for the company: a PFX, the right password, in
    // its validity at `agora`, of the company's CNPJ root. reinf::Error with the reason otherwise.
    InfoCertificado conferir(qint64 codigoEmpresa, const QString &caminho, const xml::Segredo &senha,
                             const QDateTime &agora = QDateTime::currentDateTimeUtc());
    // The kept certificate checked with its kept password.
    InfoCertificado conferirGuardado(qint64 codigoEmpresa, const QDateTime &agora = QDateTime::currentDateTimeUtc());
    // conferir, then keeps path, password and serial number for the company.
    InfoCertificado definirCertificado(qint64 codigoEmpresa, const QString &caminho, const xml::Segredo &senha,
                                       const QDateTime &agora = QDateTime::currentDateTimeUtc());

private:
    Empresa empresa(qint64 codigoEmpresa);

    data::Database m_db;
};

} // namespace reinf::service
