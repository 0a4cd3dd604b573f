// Object model of the EFD-Reinf events the system sends, named as the event loaders fill them:
// Eventos.ReinfEventos.R2010.New().evtServTom.infoServTom.ideEstabObra.idePrestServ.nfs.New()...
// Enumerations keep the component's order (the loaders assign ordinals); the writer turns them
// into the layout's literals (EventWriter.cpp).
#pragma once

#include "platform/core/Money.h"
#include "platform/reinfxml/TiposEvento.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

namespace reinf::xml {

class Configuracoes;
class Signer;

// A list whose items keep their address while it grows (loaders hold references).
template <typename T>
class Colecao {
public:
    T &New() { return m_items.emplace_back(); }
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    T &operator[](int i) { return m_items.at(static_cast<size_t>(i)); }
    const T &operator[](int i) const { return m_items.at(static_cast<size_t>(i)); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::deque<T> m_items;
};

// ---- enumerations (component order; literal in the comment) ----
enum TModoLancamento { toInclusao, toAlteracao, toExclusao };
enum TIndRetificacao { trOriginal, trRetificacao };                 // 1, 2
enum TProcEmi { peAplicContribuinte = 1, peAplicGoverno = 2 };      // value = literal
enum TtpInsc { tiCNPJ, tiCPF, tiCNO, tiCAEPF };                     // 1, 2, 4, 3
enum TSimNao { tpSim, tpNao };                                      // S, N
enum TClassTrib {
    ct00, ct01, ct02, ct03, ct04, ct06, ct07, ct08, ct10, ct11, ct13, ct14,
    ct21, ct22, ct60, ct70, ct80, ct85, ct99,
};                                                                  // two digits of the name
enum TTipoProcesso { tpAdministrativo, tpJudicial };                // 1, 2
enum TIndAutoria { taContribuinte, taOutraEntidade };               // 1, 2
enum TIndSusp {
    siLiminarMandadoSeguranca,                                      // 01
    siDepositoJudicialMontanteIntegral,                             // 02
    siDepositoAdministrativoMontanteIntegral,                       // 03
    siAntecipacaoTutela,                                            // 04
    siLiminarMedidaCautelar,                                        // 05
    siSentencaMandadoSegurancaFavoravelContribuinte,                // 08
    siSentencaAcaoOrdinariaFavContribuinteConfirmadaPeloTRF,        // 09
    siAcordaoTRFFavoravelContribuinte,                              // 10
    siAcordaoSTJRecursoEspecialFavoravelContribuinte,               // 11
    siAcordaoSTFRecursoExtraordinarioFavoravelContribuinte,         // 12
    siSentenca1instanciaNaoTransitadaJulgadoEfeitoSusp,             // 13
    siDecisaoDefinitivaAFavorDoContribuinte,                        // 90
    siSemSuspensaoDaExigibilidade,                                  // 92
};
enum TIndObra { ioNaoeObraDeConstrucaoCivil, ioObraDeConstrucaoCivilTotal, ioObraDeConstrucaoCivilParcial }; // 0,1,2
enum TIndCPRB { icNaoContribuintePrevRecBruta, icContribuintePrevRecBruta };                                // 0,1
enum TIndComercializacao { icComProdRuralPJAgroindustria, icComProdPAA, icComProdMercadoExterno };         // 1,8,9
enum TIndAquisicao { iaProdRuralPF, iaProdRuraPFPAA, iaPF, iaIsentaPFPAA, iaProdRuraPJPAA, iaIsentaPJPAA, iaExternoPF }; // 1..7
enum TTipoAjuste { taReducao, taAcrescimo };                        // 0, 1
enum TCodigoAjuste { ca01, ca02, ca03, ca04, ca05, ca06, ca07, ca08, ca09, ca10, ca11 }; // 1..11
enum TIndFechamentoReabertura { tfrFechamento, tfrReabertura };     // 0, 1 (as the XSD says)
enum TIsencaoImunidade { tiiNenhum, tiiIsento, tiiImune };          // omitted, 2, 3

// ---- common groups ----
struct IdeEvento {
    TIndRetificacao indRetif = trOriginal;
    QString NrRecibo;              // only for a rectification (never sent by the system)
    QString perApur;               // "yyyy-mm" (a "yyyy-mm-dd" text is cut to the month)
    TProcEmi procEmi = peAplicContribuinte;
    QString verProc;
    // tpAmb comes from Configuracoes.WebServices.Ambiente.
};

struct IdeContri {
    TtpInsc tpInsc = tiCNPJ;
    QString nrInsc;                // CNPJ/CPF digits; a CNPJ is sent as its 8-digit root
};

struct IdePeriodo {
    QString iniValid;              // "yyyy-mm"
    QString fimValid;              // "yyyy-mm" or empty
};

struct IdeRespInf {
    QString nmResp, cpfResp, telefone, email;
};

// ---- R-1000 ----
struct Contato {
    QString nmCtt, cpfCtt, foneFixo, foneCel, email;
};
struct SoftwareHouseItem {
    QString cnpjSoftHouse, nmRazao, nmCont, telefone, email;
};
struct InfoCadastro {
    TClassTrib classTrib = ct00;
    int indEscrituracao = 0;
    int indDesoneracao = 0;
    int indAcordoIsenMulta = 0;
    int indSitPJ = 0;
    Contato contato;
    Colecao<SoftwareHouseItem> SoftwareHouse;
};
struct InfoContribuinte {
    IdePeriodo idePeriodo;
    InfoCadastro infoCadastro;
    IdePeriodo novaValidade;       // alteration only; empty iniValid = absent
};
struct EvtInfoContri {
    qint64 Sequencial = 0;
    TModoLancamento ModoLancamento = toInclusao;
    IdeEvento ideEvento;
    IdeContri ideContri;
    InfoContribuinte infoContribuinte;
};

// ---- R-1070 ----
struct InfoSuspItem {
    QString codSusp;
    TIndSusp indSusp = siLiminarMandadoSeguranca;
    QDate dtDecisao;
    TSimNao indDeposito = tpNao;
};
struct DadosProcJud {
    QString ufVara, codMunic, idVara;
};
struct IdeProcesso {
    TTipoProcesso tpProc = tpAdministrativo;
    QString nrProc;
    QString iniValid, fimValid;
    TIndAutoria indAutoria = taContribuinte;
    Colecao<InfoSuspItem> infoSusp;
    DadosProcJud dadosProcJud;     // sent for judicial processes only
};
struct InfoProcesso {
    IdeProcesso ideProcesso;
    IdePeriodo novaValidade;
};
struct EvtTabProcesso {
    qint64 Sequencial = 0;
    TModoLancamento ModoLancamento = toInclusao;
    IdeEvento ideEvento;
    IdeContri ideContri;
    InfoProcesso infoProcesso;
};

// ---- R-2010 ----
struct InfoTpServItem {
    QString tpServico;
    Money vlrBaseRet, vlrRetencao, vlrRetSub, vlrNRetPrinc;
    Money vlrServicos15, vlrServicos20, vlrServicos25, vlrAdicional, vlrNRetAdic;
};
struct NfsItem {
    QString serie, numDocto;
    QDate dtEmissaoNF;
    Money vlrBruto;
    QString obs;
    Colecao<InfoTpServItem> infoTpServ;
};
struct InfoProcRetPrItem {
    TTipoProcesso tpProcRetPrinc = tpAdministrativo;
    QString nrProcRetPrinc, codSuspPrinc;
    Money valorPrinc;
};
struct InfoProcRetAdItem {
    TTipoProcesso tpProcRetAdic = tpAdministrativo;
    QString nrProcRetAdic, codSuspAdic;
    Money valorAdic;
};
struct IdePrestServ {
    QString cnpjPrestador;
    Money vlrTotalBruto, vlrTotalBaseRet, vlrTotalRetPrinc;
    Money vlrTotalRetAdic, vlrTotalNRetPrinc, vlrTotalNRetAdic;
    TIndCPRB indCPRB = icNaoContribuintePrevRecBruta;
    Colecao<NfsItem> nfs;
    Colecao<InfoProcRetPrItem> infoProcRetPr;
    Colecao<InfoProcRetAdItem> infoProcRetAd;
};
struct IdeEstabObra {
    TtpInsc tpInscEstab = tiCNPJ;
    QString nrInscEstab;
    TIndObra indObra = ioNaoeObraDeConstrucaoCivil;
    IdePrestServ idePrestServ;
};
struct InfoServTom {
    IdeEstabObra ideEstabObra;
};
struct EvtServTom {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    InfoServTom infoServTom;
};

// ---- R-2050 ----
struct InfoProc2050Item {
    TTipoProcesso tpProc = tpAdministrativo;
    QString nrProc, codSusp;
    Money vlrCPSusp, vlrRatSusp, vlrSenarSusp;
};
struct TipoComItem {
    TIndComercializacao indCom = icComProdRuralPJAgroindustria;
    Money vlrRecBruta;
    Colecao<InfoProc2050Item> infoProc;
};
struct IdeEstab2050 {
    TtpInsc tpInscEstab = tiCNPJ;
    QString nrInscEstab;
    Money vlrRecBrutaTotal, vlrCPApur, vlrRatApur, vlrSenarApur;
    Money vlrCPSuspTotal, vlrRatSuspTotal, vlrSenarSuspTotal;
    Colecao<TipoComItem> tipoCom;
};
struct InfoComProd {
    IdeEstab2050 ideEstab;
};
struct EvtComProd {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    InfoComProd infoComProd;
};

// ---- R-2055 ----
struct InfoProc2055Item {
    QString nrProc, codSusp;
    Money vlrCPNRet, vlrRatNRet, vlrSenarNRet;
};
struct DetAquisItem {
    TIndAquisicao indAquis = iaProdRuralPF;
    Money vlrBruto, vlrCPDescPR, vlrRatDescPR, vlrSenarDesc;
    Colecao<InfoProc2055Item> infoProc;
};
struct IdeEstabAdquir {
    TtpInsc tpInscAdq = tiCNPJ;
    QString nrInscAdq;
    TtpInsc tpInscProd = tiCNPJ;   // not trusted: the writer derives it from nrInscProd's length
    QString nrInscProd;
    QString indOpcCP;              // "S" or empty
    Colecao<DetAquisItem> detAquis;
};
struct InfoAquisProd {
    IdeEstabAdquir ideEstabAdquir;
};
struct EvtAqProd {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    InfoAquisProd infoAquisProd;
};

// ---- R-2060 ----
struct TipoAjusteItem {
    TTipoAjuste tpAjuste = taReducao;
    TCodigoAjuste codAjuste = ca01;
    Money vlrAjuste;
    QString descAjuste;
    QString dtAjuste;              // "yyyy-mm"
};
struct InfoProc2060Item {
    TTipoProcesso tpProc = tpAdministrativo;
    QString nrProc, codSusp;
    Money vlrCPRBSusp;
};
struct TipoCodItem {
    QString codAtivEcon;
    Money vlrRecBrutaAtiv, vlrExcRecBruta, vlrAdicRecBruta, vlrBcCPRB, vlrCPRBapur;
    Colecao<TipoAjusteItem> tipoAjuste;
    Colecao<InfoProc2060Item> infoProc;
};
struct IdeEstab2060 {
    TtpInsc tpInscEstab = tiCNPJ;
    QString nrInscEstab;
    Money vlrRecBrutaTotal, vlrCPApurTotal, vlrCPRBSuspTotal;
    Colecao<TipoCodItem> tipoCod;
};
struct InfoCPRB {
    IdeEstab2060 ideEstab;
};
struct EvtCPRB {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    InfoCPRB infoCPRB;
};

// ---- R-2098 / R-2099 ----
struct EvtReabreEvPer {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
};
struct InfoFech2099 {
    TSimNao evtServTm = tpNao, evtServPr = tpNao, evtAssDespRec = tpNao, evtAssDespRep = tpNao;
    TSimNao evtComProd = tpNao, evtCPRB = tpNao, evtAquis = tpNao;
    TSimNao evtPgtos = tpNao;      // not in layout 2.01.02: accepted, never written
    QString compSemMovto;          // not in layout 2.01.02: accepted, never written
};
struct EvtFechaEvPer {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    IdeRespInf ideRespInf;         // all empty = absent
    InfoFech2099 infoFech;
};

// ---- R-4010 ----
struct IdeDepItem {
    QString cpfDep, relDep, descrDep;
};
struct InfoPgto4010Item {
    QDate dtFG;
    QDate compFP;                  // written as yyyy-mm; invalid date = absent
    QString indDecTerc;            // "S" or empty
    Money vlrRendBruto, vlrRendTrib, vlrIR;
    QString paisResidExt;
    QDate dtEscrCont;
    QString observ;
};
struct IdePgto4010Item {
    QString natRend, observ;
    Colecao<InfoPgto4010Item> infoPgto;
};
struct IdeBenef4010 {
    QString cpfBenef, nmBenef, ideEvtAdic;
    Colecao<IdeDepItem> ideDep;
    Colecao<IdePgto4010Item> idePgto;
};
struct IdeEstab4010 {
    TtpInsc tpInscEstab = tiCNPJ;
    QString nrInscEstab;
    IdeBenef4010 ideBenef;
};
struct EvtRetPF {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    IdeEstab4010 ideEstab;
};

// ---- R-4020 ----
struct Retencoes4020 {
    Money vlrBaseIR, vlrIR, vlrBaseAgreg, vlrAgreg, vlrBaseCSLL, vlrCSLL;
    Money vlrBaseCofins, vlrCofins, vlrBasePP, vlrPP;
};
struct InfoPgto4020Item {
    QDate dtFG;
    Money vlrBruto;
    QString indFciScp;             // "1", "2" or empty
    QString nrInscFciScp;
    QString indJud;                // "S", "N" or empty
    QString paisResidExt;
    QDate dtEscrCont;
    QString observ;
    Retencoes4020 retencoes;       // zero pairs omitted; all zero = group absent
};
struct IdePgto4020Item {
    QString natRend, observ;
    Colecao<InfoPgto4020Item> infoPgto;
};
struct IdeBenef4020 {
    QString cnpjBenef, nmBenef;
    TIsencaoImunidade isenImun = tiiNenhum;
    QString ideEvtAdic;
    Colecao<IdePgto4020Item> idePgto;
};
struct IdeEstab4020 {
    TtpInsc tpInscEstab = tiCNPJ;
    QString nrInscEstab;
    IdeBenef4020 ideBenef;
};
struct EvtRetPJ {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    IdeEstab4020 ideEstab;
};

// ---- R-4040 ----
struct InfoPgto4040Item {
    QDate dtFG;
    Money vlrLiq, vlrBaseIR, vlrIR;
    QDate dtEscrCont;
    QString descr;
};
struct IdeNatItem {
    QString natRend;
    Colecao<InfoPgto4040Item> infoPgto;
};
struct IdeEstab4040 {
    TtpInsc tpInscEstab = tiCNPJ;
    QString nrInscEstab;
    QString ideEvtAdic;
    Colecao<IdeNatItem> ideNat;    // regrouped by nature and day when written
};
struct EvtBenefNId {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    IdeEstab4040 ideEstab;
};

// ---- R-4080 ----
struct InfoRecItem {
    QDate dtFG;
    Money vlrBruto, vlrBaseIR, vlrIR;
    QString observ;
};
struct IdeRendItem {
    QString natRend, observ;
    Colecao<InfoRecItem> infoRec;
};
struct IdeFont {
    QString cnpjFont;
    Colecao<IdeRendItem> ideRend;
};
struct IdeEstab4080 {
    TtpInsc tpInscEstab = tiCNPJ;
    QString nrInscEstab;
    IdeFont ideFont;
};
struct EvtRetRec {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    IdeEstab4080 ideEstab;
};

// ---- R-4099 ----
struct InfoFech4099 {
    TIndFechamentoReabertura fechRet = tfrFechamento;
};
struct EvtFech {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    IdeRespInf ideRespInf;
    InfoFech4099 infoFech;
};

// ---- R-9000 ----
struct InfoExclusao {
    QString tpEvento;              // "R-2010"
    QString nrRecEvt;              // receipt of the excluded event
    QString perApu;                // "yyyy-mm" (written as perApur)
};
struct EvtExclusao {
    qint64 Sequencial = 0;
    IdeEvento ideEvento;
    IdeContri ideContri;
    InfoExclusao infoExclusao;
};

// ---- collection items ----
struct R1000Item { EvtInfoContri evtInfoContri; };
struct R1070Item { EvtTabProcesso evtTabProcesso; };
struct R2010Item { EvtServTom evtServTom; };
struct R2050Item { EvtComProd evtComProd; };
struct R2055Item { EvtAqProd evtAqProd; };
struct R2060Item { EvtCPRB evtCPRB; };
struct R2098Item { EvtReabreEvPer evtReabreEvPer; };
struct R2099Item { EvtFechaEvPer evtFechaEvPer; };
struct R4010Item { EvtRetPF evtRetPF; };
struct R4020Item { EvtRetPJ evtRetPJ; };
struct R4040Item { EvtBenefNId evtBenefNId; };
struct R4080Item { EvtRetRec evtRetRec; };
struct R4099Item { EvtFech evtFech; };
struct R9000Item { EvtExclusao evtExclusao; };

struct ReinfEventosColecoes {
    Colecao<R1000Item> R1000;
    Colecao<R1070Item> R1070;
    Colecao<R2010Item> R2010;
    Colecao<R2050Item> R2050;
    Colecao<R2055Item> R2055;
    Colecao<R2060Item> R2060;
    Colecao<R2098Item> R2098;
    Colecao<R2099Item> R2099;
    Colecao<R4010Item> R4010;
    Colecao<R4020Item> R4020;
    Colecao<R4040Item> R4040;
    Colecao<R4080Item> R4080;
    Colecao<R4099Item> R4099;
    Colecao<R9000Item> R9000;
};

// One signed event as the lot carries it.
struct EventoAssinado {
    TipoEvento tipo;
    QString id;                    // the event's id attribute (= the lot's evento/@Id)
    QByteArray xml;                // signed document WITHOUT XML declaration: embed byte for byte
    // The same as a standalone file (declaration + xml).
    QByteArray documento() const;
};

// One Eventos belongs to one thread at a time (the loaders fill it, then AssinarEventos runs);
// what it uses underneath (schema cache, signer) is shared safely between threads.
class Eventos {
public:
    Eventos();
    ~Eventos();
    Eventos(const Eventos &) = delete;
    Eventos &operator=(const Eventos &) = delete;

    ReinfEventosColecoes ReinfEventos;

    void Clear();                  // every collection and the signed results
    int Count() const;             // events loaded, all kinds

    // For every loaded event, in kind order then load order: build the XML (layout 2.01.02),
    // validate it against its XSD (errors raised as reinf::Error in Geral.FormatoAlerta), sign it
    // with the configured certificate and keep it in Assinados(). `agora` stamps the ids.
    // Throws reinf::Error (1.x layout, certificate, schema folder, validation, signature).
    const std::vector<EventoAssinado> &AssinarEventos(Configuracoes &config,
                                                      const QDateTime &agora = QDateTime::currentDateTime());
    const std::vector<EventoAssinado> &Assinados() const { return m_assinados; }

private:
    std::vector<EventoAssinado> m_assinados;
    std::shared_ptr<const void> m_certUsado;
    std::shared_ptr<Signer> m_signer;
};

} // namespace reinf::xml
