// Sample events for tests and benchmarks.
#include "reinfxml/Amostras.h"

namespace reinf::xml::amostras {

namespace {

// Values are given in cents, so m(1500000) is 15000,00 in the written XML.
Money m(qint64 cents) { return Money::fromCents(cents); }

// Fills the identification every kind shares: an original (not a rectification), period 2024-04,
// and emission by the contributor's application. EventosTest expects ideContri to be written with
// only the first eight digits of this number.
void comum(IdeEvento &ide, IdeContri &c)
{
    ide.indRetif = trOriginal;
    ide.perApur = QStringLiteral("2024-04");
    ide.procEmi = peAplicContribuinte;
    ide.verProc = QStringLiteral("reinf-1.0");
    c.tpInsc = tiCNPJ;
    c.nrInsc = QStringLiteral("12345678000195");   // full digits, as the loaders give them
}

// The CPF and phone are punctuated and the name is accented. The R-2099 case in EventosTest
// expects digits only and no accents in the output.
void resp(IdeRespInf &r)
{
    r.nmResp = QStringLiteral("José da Conceição");
    r.cpfResp = QStringLiteral("123.456.789-09");
    r.telefone = QStringLiteral("(11) 98765-4321");
    r.email = QStringLiteral("fiscal@empresa.com.br");
}

} // namespace

const std::vector<TipoEvento> &tiposEnviados()
{
    static const std::vector<TipoEvento> t{TipoEvento::R1000, TipoEvento::R1070, TipoEvento::R2010, TipoEvento::R2050,
                                           TipoEvento::R2055, TipoEvento::R2060, TipoEvento::R2098, TipoEvento::R2099,
                                           TipoEvento::R4010, TipoEvento::R4020, TipoEvento::R4040, TipoEvento::R4080,
                                           TipoEvento::R4099, TipoEvento::R9000};
    return t;
}

// Appends one new event of the given kind through New() on the matching list, so repeated calls
// accumulate events. The seq value becomes Sequencial; in EventosTest the event id ends in the
// sequence's last five digits, so 7 gives 00007 and 123456 gives 23456.
void preencher(Eventos &ev, TipoEvento tipo, bool completo, qint64 seq)
{
    auto &r = ev.ReinfEventos;
    switch (tipo) {
    case TipoEvento::R1000: {
        auto &e = r.R1000.New().evtInfoContri;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        // The complete variant is an alteration and the simple one an inclusion, written as
        // <alteracao> and <inclusao>.
        e.ModoLancamento = completo ? toAlteracao : toInclusao;
        auto &ic = e.infoContribuinte;
        ic.idePeriodo.iniValid = QStringLiteral("2024-01");
        // The end of validity and the new validity exist only in the alteration. The inclusion
        // case expects neither in the output.
        if (completo) {
            ic.idePeriodo.fimValid = QStringLiteral("2024-03");
            ic.novaValidade.iniValid = QStringLiteral("2024-04");
        }
        ic.infoCadastro.classTrib = ct99;
        ic.infoCadastro.indEscrituracao = 1;
        ic.infoCadastro.indDesoneracao = 0;
        ic.infoCadastro.indAcordoIsenMulta = 0;
        ic.infoCadastro.indSitPJ = 0;
        // The ampersand, angle brackets and accents exercise escaping and accent removal: the
        // output has &amp; and &lt;, and the accents are dropped unless RetirarAcentos is off.
        ic.infoCadastro.contato.nmCtt = QStringLiteral("Maria Antônia & Filhos <Contábil>");
        ic.infoCadastro.contato.cpfCtt = QStringLiteral("12345678909");
        // An empty fixed phone is left out of the output, as the inclusion case checks.
        ic.infoCadastro.contato.foneFixo = completo ? QStringLiteral("1133334444") : QString();
        ic.infoCadastro.contato.foneCel = QStringLiteral("11987654321");
        ic.infoCadastro.contato.email = QStringLiteral("contato@empresa.com.br");
        // Clear() before New() leaves exactly one software-house entry.
        ic.infoCadastro.SoftwareHouse.Clear();
        auto &s = ic.infoCadastro.SoftwareHouse.New();
        s.cnpjSoftHouse = QStringLiteral("11222333000181");
        s.nmRazao = QStringLiteral("SOFTWARE FISCAL LTDA");
        s.nmCont = QStringLiteral("Suporte");
        s.telefone = QStringLiteral("1140040000");
        s.email = QStringLiteral("suporte@software.com.br");
        break;
    }
    case TipoEvento::R1070: {
        auto &e = r.R1070.New().evtTabProcesso;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        e.ModoLancamento = completo ? toAlteracao : toInclusao;
        auto &p = e.infoProcesso.ideProcesso;
        // The simple variant is administrative with suspension indicator 90. The complete variant
        // is judicial with indicator 01 and carries court data.
        p.tpProc = completo ? tpJudicial : tpAdministrativo;
        p.nrProc = QStringLiteral("00012345620234036100");
        p.iniValid = QStringLiteral("2024-01");
        p.fimValid = completo ? QStringLiteral("2024-12") : QString();
        p.indAutoria = taContribuinte;
        auto &s = p.infoSusp.New();
        s.codSusp = QStringLiteral("1");
        s.indSusp = completo ? siLiminarMandadoSeguranca : siDecisaoDefinitivaAFavorDoContribuinte;
        s.dtDecisao = QDate(2023, 11, 20);
        s.indDeposito = tpNao;
        // The loader fills the court data for administrative processes too (empty there).
        p.dadosProcJud.ufVara = completo ? QStringLiteral("SP") : QString();
        p.dadosProcJud.codMunic = completo ? QStringLiteral("3550308") : QString();
        p.dadosProcJud.idVara = completo ? QStringLiteral("12") : QString();
        break;
    }
    case TipoEvento::R2010: {
        auto &e = r.R2010.New().evtServTom;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        auto &est = e.infoServTom.ideEstabObra;
        est.tpInscEstab = tiCNPJ;
        est.nrInscEstab = QStringLiteral("12345678000195");
        est.indObra = ioNaoeObraDeConstrucaoCivil;
        auto &p = est.idePrestServ;
        p.cnpjPrestador = QStringLiteral("11222333000181");
        // The totals add up the two notes below: gross 1000000 + 500000 = 1500000 cents, and
        // retention 110000 + 55000 = 165000.
        p.vlrTotalBruto = m(1500000);
        p.vlrTotalBaseRet = m(1500000);
        p.vlrTotalRetPrinc = m(165000);
        // A default Money is zero. The simple case expects these zero optional totals to be
        // omitted.
        p.vlrTotalRetAdic = completo ? m(1234) : Money();
        p.vlrTotalNRetPrinc = completo ? m(10000) : Money();
        p.vlrTotalNRetAdic = completo ? m(500) : Money();
        p.indCPRB = icNaoContribuintePrevRecBruta;
        for (int i = 0; i < 2; ++i) {
            auto &nf = p.nfs.New();
            // Only the first note has a series. The second note's empty series is written as
            // <serie>0</serie>.
            nf.serie = i == 0 ? QStringLiteral("1") : QString();
            nf.numDocto = QString::number(1001 + i);
            // The notes are dated 10 + 12*i, giving 10 and 22 April.
            nf.dtEmissaoNF = QDate(2024, 4, 10 + 12 * i);
            nf.vlrBruto = m(i == 0 ? 1000000 : 500000);
            auto &t = nf.infoTpServ.New();
            t.tpServico = QStringLiteral("100000003");
            t.vlrBaseRet = nf.vlrBruto;
            t.vlrRetencao = m(i == 0 ? 110000 : 55000);
            // Only the first note gets the optional detail values, and they match the complete
            // totals: 10000, 1234 and 500.
            if (completo && i == 0) {
                t.vlrNRetPrinc = m(10000);
                t.vlrServicos15 = m(5000);
                t.vlrAdicional = m(1234);
                t.vlrNRetAdic = m(500);
            }
        }
        // The process amounts equal the non-withheld totals: 10000 for the principal and 500 for
        // the additional.
        if (completo) {
            auto &pr = p.infoProcRetPr.New();
            pr.tpProcRetPrinc = tpJudicial;
            pr.nrProcRetPrinc = QStringLiteral("00012345620234036100");
            pr.codSuspPrinc = QStringLiteral("1");
            pr.valorPrinc = m(10000);
            auto &pa = p.infoProcRetAd.New();
            pa.tpProcRetAdic = tpAdministrativo;
            pa.nrProcRetAdic = QStringLiteral("123456");
            pa.valorAdic = m(500);
        }
        break;
    }
    case TipoEvento::R2050: {
        auto &e = r.R2050.New().evtComProd;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        auto &est = e.infoComProd.ideEstab;
        est.nrInscEstab = QStringLiteral("12345678000195");
        // Revenue of 10000000 cents is 100000,00. The apportioned values sit under the
        // establishment, and the suspended total appears only in the complete variant.
        est.vlrRecBrutaTotal = m(10000000);
        est.vlrCPApur = m(120000);
        est.vlrRatApur = m(10000);
        est.vlrSenarApur = m(25000);
        if (completo)
            est.vlrCPSuspTotal = m(1000);
        auto &t = est.tipoCom.New();
        t.indCom = icComProdRuralPJAgroindustria;
        t.vlrRecBruta = m(10000000);
        // The complete variant adds a second commercialisation type with zero revenue. Its
        // <vlrRecBruta>0,00</vlrRecBruta> must still be written.
        if (completo) {
            auto &p = t.infoProc.New();
            p.tpProc = tpJudicial;
            p.nrProc = QStringLiteral("00012345620234036100");
            p.codSusp = QStringLiteral("2");
            p.vlrCPSusp = m(1000);
            auto &t2 = est.tipoCom.New();
            t2.indCom = icComProdMercadoExterno;
            t2.vlrRecBruta = m(0);
        }
        break;
    }
    case TipoEvento::R2055: {
        auto &e = r.R2055.New().evtAqProd;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        auto &a = e.infoAquisProd.ideEstabAdquir;
        a.tpInscAdq = tiCNPJ;
        a.nrInscAdq = QStringLiteral("12345678000195");
        a.tpInscProd = tiCPF;   // whatever the loader says, the CPF's length decides
        // The producer's CPF is punctuated. The output expects digits only and tpInscProd 2.
        a.nrInscProd = QStringLiteral("123.456.789-09");
        // The option indicator is set only in the complete variant; the simple case checks that
        // indOpcCP is absent.
        a.indOpcCP = completo ? QStringLiteral("S") : QString();
        auto &d = a.detAquis.New();
        d.indAquis = iaProdRuralPF;
        d.vlrBruto = m(5000000);
        d.vlrCPDescPR = m(60000);
        d.vlrRatDescPR = m(5000);
        d.vlrSenarDesc = m(12500);
        if (completo) {
            // This process is written as infoProcJud with nrProcJud, not as infoProc.
            auto &p = d.infoProc.New();
            p.nrProc = QStringLiteral("00012345620234036100");
            p.codSusp = QStringLiteral("3");
            p.vlrCPNRet = m(60000);
        }
        break;
    }
    case TipoEvento::R2060: {
        auto &e = r.R2060.New().evtCPRB;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        auto &est = e.infoCPRB.ideEstab;
        est.tpInscEstab = tiCNPJ;
        est.nrInscEstab = QStringLiteral("12345678000195");
        est.vlrRecBrutaTotal = m(100000);
        est.vlrCPApurTotal = m(2325);
        auto &t = est.tipoCod.New();
        t.codAtivEcon = QStringLiteral("10010100");
        t.vlrRecBrutaAtiv = m(100000);
        // In the simple variant, exclusion and addition are zero but are still written as 0,00.
        t.vlrExcRecBruta = completo ? m(10000) : Money();
        t.vlrAdicRecBruta = completo ? m(3000) : Money();
        // The base is revenue plus addition minus exclusion. Complete: 100000 + 3000 - 10000 =
        // 93000 cents, written as 930,00. Simple: 100000, written as 1000,00.
        t.vlrBcCPRB = t.vlrRecBrutaAtiv + t.vlrAdicRecBruta - t.vlrExcRecBruta;
        t.vlrCPRBapur = m(2325);
        if (completo) {
            // Two adjustments: a reduction that matches the exclusion of 10000, and an addition
            // that matches the 3000. The reduction is written with tpAjuste 0 and codAjuste 6.
            auto &a = t.tipoAjuste.New();
            a.tpAjuste = taReducao;
            a.codAjuste = ca06;
            a.vlrAjuste = m(10000);
            a.descAjuste = QStringLiteral("Vendas canceladas no mês de abril");   // cut to 20
            a.dtAjuste = QStringLiteral("2024-04");
            auto &b = t.tipoAjuste.New();
            b.tpAjuste = taAcrescimo;
            b.codAjuste = ca03;
            b.vlrAjuste = m(3000);
            b.descAjuste = QStringLiteral("Diferimento");
            b.dtAjuste = QStringLiteral("2024-03");
            auto &p = t.infoProc.New();
            p.tpProc = tpJudicial;
            p.nrProc = QStringLiteral("00012345620234036100");
            p.vlrCPRBSusp = m(100);
            // The suspended total is the single process's 100.
            est.vlrCPRBSuspTotal = m(100);
        }
        break;
    }
    case TipoEvento::R2098: {
        auto &e = r.R2098.New().evtReabreEvPer;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        break;
    }
    case TipoEvento::R2099: {
        auto &e = r.R2099.New().evtFechaEvPer;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        if (completo)
            resp(e.ideRespInf);
        e.infoFech.evtServTm = tpSim;
        // The simple variant marks acquisitions N and sets compSemMovto. The output writes neither
        // compSemMovto nor evtPgtos in any case.
        e.infoFech.evtAquis = completo ? tpSim : tpNao;
        e.infoFech.evtPgtos = tpNao;
        e.infoFech.compSemMovto = completo ? QString() : QStringLiteral("2024-04");
        break;
    }
    case TipoEvento::R4010: {
        auto &e = r.R4010.New().evtRetPF;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        e.ideEstab.nrInscEstab = QStringLiteral("12345678000195");
        auto &b = e.ideEstab.ideBenef;
        b.cpfBenef = QStringLiteral("12345678909");
        b.ideEvtAdic = QStringLiteral("1");
        auto &p = b.idePgto.New();
        p.natRend = QStringLiteral("13002");
        p.observ = completo ? QString(250, QLatin1Char('x')) : QString();   // cut to 200
        auto &i = p.infoPgto.New();
        i.dtFG = QDate(2024, 4, 15);
        i.vlrRendBruto = m(300000);
        i.vlrRendTrib = m(300000);
        i.vlrIR = m(4500);
        if (completo) {
            // The competence is given as a full date but written as the month only, 2024-04.
            i.compFP = QDate(2024, 4, 15);
            i.indDecTerc = QStringLiteral("S");
            i.paisResidExt = QStringLiteral("105");
            i.dtEscrCont = QDate(2024, 4, 30);
            i.observ = QStringLiteral("Pagamento de aluguel");
        }
        break;
    }
    case TipoEvento::R4020: {
        auto &e = r.R4020.New().evtRetPJ;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        e.ideEstab.nrInscEstab = QStringLiteral("12345678000195");
        auto &b = e.ideEstab.ideBenef;
        b.cnpjBenef = QStringLiteral("11222333000181");
        b.isenImun = tiiNenhum;
        b.ideEvtAdic = QStringLiteral("1");
        auto &p = b.idePgto.New();
        p.natRend = QStringLiteral("17001");
        auto &i = p.infoPgto.New();
        i.dtFG = QDate(2024, 4, 15);
        i.vlrBruto = m(1000000);
        i.indJud = QStringLiteral("N");
        i.retencoes.vlrBaseIR = m(1000000);
        i.retencoes.vlrIR = m(15000);
        if (completo) {
            i.indFciScp = QStringLiteral("1");
            i.paisResidExt = QStringLiteral("105");
            i.dtEscrCont = QDate(2024, 4, 30);
            i.observ = QStringLiteral("Serviços técnicos");
            i.retencoes.vlrBaseCSLL = m(1000000);
            i.retencoes.vlrCSLL = m(10000);
            i.retencoes.vlrBaseCofins = m(1000000);
            i.retencoes.vlrCofins = m(30000);
            i.retencoes.vlrBasePP = m(1000000);
            i.retencoes.vlrPP = m(6500);
            auto &i2 = p.infoPgto.New();   // nothing withheld: no retencoes group at all
            i2.dtFG = QDate(2024, 4, 20);
            i2.vlrBruto = m(50000);
            i2.indJud = QStringLiteral("N");
        }
        break;
    }
    case TipoEvento::R4040: {
        auto &e = r.R4040.New().evtBenefNId;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        e.ideEstab.nrInscEstab = QStringLiteral("12345678000195");
        e.ideEstab.ideEvtAdic = QStringLiteral("1");
        // One ideNat per row, as the loader makes them.
        const int linhas = completo ? 5 : 1;
        // Five rows in the complete variant: nature 19001 for k = 0..2 and 19009 for k = 3, 4,
        // dated the 10th, 10th, 13th, 14th and 15th. The output groups the two rows of the 10th
        // into one payment of 1300,00 net, so five rows yield two natures.
        for (int k = 0; k < linhas; ++k) {
            auto &nat = e.ideEstab.ideNat.New();
            nat.natRend = k < 3 ? QStringLiteral("19001") : QStringLiteral("19009");
            auto &i = nat.infoPgto.New();
            i.dtFG = QDate(2024, 4, k < 2 ? 10 : 11 + k);
            i.vlrLiq = m(65000);
            i.vlrBaseIR = m(100000);
            i.vlrIR = m(35000);
            i.descr = QStringLiteral("Pagamento a beneficiário não identificado %1").arg(k);
        }
        break;
    }
    case TipoEvento::R4080: {
        auto &e = r.R4080.New().evtRetRec;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        e.ideEstab.nrInscEstab = QStringLiteral("12345678000195");
        e.ideEstab.ideFont.cnpjFont = QStringLiteral("11222333000181");
        // One ideRend per row, as the loader makes them.
        for (int k = 0; k < (completo ? 3 : 1); ++k) {
            // Three rows in the complete variant: 20001 for the first two and 20002 for the third,
            // dated 5, 6 and 7 April. The output places the two 20001 rows under one ideRend.
            auto &rd = e.ideEstab.ideFont.ideRend.New();
            rd.natRend = k < 2 ? QStringLiteral("20001") : QStringLiteral("20002");
            rd.observ = completo ? QStringLiteral("Natureza ") + rd.natRend : QString();
            auto &i = rd.infoRec.New();
            i.dtFG = QDate(2024, 4, 5 + k);
            i.vlrBruto = m(200000);
            i.vlrBaseIR = m(200000);
            i.vlrIR = m(3000);
            i.observ = completo ? QStringLiteral("Recebimento %1").arg(k) : QString();
        }
        break;
    }
    case TipoEvento::R4099: {
        auto &e = r.R4099.New().evtFech;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        if (completo)
            resp(e.ideRespInf);
        // Reopening is written as fechRet 1 and closing as 0.
        e.infoFech.fechRet = completo ? tfrReabertura : tfrFechamento;
        break;
    }
    case TipoEvento::R9000: {
        auto &e = r.R9000.New().evtExclusao;
        e.Sequencial = seq;
        comum(e.ideEvento, e.ideContri);
        // The kind is given without the dash and written as R-2010. perApu is written as perApur.
        e.infoExclusao.tpEvento = QStringLiteral("R2010");
        e.infoExclusao.nrRecEvt = QStringLiteral("12345-02-2010-2404-12345");
        e.infoExclusao.perApu = QStringLiteral("2024-04");
        break;
    }
    // Kinds not handled above add nothing, so Count() does not change.
    default:
        break;
    }
}

} // namespace reinf::xml::amostras
