#include "GapField.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>

GapField::GapField(QWidget *parent)
    : QWidget(parent), m_label(new QLabel(this)), m_field(new QLineEdit(this))
{
    m_field->setAlignment(Qt::AlignCenter);
}

QSize GapField::sizeHint() const
{
    const QSize text = m_label->sizeHint();
    return {text.width(), std::max(text.height(), m_field->sizeHint().height())};
}

void GapField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void GapField::place()
{
    const QString text = m_label->text();
    const QFontMetrics fm(m_label->font());
    // The gap is the run of blanks after the first word.
    const int firstBlank = int(text.indexOf(QLatin1Char(' ')));
    int gapEnd = firstBlank;
    while (gapEnd >= 0 && gapEnd < text.size() && text[gapEnd] == QLatin1Char(' '))
        ++gapEnd;
    const int left = firstBlank < 0 ? 0 : fm.horizontalAdvance(text.left(firstBlank + 1));
    const int right = firstBlank < 0 ? width() : fm.horizontalAdvance(text.left(gapEnd - 1));
    m_label->setGeometry(0, 0, width(), height());
    m_field->setGeometry(left, 0, std::max(right - left, 24), height());
}
