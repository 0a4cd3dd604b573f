// CSV import of typed rows: one layout table per kind (CSV name → column, type, level), a
// reader that reports every bad line, then the editors' checks, then one transaction.
#include "reinf/service/Importacao.h"

#include "platform/core/Money.h"
#include "platform/data/Field.h"
#include "platform/data/Query.h"
#include "platform/data/Transacao.h"
#include "reinf/service/Situacao.h"
#include "reinf/service/Validacao.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

namespace reinf::service {

namespace {

// How converter reads a cell.
enum class Tipo { Inteiro, Dinheiro, Data, Texto };

// The order of a layout's columns is both the header's order and the order of every data line's
// cells.
struct ColunaCsv {
    const char *nome;    // in the header
    const char *coluna;  // of the row
    Tipo tipo;
    // Cells with filho go to the child row of the line; all others go to the parent row.
    bool filho = false;  // R-2050/R-2060: a column of the commercialisation/activity line
    // Zero means no length check.
    int tamanho = 0;     // texts: the most characters stored
};

struct Layout {
    Grade grade;
    // Empty for grids where each line writes one row and nothing else.
    std::optional<Grade> filho;   // the grid of the per-line child rows
    std::vector<ColunaCsv> colunas;
};

// Built once on first use; cabecalho derives the expected header from these names, so reordering
// or renaming a column changes what files must carry.
const std::vector<Layout> &layouts()
{
    static const std::vector<Layout> l = {
        {Grade::R2050, Grade::R2050Comercializacao,
         {{"empresa", "CODIGO_EMPRESA", Tipo::Inteiro},
          {"contribuicao", "VALOR_CONTRIBUICAO", Tipo::Dinheiro},
          {"contribuicao_gilrat", "VALOR_CONTRIBUICAO_GILRAT", Tipo::Dinheiro},
          {"contribuicao_senar", "VALOR_CONTRIBUICAO_SENAR", Tipo::Dinheiro},
          {"indicativo_comercializacao", "INDICATIVO_COMERCIALIZACAO", Tipo::Inteiro, true},
          {"valor_receita_bruta", "VALOR_RECEITA_BRUTA", Tipo::Dinheiro, true}}},
        {Grade::R2060, Grade::R2060Atividade,
         {{"empresa", "CODIGO_EMPRESA", Tipo::Inteiro},
          {"tipo_inscricao", "TIPO_INSCRICAO", Tipo::Inteiro},
          {"atividade_economica", "CODIGO_ATIVIDADE_ECONOMICA", Tipo::Texto, true, 8},
          {"valor_receita_atividade", "VALOR_RECEITA_ATIVIDADE", Tipo::Dinheiro, true},
          {"valor_cprb", "VALOR_CONTRIB_RECEITA_BRUTA", Tipo::Dinheiro, true}}},
        {Grade::R4040, std::nullopt,
         {{"empresa", "CODIGO_EMPRESA", Tipo::Inteiro},
          {"natureza", "CODIGO_NATUREZA_RENDIMENTO", Tipo::Inteiro},
          {"data_fato_gerador", "DATA_FATO_GERADOR", Tipo::Data},
          {"valor_liquido", "VALOR_LIQUIDO", Tipo::Dinheiro},
          {"valor_base_ir", "VALOR_BASE_IR", Tipo::Dinheiro},
          {"valor_ir", "VALOR_IR", Tipo::Dinheiro},
          {"descricao_pagamento", "DESCRICAO_PAGAMENTO", Tipo::Texto, false, 200},
          {"data_escrituracao", "DATA_ENCERRAMENTO", Tipo::Data}}},
        {Grade::R4080, std::nullopt,
         {{"empresa", "CODIGO_EMPRESA", Tipo::Inteiro},
          {"fonte_pagadora", "CODIGO_ENTIDADE", Tipo::Inteiro},
          {"natureza", "CODIGO_NATUREZA_RENDIMENTO", Tipo::Inteiro},
          {"data_recebimento", "DATA_RECEBIMENTO", Tipo::Data},
          {"valor_bruto", "VALOR_BRUTO", Tipo::Dinheiro},
          {"valor_base_ir", "VALOR_BASE_IR", Tipo::Dinheiro},
          {"valor_ir", "VALOR_IR", Tipo::Dinheiro},
          {"observacao", "OBSERVACAO", Tipo::Texto, false, 200}}},
    };
    return l;
}

// Null for a grid without a CSV layout; importar refuses it and cabecalho answers an empty header.
const Layout *layoutDe(Grade grade)
{
    for (const Layout &l : layouts())
        if (l.grade == grade)
            return &l;
    return nullptr;
}

// Splits one line; quotes as in RFC 4180 (a doubled quote inside stands for one). Nothing when
// a quote is left open.
std::optional<QStringList> dividir(const QString &linha, QChar separador)
{
    // A quote opens or closes quoting anywhere in a field, and spaces are kept. Example with ';':
    // a;"b;c";"d""e" gives a, b;c and d"e; an empty line gives one empty field.
    QStringList campos;
    QString atual;
    bool aspas = false;
    for (qsizetype i = 0; i < linha.size(); ++i) {
        const QChar c = linha.at(i);
        if (aspas) {
            if (c == u'"' && i + 1 < linha.size() && linha.at(i + 1) == u'"') {
                atual += u'"';
                ++i;
            } else if (c == u'"') {
                aspas = false;
            } else {
                atual += c;
            }
        } else if (c == u'"') {
            aspas = true;
        } else if (c == separador) {
            campos << atual;
            atual.clear();
        } else {
            atual += c;
        }
    }
    if (aspas)
        return std::nullopt;
    campos << atual;
    return campos;
}

// The run of ASCII digits of `t` from `de`: its length, and its value appended to `valor`
// (modulo 2^64: a run too long for its use is refused by its length).
qsizetype digitos(QStringView t, qsizetype de, quint64 &valor)
{
    // The caller compares the returned length with what it expects; a run that overflows is
    // refused by its length.
    qsizetype i = de;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
        valor = valor * 10 + (t[i].unicode() - '0');
    return i - de;
}

// "1234,56", "1.234,56", "1234.56", "1,234.56": two decimals at most; grouping only in threes.
// Read by hand into cents: a large file has three amounts a line.
std::optional<Money> dinheiro(QStringView t)
{
    const bool negativo = t.startsWith(u'-');
    qsizetype i = negativo ? 1 : 0;
    quint64 inteiro = 0;
    qsizetype n = digitos(t, i, inteiro);
    if (n == 0)
        return std::nullopt;
    qsizetype nInteiro = n;
    i += n;
    // A separator followed by exactly three digits groups thousands ("1.234", "1,234"); then
    // the decimals, if any, follow the other separator.
    QChar decimal;
    // Grouping is tried only after at most three leading digits, as in "1.234"; "1234.567" goes
    // straight to the decimal check.
    if (i < t.size() && (t[i] == u'.' || t[i] == u',') && nInteiro <= 3) {
        const QChar grupo = t[i];
        while (i < t.size() && t[i] == grupo) {
            quint64 bloco = 0;
            if (digitos(t, i + 1, bloco) != 3)
                break;
            inteiro = inteiro * 1000 + bloco;
            nInteiro += 3;
            i += 4;
        }
        if (nInteiro > 3)
            decimal = grupo == u'.' ? u',' : u'.';
    }
    quint64 centavos = 0;
    if (i < t.size()) {
        if (decimal.isNull() ? t[i] != u'.' && t[i] != u',' : t[i] != decimal)
            return std::nullopt;
        quint64 fracao = 0;
        n = digitos(t, i + 1, fracao);
        // The decimals must end the text: "1,5x" or "1,567" fails.
        if (n < 1 || n > 2 || i + 1 + n != t.size())
            return std::nullopt;
        centavos = n == 1 ? fracao * 10 : fracao;
    }
    // Money holds at most sixteen whole digits.
    if (nInteiro > 16)
        return std::nullopt;
    const qint64 total = qint64(inteiro * 100 + centavos);
    return Money::fromCents(negativo ? -total : total);
}

// "dd/mm/yyyy" or "yyyy-mm-dd", two digits for day and month; invalid otherwise. Read by hand:
// QDate::fromString parses its format anew for every cell of a large file.
QDate data(const QString &t)
{
    // Brazilian separators are checked first and each number must be all digits; QDate rejects an
    // impossible day such as 31/02/2024 by returning an invalid date.
    if (t.size() != 10)
        return {};
    const bool brasil = t.at(2) == u'/' && t.at(5) == u'/';
    const bool iso = t.at(4) == u'-' && t.at(7) == u'-';
    if (!brasil && !iso)
        return {};
    const auto numero = [&t](qsizetype de, qsizetype tamanho) {
        quint64 n = 0;
        return digitos(QStringView(t).mid(de, tamanho), 0, n) == tamanho ? int(n) : -1;
    };
    const int dia = brasil ? numero(0, 2) : numero(8, 2);
    const int mes = brasil ? numero(3, 2) : numero(5, 2);
    const int ano = brasil ? numero(6, 4) : numero(0, 4);
    if (dia < 0 || mes < 0 || ano < 0)
        return {};
    return QDate(ano, mes, dia);
}

// A cell as the row holds it, or the reason it is refused.
QVariant converter(const ColunaCsv &c, const QString &bruto, QString &erro)
{
    const QString t = bruto.trimmed();
    if (t.isEmpty())
        return QVariant();
    switch (c.tipo) {
    case Tipo::Inteiro: {
        quint64 n = 0;
        const qsizetype lidos = digitos(t, 0, n);
        // Digits only: a sign is refused, and more than 15 digits is refused.
        if (lidos != t.size() || lidos > 15) {
            erro = QStringLiteral("número inteiro inválido \"%1\"").arg(t);
            return t.toLongLong();
        }
        return qint64(n);
    }
    case Tipo::Dinheiro: {
        const std::optional<Money> m = dinheiro(t);
        if (!m) {
            erro = QStringLiteral("valor inválido \"%1\" (use 1234,56 ou 1234.56, com até duas casas decimais)").arg(t);
            return QVariant();
        }
        return m->toDecimalString();
    }
    case Tipo::Data: {
        const QDate d = data(t);
        if (!d.isValid())
            erro = QStringLiteral("data inválida \"%1\" (use dd/mm/aaaa ou aaaa-mm-dd)").arg(t);
        return d;
    }
    case Tipo::Texto:
        // An over-long text is reported but still returned; the error alone drops the line.
        if (c.tamanho > 0 && t.size() > c.tamanho)
            erro = QStringLiteral("texto com %1 caracteres; o máximo é %2").arg(t.size()).arg(c.tamanho);
        return t;
    }
    return QVariant();
}

// One data line read: its number, the parent's values and the child's.
struct LinhaLida {
    int numero = 0;
    Registro pai;
    Registro filho;
};

// Only the first 20 errors go into the message; ErroImportacao keeps all of them.
constexpr int kErrosNaMensagem = 20;

} // namespace

QString ErroLinha::texto() const
{
    return linha > 0 ? QStringLiteral("Linha %1: %2").arg(linha).arg(mensagem) : mensagem;
}

static QString juntarErros(const std::vector<ErroLinha> &erros)
{
    // Example: 23 errors give the opening line, 20 error lines and "... e mais 3 erro(s).".
    QStringList t{QStringLiteral("O arquivo não foi importado; nada foi gravado.")};
    for (size_t i = 0; i < erros.size() && i < size_t(kErrosNaMensagem); ++i)
        t << erros[i].texto();
    if (erros.size() > size_t(kErrosNaMensagem))
        t << QStringLiteral("... e mais %1 erro(s).").arg(erros.size() - size_t(kErrosNaMensagem));
    return t.join(u'\n');
}

ErroImportacao::ErroImportacao(std::vector<ErroLinha> erros) : Error(juntarErros(erros)), m_erros(std::move(erros)) {}

Importacao::Importacao(data::Database db) : m_db(std::move(db)) {}

std::optional<Grade> Importacao::gradeDoTipo(const QString &tipo)
{
    // " r-2050 " and "R2050" both match; any other kind gives nothing.
    const QString t = tipo.trimmed().toUpper().remove(u'-');
    const std::pair<const char *, Grade> tipos[] = {
        {"R2050", Grade::R2050}, {"R2060", Grade::R2060}, {"R4040", Grade::R4040}, {"R4080", Grade::R4080}};
    for (const auto &[nome, grade] : tipos)
        if (t == QLatin1String(nome))
            return grade;
    return std::nullopt;
}

QString Importacao::cabecalho(Grade grade)
{
    const Layout *l = layoutDe(grade);
    if (!l)
        return {};
    QStringList nomes;
    for (const ColunaCsv &c : l->colunas)
        nomes << QLatin1String(c.nome);
    // Example for R-4040: "empresa;natureza;data_fato_gerador;...", always separated by ';'.
    return nomes.join(u';');
}

// Steps: check the assessment is open, decode lines, check the header, convert cells, fill the
// R-4040 base, validate, then write. Any error collected up to validation throws ErroImportacao
// before the transaction starts, so nothing is written.
ResultadoImportacao Importacao::importar(Grade grade, qint64 idApuracao, const QByteArray &conteudo)
{
    const Layout *layout = layoutDe(grade);
    if (!layout)
        throw Error(QStringLiteral("Este tipo de lançamento não é importado de CSV."));
    const QString situacao =
        m_db.scalar(QStringLiteral("SELECT SITUACAO FROM PELIX_FIS.REINF_APURACAO WHERE ID_REINF_APURACAO = :A"),
                    {{QStringLiteral("A"), idApuracao}})
            .toString();
    // An empty situation means no assessment with that id.
    if (situacao.isEmpty())
        throw Error(QStringLiteral("Apuração %1 não encontrada.").arg(idApuracao));
    if (situacaoDoCodigo(situacao) != SituacaoApuracao::Aberto)
        throw Error(QStringLiteral("A apuração %1 está \"%2\"; lançamentos só podem ser incluídos numa apuração aberta.")
                        .arg(idApuracao)
                        .arg(descricaoSituacao(situacaoDoCodigo(situacao))));

    std::vector<ErroLinha> erros;
    // Lines, each decoded on its own so that a byte outside UTF-8 is reported where it is.
    QList<QByteArray> brutas = conteudo.split('\n');
    if (!brutas.isEmpty() && brutas.front().startsWith("\xEF\xBB\xBF"))
        brutas.front().remove(0, 3);
    std::vector<std::pair<int, QString>> textos;
    for (qsizetype i = 0; i < brutas.size(); ++i) {
        QByteArray b = brutas.at(i);
        if (b.endsWith('\r'))
            b.chop(1);
        // A new decoder for each line keeps one line's error from marking the next.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString t = utf8.decode(b);
        if (utf8.hasError()) {
            erros.push_back({int(i + 1), QStringLiteral("o texto não está em UTF-8 (salve o arquivo como UTF-8)")});
            continue;
        }
        // Blank lines are skipped but keep their numbers, so later errors point at the right
        // lines.
        if (!t.trimmed().isEmpty())
            textos.emplace_back(int(i + 1), t);
    }
    if (textos.empty() || textos.front().first != 1) {
        if (erros.empty() || erros.front().linha != 1)
            erros.insert(erros.begin(), {1, QStringLiteral("falta o cabeçalho: %1").arg(cabecalho(grade))});
        throw ErroImportacao(std::move(erros));
    }

    // The header names the columns in the layout's order; the separator is the header's.
    const QChar separador = textos.front().second.contains(u';') ? u';' : u',';
    const std::optional<QStringList> cab = dividir(textos.front().second, separador);
    QStringList nomes;
    if (cab)
        for (const QString &n : *cab)
            nomes << n.trimmed().toLower();
    // Names are compared trimmed and lowercased after splitting, so quoted or upper-case names
    // pass; decoding errors of later lines go out with this one.
    if (nomes.join(u';') != cabecalho(grade)) {
        erros.insert(erros.begin(), {1, QStringLiteral("cabeçalho inválido; esperado: %1").arg(cabecalho(grade))});
        throw ErroImportacao(std::move(erros));
    }
    // A file with only a header and undecodable lines goes on and is refused later with those
    // lines' errors.
    if (textos.size() == 1 && erros.empty())
        throw ErroImportacao({{0, QStringLiteral("O arquivo não tem linhas de dados.")}});

    const qsizetype nColunas = layout->colunas.size();
    // The row's column names, made once for every line.
    std::vector<QString> colunas;
    for (const ColunaCsv &c : layout->colunas)
        colunas.push_back(QLatin1String(c.coluna));
    std::vector<LinhaLida> lidas;
    for (size_t i = 1; i < textos.size(); ++i) {
        const auto &[numero, texto] = textos[i];
        const std::optional<QStringList> campos = dividir(texto, separador);
        if (!campos) {
            erros.push_back({numero, QStringLiteral("aspas não fechadas")});
            continue;
        }
        if (campos->size() != nColunas) {
            erros.push_back({numero, QStringLiteral("esperadas %1 colunas, encontradas %2").arg(nColunas).arg(campos->size())});
            continue;
        }
        LinhaLida l;
        l.numero = numero;
        l.pai.insert(QStringLiteral("ID_REINF_APURACAO"), idApuracao);
        bool ok = true;
        // Every cell is converted even after a failure, so all bad cells of a line are reported;
        // the line is kept only when none failed.
        for (qsizetype c = 0; c < nColunas; ++c) {
            const ColunaCsv &col = layout->colunas[size_t(c)];
            QString erro;
            const QVariant v = converter(col, campos->at(c), erro);
            if (!erro.isEmpty()) {
                erros.push_back({numero, QStringLiteral("coluna %1: %2").arg(QLatin1String(col.nome), erro)});
                ok = false;
            }
            (col.filho ? l.filho : l.pai).insert(colunas[size_t(c)], v);
        }
        if (ok)
            lidas.push_back(std::move(l));
    }

    Lancamentos lanc(m_db);
    lanc.guardarConsultas();
    // What the R-4040 dialog does when the net value is left: an empty base is net ÷ 0.65.
    if (grade == Grade::R4040)
        for (LinhaLida &l : lidas) {
            const QVariant liquido = l.pai.value(QStringLiteral("VALOR_LIQUIDO"));
            if (l.pai.value(QStringLiteral("VALOR_BASE_IR")).isNull() && !liquido.isNull() &&
                Money::fromVariant(liquido) > Money())
                l.pai.insert(QStringLiteral("VALOR_BASE_IR"),
                             Lancamentos::baseIrR4040(Money::fromVariant(liquido)).toDecimalString());
        }

    // Establishments: one per company, the first line's values; a company already entered is refused.
    QHash<qint64, int> primeira;
    QHash<qint64, int> jaExiste;
    if (layout->filho)
        for (const Registro &r : lanc.linhas(grade, idApuracao))
            jaExiste.insert(data::variantToInt64(r.value(QStringLiteral("CODIGO_EMPRESA"))), 1);
    // The commercialisation indicators, read once for every line.
    QSet<qint64> indicativos;
    if (grade == Grade::R2050) {
        data::Query q(m_db);
        q.setSql(QStringLiteral("SELECT CODIGO FROM PELIX_FIS.V_INDICATIVO_COMERCIALIZACAO"));
        for (q.open(); !q.eof(); q.next())
            indicativos.insert(data::variantToInt64(q.value(0)));
    }
    std::vector<size_t> validas;
    for (size_t i = 0; i < lidas.size(); ++i) {
        const LinhaLida &l = lidas[i];
        try {
            if (layout->filho) {
                const qint64 empresa = data::variantToInt64(l.pai.value(QStringLiteral("CODIGO_EMPRESA")));
                if (jaExiste.contains(empresa))
                    throw ErroValidacao(QStringLiteral("a empresa %1 já tem estabelecimento nesta apuração; altere-o na tela "
                                                       "ou exclua-o antes de importar")
                                            .arg(empresa));
                if (const auto it = primeira.constFind(empresa); it != primeira.constEnd()) {
                    if (lidas[size_t(*it)].pai != l.pai)
                        throw ErroValidacao(QStringLiteral("os valores do estabelecimento da empresa %1 diferem dos da linha %2")
                                                .arg(empresa)
                                                .arg(lidas[size_t(*it)].numero));
                } else {
                    lanc.validar(grade, l.pai);
                    primeira.insert(empresa, int(i));
                }
                lanc.validar(*layout->filho, l.filho);
                const QVariant indicativo = l.filho.value(QStringLiteral("INDICATIVO_COMERCIALIZACAO"));
                // The indicator must be given and be one of the codes read from
                // V_INDICATIVO_COMERCIALIZACAO.
                if (grade == Grade::R2050 && (indicativo.isNull() || !indicativos.contains(data::variantToInt64(indicativo))))
                    throw ErroValidacao(QStringLiteral("Não foi encontrado o Indicativo de Comercialização informado!"));
                if (grade == Grade::R2060) {
                    const qint64 tipo = data::variantToInt64(l.pai.value(QStringLiteral("TIPO_INSCRICAO")));
                    // Any value other than 1 or 4 is refused.
                    if (tipo != 1 && tipo != 4)
                        throw ErroValidacao(QStringLiteral("tipo de inscrição %1 inválido (use 1 CNPJ ou 4 CNO)").arg(tipo));
                }
            } else {
                lanc.validar(grade, l.pai);
            }
            validas.push_back(i);
        } catch (const ErroValidacao &e) {
            erros.push_back({l.numero, e.message()});
        }
    }
    if (!erros.empty()) {
        std::stable_sort(erros.begin(), erros.end(), [](const ErroLinha &a, const ErroLinha &b) { return a.linha < b.linha; });
        throw ErroImportacao(std::move(erros));
    }

    ResultadoImportacao res;
    res.linhas = int(lidas.size());
    data::Transacao tr(m_db);
    QHash<qint64, qint64> estabelecimentos;   // company → the establishment written
    const QString chavePai = Lancamentos::chave(grade);
    // A new row with the line's values over its starting ones (the line's map is taken over,
    // not copied).
    const auto novaLinha = [&lanc](Grade g, qint64 pai, Registro valores) {
        const Registro r = lanc.novo(g, pai);
        for (auto it = r.begin(); it != r.end(); ++it)
            if (!valores.contains(it.key()))
                valores.insert(it.key(), it.value());
        return valores;
    };
    // For grids with child rows, a company's first line writes the establishment and later lines
    // attach children to its key. Without child rows estabelecimentos stays empty, so each line
    // writes its own row and its key goes into res.chaves.
    for (LinhaLida &l : lidas) {
        const qint64 empresa = data::variantToInt64(l.pai.value(QStringLiteral("CODIGO_EMPRESA")));
        qint64 pai = estabelecimentos.value(empresa);
        if (pai == 0) {
            const Registro r = novaLinha(grade, idApuracao, std::move(l.pai));
            lanc.incluir(grade, r);
            // The key is read from the row as written, which is where the children of later lines
            // find it.
            pai = data::variantToInt64(r.value(chavePai));
            res.chaves.push_back(pai);
            if (layout->filho)
                estabelecimentos.insert(empresa, pai);
        }
        if (layout->filho)
            lanc.incluir(*layout->filho, novaLinha(*layout->filho, pai, std::move(l.filho)));
    }
    // Committed only after every row is written.
    tr.commit();
    return res;
}

} // namespace reinf::service
