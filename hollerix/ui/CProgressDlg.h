#pragma once

#include <QDialog>

#include <memory>

class IPeriodTimer;
class QProgressBar;

// Shown without blocking while a check cycle runs. The bar only shows
// activity: it steps every 250 ms through 0 to 100 by 10 and starts over,
// whatever share of the targets is done. Cancel takes the window off the
// screen; the cycle goes on.
class CProgressDlg final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int stepIntervalMs = 250;

    // The step timer is a window timer of this dialog; tests pass a virtual one.
    explicit CProgressDlg(std::unique_ptr<IPeriodTimer> timer, QWidget *owner = nullptr);
    ~CProgressDlg() override;

    static QString caption();
    int position() const;

private:
    void onTimer(quint32 id);
    // The progress control's step: past its end it starts again from the
    // beginning.
    void stepIt();

    std::unique_ptr<IPeriodTimer> m_timer;
    quint32 m_nTimerId = 0;
    QProgressBar *m_bar = nullptr;
};
