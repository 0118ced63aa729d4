#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// A caption whose run of blanks holds a small field, as the mail
// countdown's "in           min" holds the minutes.
class GapField : public QWidget
{
    Q_OBJECT
public:
    explicit GapField(QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QLineEdit *field() const { return m_field; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QLabel *m_label;
    QLineEdit *m_field;
};
