#include "SpinEdit.h"

#include "DataExchange.h"

#include <QLineEdit>

#include <limits>

SpinEdit::SpinEdit(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(false);
    setAccelerated(true);
}

void SpinEdit::setText(const QString &text)
{
    lineEdit()->setText(text);
}

void SpinEdit::selectText()
{
    lineEdit()->selectAll();
}

QValidator::State SpinEdit::validate(QString &, int &) const
{
    // Anything may be typed; the dialog says what it accepts.
    return QValidator::Acceptable;
}

void SpinEdit::fixup(QString &) const
{
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    if (isReadOnly() || !isEnabled())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

void SpinEdit::stepBy(int steps)
{
    // Text that is no number counts as 0, as for a spin control that has not
    // been moved yet.
    const qint64 current = DataExchange::parseInteger(text()).value_or(0);
    const qint64 next = qBound(qint64(std::numeric_limits<qint32>::min()), current + steps,
                               qint64(std::numeric_limits<qint32>::max()));
    setText(QString::number(next));
    selectText();
    Q_EMIT stepped();
}
