#include "LeadingNumber.h"

#include <QLocale>

double leadingNumber(const QString &value)
{
    qsizetype at = 0;
    const qsizetype size = value.size();
    auto isBlank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n');
    };
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    while (at < size && isBlank(value.at(at)))
        ++at;
    bool negative = false;
    if (at < size && (value.at(at) == QLatin1Char('-') || value.at(at) == QLatin1Char('+')))
        negative = value.at(at++) == QLatin1Char('-');
    QString whole;
    while (at < size && isDigit(value.at(at)))
        whole += value.at(at++);
    QString fraction;
    if (at < size && value.at(at) == QLatin1Char('.')) {
        ++at;
        while (at < size && isDigit(value.at(at)))
            fraction += value.at(at++);
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return 0;

    QString number = whole.isEmpty() ? QStringLiteral("0") : whole;
    if (!fraction.isEmpty())
        number += QLatin1Char('.') + fraction;
    bool ok = false;
    double result = QLocale::c().toDouble(number, &ok);
    if (!ok)
        result = std::numeric_limits<double>::infinity();
    return negative ? -result : result;
}

QString plainNumber(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'f', 15);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}
