#pragma once

#include <QWidget>

#include <array>

class DnsNames;
class QLabel;

// A row of the main window below the mailboxes: an icon per DNS name that
// is set (updated, unchanged, failed, under way) with its name, and a
// tooltip saying what was set, when, and why not. Hidden while no name is
// set, so the window is as it always was for those who keep none.
class DnsNameRow : public QWidget
{
    Q_OBJECT
public:
    explicit DnsNameRow(const DnsNames &names, QWidget *parent = nullptr);

private:
    void show(int slot);

    const DnsNames &m_names;
    std::array<QLabel *, 6> m_icons{};
    std::array<QLabel *, 6> m_texts{};
};
