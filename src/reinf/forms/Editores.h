// The windows the detail form opens through hooks (the R-2050 and R-2060 editors, the returns
// viewer, the protocol report), so that tests can answer in their place. The R-4040 and R-4080
// dialogs are opened by the withholding tabs on their own rows.
#pragma once

#include "platform/data/Database.h"
#include "reinf/engine/EnumTipoEvento.h"
#include "reinf/service/Relatorios.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

class QWidget;

namespace reinf::forms {

struct Editores {
    // The assessment being edited; the editor re-reads its rows itself.
    std::function<void(QWidget *pai, data::Database &db, qint64 idApuracao)> abrirEditorR2050;
    std::function<void(QWidget *pai, data::Database &db, qint64 idApuracao)> abrirEditorR2060;
    // "Alterar" of the R-2050 / CPRB tabs: the editor on the row whose key is `chave`.
    std::function<void(QWidget *pai, data::Database &db, qint64 idApuracao, qint64 chave)> alterarEditorR2050;
    std::function<void(QWidget *pai, data::Database &db, qint64 idApuracao, qint64 chave)> alterarEditorR2060;
    // TF_ReinfRetorno for one kind of the assessment.
    std::function<void(QWidget *pai, data::Database &db, qint64 idApuracao, engine::EnumTipoEvento tipo)> mostrarRetornos;
    // The protocol report ("Apuração Reinf - Protocolos de Autorização") of non-empty rows.
    struct CabecalhoProtocolos {
        QString empresa, apuracao, periodo, usuarioFechamento, dataFechamento, dataTransmissao;
    };
    std::function<void(QWidget *pai, const CabecalhoProtocolos &cabecalho,
                       const std::vector<service::LinhaProtocolo> &linhas)>
        imprimirProtocolos;
};

// The installed hooks: the windows of JanelasLancamentos.h, the protocols as a PDF the user saves (never empty).
Editores &editores();
// Puts back the defaults (tests).
void restauraEditores();
// The protocol report written to a PDF file.
void protocolosEmPdf(const QString &arquivo, const Editores::CabecalhoProtocolos &cabecalho,
                     const std::vector<service::LinhaProtocolo> &linhas, const QDateTime &emissao);

} // namespace reinf::forms
