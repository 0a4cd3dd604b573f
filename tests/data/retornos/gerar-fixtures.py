# Makes the return fixtures of this folder: XSD-valid lot returns whose R-9001/R-9005/R-9011/R-9015
# documents are signed with the test certificate (xmlsec1 CLI). Run with /usr/bin/python3.
import subprocess, os
PFX=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "certs", "teste-12345678000195.pfx")
SIG='<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><Reference URI="#%s"><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/><Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms><DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>'
NS={"evtTotal":"evtTotal","evtRet":"evtRet","evtTotalContrib":"evtTotalContrib","evtRetCons":"evtRetCons"}
def sign(elem, rid, body):
    ns="http://www.reinf.esocial.gov.br/schemas/%s/v2_01_02"%NS[elem]
    t='<?xml version="1.0" encoding="UTF-8"?>\n<Reinf xmlns="%s"><%s id="%s">%s</%s>%s</Reinf>\n'%(ns,elem,rid,body,elem,SIG%rid)
    open("t.xml","w").write(t)
    subprocess.run(["xmlsec1","--sign","--pkcs12",PFX,"--pwd","reinf-teste","--id-attr:id","%s:%s"%(ns,elem),"--output","s.xml","t.xml"],check=True)
    s=open("s.xml").read()
    assert s.startswith('<?xml')
    return s[s.index('\n')+1:].rstrip('\n')
def status(elem, cd, desc, ocorrs):
    x='<ideRecRetorno><ideStatus><cdRetorno>%d</cdRetorno><descRetorno>%s</descRetorno>'%(cd,desc)
    for (tp,loc,cod,dsc) in ocorrs:
        x+='<regOcorrs><tpOcorr>%d</tpOcorr>%s<codResp>%s</codResp><dscResp>%s</dscResp></regOcorrs>'%(tp,('<localErroAviso>%s</localErroAviso>'%loc) if loc else '',cod,dsc)
    return x+'</ideStatus></ideRecRetorno>'
IDE='<ideContri><tpInsc>1</tpInsc><nrInsc>12345678</nrInsc></ideContri>'
def lote(cd, desc, ocorrs=(), rec=None, eventos=()):
    x='<?xml version="1.0" encoding="UTF-8"?>\n<Reinf xmlns="http://www.reinf.esocial.gov.br/schemas/retornoLoteEventosAssincrono/v1_00_00"><retornoLoteEventosAssincrono><ideContribuinte><tpInsc>1</tpInsc><nrInsc>12345678</nrInsc></ideContribuinte><status><cdResposta>%d</cdResposta><descResposta>%s</descResposta>'%(cd,desc)
    if ocorrs:
        x+='<ocorrencias>'
        for (cod,dsc,tipo,loc) in ocorrs:
            x+='<ocorrencia><codigo>%s</codigo><descricao>%s</descricao><tipo>%d</tipo>%s</ocorrencia>'%(cod,dsc,tipo,('<localizacao>%s</localizacao>'%loc) if loc else '')
        x+='</ocorrencias>'
    x+='</status>'
    if rec:
        x+='<dadosRecepcaoLote><dhRecepcao>%s</dhRecepcao><versaoAplicativoRecepcao>1.0.0</versaoAplicativoRecepcao><protocoloEnvio>%s</protocoloEnvio></dadosRecepcaoLote>'%rec
    if eventos:
        x+='<dadosProcessamentoLote><versaoAplicativoProcessamentoLote>1.0.0</versaoAplicativoProcessamentoLote></dadosProcessamentoLote><retornoEventos>'
        for (eid,dup,doc) in eventos:
            x+='<evento Id="%s"%s><retornoEvento>%s</retornoEvento></evento>'%(eid,' evtDupl="true"' if dup else '',doc)
        x+='</retornoEventos>'
    return x+'</retornoLoteEventosAssincrono></Reinf>\n'
