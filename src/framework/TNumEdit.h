// A single-line edit for numbers with a fixed number of decimals: a key filter that takes only
// digits, one decimal separator and a sign toggle; thousands separators shown while the control
// is not focused; an optional range checked when the focus leaves.
#pragma once

#include <QLineEdit>
#include <functional>

namespace reinf::framework {

class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumEdit(QWidget *parent = nullptr);

    double Value() const;
    void setValue(double value);

    int Decimals() const { return FDecimals; }
    void setDecimals(int decimals);
    Qt::Alignment Alignment() const { return FAlignment; }
    void setAlignmentNum(Qt::Alignment alignment);
    bool ShowSeparator() const { return FShowSeparator; }
    void setShowSeparator(bool show);
    // Both 0: no range.
    double MinValue = 0;
    double MaxValue = 0;
    // Called when the value left the range as the focus left; unset: a beep.
    std::function<void(TNumEdit &)> OnOutOfRange;

    // The text painted while the control is not being edited.
    QString textoExibido() const;

signals:
    // The focus left with the value in range (the exit completed).
    void saiu();
    // A refused key or an out-of-range exit without a handler.
    void bipe();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void beep();
    // The value in fixed notation with Decimals decimals, no thousands separators.
    QString fixo(double value) const;
    // Handles one typed character; false when refused.
    bool filtra(QChar c);

    Qt::Alignment FAlignment = Qt::AlignRight;
    int FDecimals = 2;
    bool FShowSeparator = true;
};

} // namespace reinf::framework
