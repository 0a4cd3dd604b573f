// The legacy XLS format: a BIFF8 workbook stream (globals with fonts, number formats, cell
// formats, the shared string table; one worksheet per 65 536 rows) inside a compound file
// (512-byte sectors, FAT, one directory sector, DIFAT sectors for large files).
#include "platform/core/Error.h"
#include "platform/export/Planilha.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <vector>

namespace reinf::exportacao {

namespace {

// Rows per sheet, counting the repeated title rows; fechar moves data beyond it into further
// sheets.
constexpr int kLinhasPorPlanilha = 65536;
// Largest data size of one record; tabelaStrings splits the string table so no record exceeds it.
constexpr int kMaxRegistro = 8224; // the data of one BIFF record

// Little-endian byte sink.
struct Bytes {
    QByteArray b;
    void u8(quint8 v) { b.append(char(v)); }
    void u16(quint16 v)
    {
        char t[2];
        qToLittleEndian(v, t);
        b.append(t, 2);
    }
    void u32(quint32 v)
    {
        char t[4];
        qToLittleEndian(v, t);
        b.append(t, 4);
    }
    // The double's bits are copied out with memcpy and written as an integer, giving its 8 bytes
    // in little-endian order.
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char t[8];
        qToLittleEndian(bits, t);
        b.append(t, 8);
    }
    void utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
    // A record is its type, then the data length in 16 bits, then the data. The string table is
    // the one record here whose data grows with input, and it splits at kMaxRegistro.
    void registro(quint16 tipo, const QByteArray &dados)
    {
        u16(tipo);
        u16(quint16(dados.size()));
        b.append(dados);
    }
};

// A string as BIFF8 writes it in FONT, BOUNDSHEET (8-bit length) and FORMAT (16-bit length):
// always as UTF-16.
QByteArray textoCurto(const QString &s)
{
    Bytes o;
    // The length counts UTF-16 units and is kept in 8 bits; the byte 1 goes with the two-byte
    // characters that follow.
    o.u8(quint8(s.size()));
    o.u8(1);
    o.utf16(s);
    return o.b;
}

// One cell of a row: either a number (dates included) or an index into the shared string table,
// with its format index in xf.
struct Celula {
    enum Tipo : quint8 { Numero, Sst };
    quint16 coluna;
    quint16 xf;
    Tipo tipo;
    double numero;
    quint32 sst;
};

class EscritorXls : public EscritorPlanilha {
public:
    EscritorXls(const QString &arquivo, const QString &nome, int linhasTitulo)
        : m_arquivo(arquivo), m_nome(nome), m_linhasTitulo(linhasTitulo)
    {
    }

    void texto(int linha, int coluna, const QString &valor, bool negrito) override
    {
        // Empty plain text writes no cell, but empty bold text still does, so a bold header cell
        // keeps its format.
        if (valor.isEmpty() && !negrito)
            return;
        // Each distinct text is stored once, while m_sstTotal counts every use, duplicates
        // included. The lookup key is the full text; the stored copy is cut to 32767 characters.
        auto it = m_indiceSst.find(valor);
        if (it == m_indiceSst.end()) {
            it = m_indiceSst.insert(valor, quint32(m_sst.size()));
            m_sst.push_back(valor.left(32767));
        }
        ++m_sstTotal;
        celula(linha, {quint16(coluna), negrito ? kXfNegrito : kXfTexto, Celula::Sst, 0, *it});
    }
    void numero(int linha, int coluna, double valor, const QString &formato) override
    {
        celula(linha, {quint16(coluna), xfDe(formato), Celula::Numero, valor, 0});
    }
    void data(int linha, int coluna, const QDateTime &valor, const QString &formato) override
    {
        numero(linha, coluna, serialPlanilha(valor), formato);
    }
    void larguraColuna(int coluna, double caracteres) override
    {
        if (coluna >= int(m_larguras.size()))
            m_larguras.resize(size_t(coluna) + 1, 0);
        m_larguras[size_t(coluna)] = caracteres;
    }
    void fechar() override;

private:
    static constexpr quint16 kXfTexto = 15; // the default cell format
    static constexpr quint16 kXfNegrito = 16;

