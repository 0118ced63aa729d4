#pragma once

#include <QAbstractSpinBox>

// An edit box with a spin control as its buddy. The box holds free text, so
// that whatever was typed reaches the dialog's validation unchanged; the
// arrows take the box's number, step it by one and write it back. No range:
// the arrows go as far as a 32-bit number does and the dialog validates.
class SpinEdit final : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit SpinEdit(QWidget *parent = nullptr);

    void setText(const QString &text);
    void selectText();

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

Q_SIGNALS:
    // The arrows (or the arrow keys) changed the number.
    void stepped();

protected:
    StepEnabled stepEnabled() const override;
};
