#include "DnsNameRow.h"

#include "dns/DnsNames.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {

// A disc with a sign, so the state does not rest on colour alone.
QPixmap stateIcon(DnsNames::NameStatus::Shown shown)
{
    QColor colour = Qt::lightGray;
    QString sign = QStringLiteral("?");
    switch (shown) {
    case DnsNames::NameStatus::Updated:
        colour = QColor(0x2e, 0x9d, 0x3a);
        sign = QStringLiteral("\u2713");
        break;
    case DnsNames::NameStatus::Unchanged:
        colour = QColor(0x5b, 0x7d, 0xb1);
        sign = QStringLiteral("=");
        break;
    case DnsNames::NameStatus::Failed:
        colour = QColor(0xc6, 0x28, 0x28);
        sign = QStringLiteral("\u2717");
        break;
    case DnsNames::NameStatus::Updating:
        colour = QColor(0xe0, 0xa8, 0x00);
        sign = QStringLiteral("\u2026");
        break;
    case DnsNames::NameStatus::Idle:
        break;
    }
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(1, 1, 16, 16);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(QRect(1, 1, 16, 16), Qt::AlignCenter, sign);
    return pixmap;
}

QString stateWord(DnsNames::NameStatus::Shown shown)
{
    switch (shown) {
    case DnsNames::NameStatus::Updated: return QStringLiteral("updated");
    case DnsNames::NameStatus::Unchanged: return QStringLiteral("unchanged");
    case DnsNames::NameStatus::Failed: return QStringLiteral("failed");
    case DnsNames::NameStatus::Updating: return QStringLiteral("updating");
    case DnsNames::NameStatus::Idle: return QStringLiteral("waiting for the address");
    }
    return {};
}

} // namespace

DnsNameRow::DnsNameRow(const DnsNames &names, QWidget *parent)
    : QWidget(parent)
    , m_names(names)
{
    setObjectName(QStringLiteral("DnsNameRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("DNS:")));
    for (int n = 1; n <= SlotCount; ++n) {
        m_icons[std::size_t(n)] = new QLabel;
        m_icons[std::size_t(n)]->setObjectName(QStringLiteral("DnsName%1").arg(n));
        m_texts[std::size_t(n)] = new QLabel;
        row->addWidget(m_icons[std::size_t(n)]);
        row->addWidget(m_texts[std::size_t(n)]);
    }
    row->addStretch(1);
    connect(&names, &DnsNames::statusChanged, this, &DnsNameRow::show);
    for (int n = 1; n <= SlotCount; ++n)
        show(n);
}

void DnsNameRow::show(int slot)
{
    if (slot < 1 || slot > SlotCount)
        return;
    const DnsNameProfile &profile = m_names.profile(slot);
    const DnsNames::NameStatus &status = m_names.status(slot);
    QLabel *icon = m_icons[std::size_t(slot)];
    QLabel *text = m_texts[std::size_t(slot)];
    const bool set = profile.isSet();
    icon->setVisible(set);
    text->setVisible(set);
    if (set) {
        icon->setPixmap(stateIcon(status.shown));
        text->setText(profile.Name.trimmed());
        QStringList tip{profile.Name.trimmed() + QStringLiteral(": ") + stateWord(status.shown)};
        if (!status.addresses.isEmpty())
            tip << QStringLiteral("address: ") + status.addresses;
        if (status.when.isValid())
            tip << QStringLiteral("at: ") + status.when.toString(Qt::ISODate).replace(QLatin1Char('T'), QLatin1Char(' '));
        if (!status.reason.isEmpty())
            tip << status.reason;
        const QString joined = tip.join(QLatin1Char('\n'));
        icon->setToolTip(joined);
        text->setToolTip(joined);
    }
    bool any = false;
    for (int n = 1; n <= SlotCount; ++n)
        any = any || m_names.profile(n).isSet();
    setVisible(any);
}