P="2.202405.1234567"
E1="ID1000000123456782024051510300000001"
E2="ID1000000123456782024051510300000002"
out={}
out["recepcao-em-processamento.xml"]=lote(1,"Lote recebido com sucesso.",rec=("2024-05-15T10:30:05.123-03:00",P))
out["consulta-em-processamento.xml"]=lote(1,"Lote aguardando processamento.",rec=("2024-05-15T10:30:05-03:00",P))
out["recepcao-recusado.xml"]=lote(7,"Lote não recebido: possui ocorrências.",ocorrs=[("MS1001","O contribuinte informado no lote não corresponde ao certificado.",1,"/Reinf/envioLoteEventos/ideContribuinte/nrInsc"),("MS1002","Lote com evento de namespace desconhecido.",1,"/Reinf/envioLoteEventos/eventos/evento[2]"),("MS1003","Advertência sem localização.",2,None)])
# per-event rejection (R-9001 cdRetorno 1 with two regOcorrs) and success with receipt in the same lot
rej=sign("evtTotal","ID1000000123456782024051510350500002","<ideEvento><perApur>2024-04</perApur></ideEvento>"+IDE+status("evtTotal",1,"Evento com ocorrências",[(1,"/Reinf/evtServTom/infoServTom/ideEstabObra/nrInscEstab","MS0021","Estabelecimento não cadastrado."),(2,None,"MS0030","Valor de retenção divergente.")])+"<infoRecEv><dhRecepcao>2024-05-15T10:30:05Z</dhRecepcao><dhProcess>2024-05-15T10:35:05.456789Z</dhProcess><tpEv>R-2010</tpEv><idEv>%s</idEv><hash>abc=</hash></infoRecEv>"%E2)
ok=sign("evtTotal","ID1000000123456782024051510350500001","<ideEvento><perApur>2024-04</perApur></ideEvento>"+IDE+status("evtTotal",0,"SUCESSO",[])+"<infoRecEv><nrRecArqBase>98765-02-2010-2404-98765</nrRecArqBase><nrProtEntr>%s</nrProtEntr><dhRecepcao>2024-05-15T10:30:05.123-03:00</dhRecepcao><dhProcess>2024-05-15T10:35:05.456-03:00</dhProcess><tpEv>R-2010</tpEv><idEv>%s</idEv><hash>bEk6kZ9gJzQ6AOXg6wfmG543B6bhPm96fldZp8vUdeg=</hash></infoRecEv>"%(P,E1))
out["consulta-com-ocorrencias.xml"]=lote(3,"Lote processado com ocorrências.",rec=("2024-05-15T10:30:05-03:00",P),eventos=[(E1,True,ok),(E2,False,rej)])
r9005=sign("evtRet","ID1000000123456782024051510350500003","<ideEvento><perApur>2024-04</perApur></ideEvento>"+IDE+status("evtRet",0,"SUCESSO",[])+"<infoRecEv><nrRecArqBase>12345-04-4020-2404-12345</nrRecArqBase><nrProtLote>%s</nrProtLote><dhRecepcao>2024-05-15T10:30:05-03:00</dhRecepcao><dhProcess>2024-05-15T10:36:00-03:00</dhProcess><tpEv>R-4020</tpEv><idEv>ID1000000123456782024051510300000003</idEv><hash>xyz=</hash></infoRecEv>"%P)
out["consulta-r9005.xml"]=lote(2,"Lote processado com sucesso.",rec=("2024-05-15T10:30:05-03:00",P),eventos=[("ID1000000123456782024051510300000003",False,r9005)])
r9011=sign("evtTotalContrib","ID1000000123456782024051510400000004","<ideEvento><perApur>2024-04</perApur></ideEvento>"+IDE+status("evtTotalContrib",0,"SUCESSO",[])+"<infoRecEv><nrProtEntr>2.202405.7654321</nrProtEntr><nrRecArqBase>55555-02-2099-2404-55555</nrRecArqBase><dhRecepcao>2024-05-15T10:39:00-03:00</dhRecepcao><dhProcess>2024-05-15T10:40:00-03:00</dhProcess><tpEv>R-2099</tpEv><idEv>ID1000000123456782024051510380000004</idEv><hash>h99=</hash></infoRecEv><infoTotalContrib><indExistInfo>1</indExistInfo><identEscritDCTF>2024040000123</identEscritDCTF></infoTotalContrib>")
out["consulta-r9011.xml"]=lote(2,"Lote processado com sucesso.",rec=("2024-05-15T10:39:00-03:00","2.202405.7654321"),eventos=[("ID1000000123456782024051510380000004",False,r9011)])
r9015=sign("evtRetCons","ID1000000123456782024051510400000005","<ideEvento><perApur>2024-04</perApur></ideEvento>"+IDE+status("evtRetCons",1,"Fechamento com ocorrências",[(1,"/Reinf/evtFech","MS0008","Existem eventos pendentes no período.")])+"<infoRecEv><nrRecArqBase>66666-04-4099-2404-66666</nrRecArqBase><nrProtLote>2.202405.8888888</nrProtLote><dhRecepcao>2024-05-15T10:41:00-03:00</dhRecepcao><dhProcess>2024-05-15T10:42:00-03:00</dhProcess><tpEv>R-4099</tpEv><idEv>ID1000000123456782024051510410000005</idEv><hash>h4099=</hash><fechRet>0</fechRet></infoRecEv>")
out["consulta-r9015.xml"]=lote(3,"Lote processado com ocorrências.",rec=("2024-05-15T10:41:00-03:00","2.202405.8888888"),eventos=[("ID1000000123456782024051510410000005",False,r9015)])
out["consulta-ocorrencias-da-consulta.xml"]=lote(8,"A consulta possui ocorrências.",ocorrs=[("MS2001","Protocolo em formato inválido.",1,"numeroProtocolo")])
out["consulta-nao-encontrado.xml"]=lote(9,"Lote não encontrado.")
out["erro-interno.xml"]=lote(99,"Erro interno na EFD-Reinf. Identificador: 7f3a-91.")
os.makedirs("/work/main/tests/data/retornos",exist_ok=True)
for k,v in out.items(): open("/work/main/tests/data/retornos/"+k,"w").write(v)
