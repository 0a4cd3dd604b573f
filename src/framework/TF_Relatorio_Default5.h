// The common report frame: the company logo and the title in the page header, the issue date
// and the page number in the page footer. Reports built at run time (the listing) start from it.
#pragma once

#include "platform/report/Paginador.h"
#include "platform/report/Relatorio.h"

#include <memory>

class QWidget;

namespace reinf::framework {

class TF_Relatorio_Default5 {
public:
    TF_Relatorio_Default5();
    virtual ~TF_Relatorio_Default5();

    // The report: QRBand2 (page header: QRImage1, QRLabel1), QRBand5 (page footer: QRLabel5,
    // QRSysData1, QRLabel6, QRSysData2), and what descendants add.
    report::Definicao QuickRep;
    // 1 once the logo was put into QRImage1.
    int QRImage1Tag = 0;

    // The rows the report prints (not owned by the caller afterwards).
    void setFonte(std::unique_ptr<report::Fonte> fonte);
    const report::Fonte *fonte() const { return m_fonte.get(); }

    // Runs the before-print step and lays the report out for the preview, the printer or PDF;
    // the print date is the clock seam's.
    report::Paginador &paginador();
    // Shows the report in TF_Preview, modally.
    void Preview(QWidget *parent = nullptr);

    void QuickRepBeforePrint();
    void QRBand2BeforePrint() { QuickRepBeforePrint(); }

private:
    std::unique_ptr<report::Fonte> m_fonte;
    std::unique_ptr<report::Paginador> m_paginador;
};

// An empty source, for a report without rows.
class FonteVazia : public report::Fonte {
public:
    int linhas() const override { return 0; }
    QString texto(int, const QString &, const QString &) const override { return {}; }
};

} // namespace reinf::framework