    struct Linha {
        int numero;
        std::vector<Celula> celulas;
    };

    // A cell joins the last row only when the row number matches. Returning to an earlier row
    // appends another Linha with the same number.
    void celula(int linha, Celula c)
    {
        if (m_linhas.empty() || m_linhas.back().numero != linha)
            m_linhas.push_back({linha, {}});
        m_linhas.back().celulas.push_back(c);
        m_colunas = std::max(m_colunas, int(c.coluna) + 1);
    }
    // Indexes follow the order in which globais writes XF records: 15 style entries, 15 default,
    // 16 bold, then one per format from 17. For example, the second distinct format gets XF 18 and
    // format number 165.
    quint16 xfDe(const QString &formato)
    {
        if (formato.isEmpty())
            return kXfTexto;
        const qsizetype i = m_formatos.indexOf(formato);
        if (i >= 0)
            return quint16(17 + i);
        m_formatos << formato;
        return quint16(17 + m_formatos.size() - 1);
    }

    QByteArray globais(const std::vector<quint32> &posicoes, const std::vector<QString> &nomes) const;
    QByteArray planilha(size_t primeira, size_t ultima, const std::vector<size_t> &titulos) const;
    QByteArray tabelaStrings() const;

    QString m_arquivo;
    QString m_nome;
    int m_linhasTitulo;
    std::vector<Linha> m_linhas;
    std::vector<QString> m_sst;
    QHash<QString, quint32> m_indiceSst;
    quint32 m_sstTotal = 0;
    QStringList m_formatos;
    std::vector<double> m_larguras;
    int m_colunas = 0;
};

QByteArray bof(quint16 tipo)
{
    Bytes d;
    d.u16(0x0600);
    d.u16(tipo);
    d.u16(0x0DBB);
    d.u16(0x07CC);
    d.u32(0);
    d.u32(6);
    return d.b;
}

QByteArray EscritorXls::tabelaStrings() const
{
    // SST with CONTINUE records: a string's character data may be split, its header may not; the
    // part after a split starts with the option byte again.
    Bytes out;
    Bytes atual;
    quint16 tipo = 0x00FC;
    // The first record opens with the total use count and the unique count. fecha then switches
    // the type, so later chunks go out as continuations.
    atual.u32(m_sstTotal);
    atual.u32(quint32(m_sst.size()));
    auto fecha = [&] {
        out.registro(tipo, atual.b);
        atual.b.clear();
        tipo = 0x003C;
    };
    for (const QString &s : m_sst) {
        // A new record is started unless the 3-byte string header and at least one character fit,
        // so a header is never split.
        if (atual.b.size() + 3 + 2 > kMaxRegistro)
            fecha();
        atual.u16(quint16(s.size()));
        atual.u8(1);
        qsizetype feito = 0;
        while (feito < s.size()) {
            // The number of characters that still fit, at two bytes each. When none fit, the
            // record is closed and the string continues in the next one, which starts again with
            // the option byte.
            const qsizetype cabem = (kMaxRegistro - atual.b.size()) / 2;
            if (cabem <= 0) {
                fecha();
                atual.u8(1);
                continue;
            }
            const qsizetype n = std::min(cabem, s.size() - feito);
            atual.utf16(s.mid(feito, n));
            feito += n;
        }
    }
    fecha();
    return out.b;
}

QByteArray EscritorXls::globais(const std::vector<quint32> &posicoes, const std::vector<QString> &nomes) const
{
    Bytes g;
    g.registro(0x0809, bof(0x0005));
    {
        Bytes d;
        d.u16(1200); // UTF-16
        g.registro(0x0042, d.b);
    }
    {
        Bytes d;
        d.u16(0);
        d.u16(0);
        d.u16(0x4000);
        d.u16(0x2000);
        d.u16(0x0038);
        d.u16(0);
        d.u16(0);
        d.u16(1);
        d.u16(0x0258);
        g.registro(0x003D, d.b);
    }
    // Fonts 0..3 (index 4 does not exist in BIFF); font 1 is bold.
    for (int f = 0; f < 4; ++f) {
        Bytes d;
        d.u16(200);
        d.u16(0);
        d.u16(0x7FFF);
        d.u16(f == 1 ? 700 : 400);
        d.u16(0);
        d.u8(0);
        d.u8(0);
        d.u8(0);
        d.u8(0);
        d.b.append(textoCurto(QStringLiteral("Arial")));
        g.registro(0x0031, d.b);
    }
    // Each distinct format gets number 164 + i, the same number its XF record refers to below.
    for (qsizetype i = 0; i < m_formatos.size(); ++i) {
        Bytes d;
        d.u16(quint16(164 + i));
        d.u16(quint16(m_formatos[i].size()));
        d.u8(1);
        d.utf16(m_formatos[i]);
        g.registro(0x041E, d.b);
    }
    auto xf = [&g](quint16 fonte, quint16 formato, bool estilo) {
        Bytes d;
        d.u16(fonte);
        d.u16(formato);
        d.u16(estilo ? 0xFFF5 : 0x0001);
        d.u8(0x20);
        d.u8(0);
        d.u8(0);
        d.u8(estilo ? 0x00 : 0xF8);
        d.u32(0);
        d.u32(0);
        d.u16(0x20C0);
        g.registro(0x00E0, d.b);
    };
    // The first 15 XF records are style entries, so cell formats start at 15, which is the value
    // of kXfTexto.
    for (int i = 0; i < 15; ++i)
        xf(0, 0, true);
    xf(0, 0, false);                                  // 15: default cell
    xf(1, 0, false);                                  // 16: bold
    for (qsizetype i = 0; i < m_formatos.size(); ++i) // 17...: number formats
        xf(0, quint16(164 + i), false);
    {
        Bytes d;
        d.u16(0x8000);
        d.u8(0);
        d.u8(0xFF);
        g.registro(0x0293, d.b);
    }
    // Each sheet entry carries the stream offset of that sheet's first record and a name cut to 31
    // characters.
    for (size_t s = 0; s < nomes.size(); ++s) {
        Bytes d;
        d.u32(posicoes[s]);
        d.u16(0);
        d.b.append(textoCurto(nomes[s].left(31)));
        g.registro(0x0085, d.b);
    }
    // The string table comes last in the globals, after the sheet entries.
    g.b.append(tabelaStrings());
    g.registro(0x000A, {});
    return g.b;
}

QByteArray EscritorXls::planilha(size_t primeira, size_t ultima, const std::vector<size_t> &titulos) const
{
    Bytes p;
    p.registro(0x0809, bof(0x0010));
    // Rows are counted after renumbering: the title rows plus this sheet's range.
    const quint32 linhas = quint32(titulos.size() + (ultima - primeira));
    {
        Bytes d;
        d.u32(0);
        d.u32(linhas);
        d.u16(0);
        d.u16(quint16(m_colunas));
        d.u16(0);
        p.registro(0x0200, d.b);
    }
    for (size_t c = 0; c < m_larguras.size(); ++c) {
        if (m_larguras[c] <= 0)
            continue;
        Bytes d;
        d.u16(quint16(c));
        d.u16(quint16(c));
        // The width is the character count times 256, capped at 255 characters so the product fits
        // in 16 bits. Columns whose width is zero or negative get no record.
        d.u16(quint16(std::min(255.0, m_larguras[c]) * 256));
        d.u16(kXfTexto);
        d.u16(0);
        d.u16(0);
        p.registro(0x007D, d.b);
    }
    // Rows are renumbered from 0 in write order, so each sheet puts its titles at row 0 and gaps
    // between the caller's row numbers close up.
    quint16 destino = 0;
    auto escreve = [&](const Linha &l) {
        for (const Celula &c : l.celulas) {
            Bytes d;
            d.u16(destino);
            d.u16(c.coluna);
            d.u16(c.xf);
            if (c.tipo == Celula::Numero) {
                d.f64(c.numero);
                p.registro(0x0203, d.b);
            } else {
                d.u32(c.sst);
                p.registro(0x00FD, d.b);
            }
        }
        ++destino;
    };
    for (size_t t : titulos)
        escreve(m_linhas[t]);
    for (size_t i = primeira; i < ultima; ++i)
        escreve(m_linhas[i]);
    {
        Bytes d;
        d.u16(primeira == 0 ? 0x06B6 : 0x04B6);
        d.u16(0);
        d.u16(0);
        d.u16(0x40);
        d.u16(0);
        d.u16(0);
        d.u16(0);
        d.u32(0);
        p.registro(0x023E, d.b);
    }
    p.registro(0x000A, {});
    return p.b;
}

// The compound file around one stream named "Workbook".
QByteArray arquivoComposto(QByteArray fluxo)
{
    constexpr quint32 kFim = 0xFFFFFFFE, kLivre = 0xFFFFFFFF, kFat = 0xFFFFFFFD, kDifat = 0xFFFFFFFC;
    // Smaller streams would belong in the mini stream: pad past the cut-off instead (the bytes
    // after the workbook's last EOF record are never read).
    if (fluxo.size() < 4096)
        fluxo.append(QByteArray(4096 - fluxo.size(), '\0'));
    // The stream's sectors, rounded up: a 4096-byte stream fills 8.
    const quint32 setoresFluxo = quint32((fluxo.size() + 511) / 512);
    quint32 fat = 1, difat = 0;
    // The FAT and DIFAT counts depend on the total sector count, which includes them, so they are
    // iterated to a fixed point. Each FAT sector holds 128 entries, the header lists 109 FAT
    // sectors, and each DIFAT sector lists 127 more. For 20000 stream sectors this settles at 158
    // FAT and 1 DIFAT sector; for 8, at 1 and 0.
    for (;;) {
        const quint32 total = setoresFluxo + 1 + fat + difat;
        const quint32 f = (total + 127) / 128;
        const quint32 d = f > 109 ? (f - 109 + 126) / 127 : 0;
        if (f == fat && d == difat)
            break;
        fat = f;
        difat = d;
    }
    // The sector order is the stream, then the one directory sector, then the FAT sectors, then
    // the DIFAT sectors.
    const quint32 setorDir = setoresFluxo;
    const quint32 primeiroFat = setorDir + 1;
    const quint32 primeiroDifat = primeiroFat + fat;

    std::vector<quint32> tabela(size_t(fat) * 128, kLivre);
    for (quint32 s = 0; s < setoresFluxo; ++s)
        tabela[s] = s + 1 == setoresFluxo ? kFim : s + 1;
    tabela[setorDir] = kFim;
    for (quint32 i = 0; i < fat; ++i)
        tabela[primeiroFat + i] = kFat;
    for (quint32 i = 0; i < difat; ++i)
        tabela[primeiroDifat + i] = kDifat;

    Bytes out;
    out.b.reserve(qsizetype(512) * (1 + primeiroDifat + difat));
    // Header.
    out.u32(0xE011CFD0);
    out.u32(0xE11AB1A1);
    out.b.append(QByteArray(16, '\0'));
    out.u16(0x003E);
    out.u16(0x0003);
    out.u16(0xFFFE);
    out.u16(9);
    out.u16(6);
    out.b.append(QByteArray(6, '\0'));
    out.u32(0);
    out.u32(fat);
    out.u32(setorDir);
    out.u32(0);
    out.u32(4096);
    out.u32(kFim);
    out.u32(0);
    out.u32(difat ? primeiroDifat : kFim);
    out.u32(difat);
    // The header's 109 slots list the first FAT sectors; slots left unused hold kLivre.
    for (quint32 i = 0; i < 109; ++i)
        out.u32(i < fat ? primeiroFat + i : kLivre);
    // Stream.
    out.b.append(fluxo);
    // Zero fill to a whole sector, so the directory starts exactly at sector setorDir.
    out.b.append(QByteArray(qsizetype(setoresFluxo) * 512 - fluxo.size(), '\0'));
    // Directory: root, Workbook, two empty entries.
    auto entrada = [&out](const QString &nome, quint8 tipo, quint32 filho, quint32 inicio, quint32 tamanho) {
        Bytes e;
        e.utf16(nome);
        e.b.append(QByteArray(64 - e.b.size(), '\0'));
        // The name length is in bytes and includes the terminating zero, which comes from the
        // 64-byte zero-filled field. Each entry is 128 bytes, so the four entries fill the one
        // directory sector.
        e.u16(nome.isEmpty() ? 0 : quint16((nome.size() + 1) * 2));
        e.u8(tipo);
        e.u8(1);
        e.u32(0xFFFFFFFF);
        e.u32(0xFFFFFFFF);
        e.u32(filho);
        e.b.append(QByteArray(16 + 4 + 16, '\0'));
        e.u32(inicio);
        e.u32(tamanho);
        e.u32(0);
        out.b.append(e.b);
    };
    entrada(QStringLiteral("Root Entry"), 5, 1, kFim, 0);
    // The stream starts at sector 0, and its size is the padded size, so it is never below 4096.
    entrada(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, quint32(fluxo.size()));
    entrada(QString(), 0, 0xFFFFFFFF, 0, 0);
    entrada(QString(), 0, 0xFFFFFFFF, 0, 0);
    for (quint32 v : tabela)
        out.u32(v);
    // Each DIFAT sector carries the next 127 FAT sector numbers after the header's 109, then the
    // number of the next DIFAT sector or kFim.
    for (quint32 d = 0; d < difat; ++d) {
        for (quint32 i = 0; i < 127; ++i) {
            const quint32 k = 109 + d * 127 + i;
            out.u32(k < fat ? primeiroFat + k : kLivre);
        }
        out.u32(d + 1 < difat ? primeiroDifat + d + 1 : kFim);
    }
    return out.b;
}

void EscritorXls::fechar()
{
    // Sheets: the title rows, then up to 65 536 rows in all per sheet.
    std::vector<size_t> titulos;
    // Title rows are the leading Linha entries numbered below m_linhasTitulo; they are repeated at
    // the top of every sheet.
    for (size_t i = 0; i < m_linhas.size() && m_linhas[i].numero < m_linhasTitulo; ++i)
        titulos.push_back(i);
    const size_t porPlanilha = size_t(kLinhasPorPlanilha) - titulos.size();
    std::vector<std::pair<size_t, size_t>> faixas;
    // Example: 2 title rows and 100000 data rows give 65534 rows per sheet, in ranges [2, 65536)
    // and [65536, 100002).
    for (size_t i = titulos.size(); i < m_linhas.size(); i += porPlanilha)
        faixas.push_back({i, std::min(m_linhas.size(), i + porPlanilha)});
    // With no data rows, one sheet is still made, holding only the titles.
    if (faixas.empty())
        faixas.push_back({titulos.size(), titulos.size()});
    std::vector<QString> nomes;
    std::vector<QByteArray> planilhas;
    for (size_t s = 0; s < faixas.size(); ++s) {
        // Later sheets are named "name (2)", "name (3)" and so on. The base is cut to 25
        // characters so the suffix survives the 31-character cut in globais.
        nomes.push_back(s == 0 ? m_nome : QStringLiteral("%1 (%2)").arg(m_nome.left(25)).arg(s + 1));
        planilhas.push_back(planilha(faixas[s].first, faixas[s].second, titulos));
    }
    // The globals name each sheet's position: measure them once with zeros, then for real.
    std::vector<quint32> posicoes(planilhas.size(), 0);
    // The globals' size does not depend on the offset values, which are fixed 32-bit fields, so
    // measuring with zeros gives the size used for the real pass.
    const quint32 tamanhoGlobais = quint32(globais(posicoes, nomes).size());
    quint32 pos = tamanhoGlobais;
    for (size_t s = 0; s < planilhas.size(); ++s) {
        posicoes[s] = pos;
        pos += quint32(planilhas[s].size());
    }
    QByteArray fluxo = globais(posicoes, nomes);
    for (const QByteArray &p : planilhas)
        fluxo.append(p);

    QSaveFile f(m_arquivo);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(arquivoComposto(std::move(fluxo))) < 0 || !f.commit())
        throw Error(QStringLiteral("Não foi possível gravar o arquivo \"%1\".").arg(m_arquivo), f.errorString());
}

} // namespace

std::unique_ptr<EscritorPlanilha> escritorXls(const QString &arquivo, const QString &nomePlanilha, int linhasTitulo)
{
    return std::make_unique<EscritorXls>(arquivo, nomePlanilha, linhasTitulo);
}

} // namespace reinf::exportacao
