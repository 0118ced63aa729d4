#include "CItemDlg.h"

#include "DataExchange.h"
#include "MessageBoxUi.h"
#include "SpinEdit.h"

#include "common/ByteText.h"
#include "engine/CItem.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CItemDlg::CItemDlg(CItem &item, QWidget *parent, IMessageBox *messages)
    : QDialog(parent)
    , m_item(item)
    , m_messages(messages)
{
    if (!m_messages) {
        m_ownMessages = std::make_unique<MessageBoxUi>(this);
        m_messages = m_ownMessages.get();
    }
    setWindowTitle(QStringLiteral("Dialog"));

    auto *addressLabel = new QLabel(QStringLiteral("Address"), this);
    m_address = new QLineEdit(this);
    addressLabel->setBuddy(m_address);
    m_icmp = new QRadioButton(QStringLiteral("ICMP (Ping)"), this);
    m_connect = new QRadioButton(QStringLiteral("Connect"), this);
    m_kindGroup = new QButtonGroup(this);
    m_kindGroup->addButton(m_icmp, CItem::kindIcmp);
    m_kindGroup->addButton(m_connect, CItem::kindConnect);
    auto *portLabel = new QLabel(QStringLiteral("Port"), this);
    m_service = new QComboBox(this);
    m_service->addItems(serviceNames());
    m_service->setCurrentIndex(-1);
    m_service->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_service->setMinimumContentsLength(7);
    m_port = new SpinEdit(this);
    m_port->setMinimumWidth(m_port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 40);
    portLabel->setBuddy(m_service);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);

    m_address->setObjectName(QStringLiteral("address"));
    m_icmp->setObjectName(QStringLiteral("icmp"));
    m_connect->setObjectName(QStringLiteral("connect"));
    m_service->setObjectName(QStringLiteral("service"));
    m_port->setObjectName(QStringLiteral("port"));
    close->setObjectName(QStringLiteral("close"));

    auto *top = new QHBoxLayout;
    top->addWidget(addressLabel);
    top->addWidget(m_address, 1);

    auto *kinds = new QGridLayout;
    kinds->addWidget(m_icmp, 0, 0);
    kinds->addWidget(m_connect, 1, 0);
    kinds->setColumnMinimumWidth(1, 12);
    kinds->addWidget(portLabel, 1, 2);
    kinds->addWidget(m_service, 1, 3);
    kinds->addWidget(m_port, 1, 4);
    kinds->setColumnStretch(5, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(kinds);
    layout->addStretch();
    layout->addLayout(bottom);
    setMinimumWidth(420);

    connect(m_icmp, &QRadioButton::clicked, this, &CItemDlg::onKindClicked);
    connect(m_connect, &QRadioButton::clicked, this, &CItemDlg::onKindClicked);
    connect(m_service, &QComboBox::activated, this, &CItemDlg::onServiceActivated);
    connect(close, &QPushButton::clicked, this, &CItemDlg::accept);

    m_nKind = m_item.m_nKind;
    // Shown as text, written back as the bytes it was made from.
    m_strAddress = ByteText::decode(m_item.m_strAddress);
    m_nPort = m_item.m_nPort;
    showFields();
    enableByKind();
}

CItemDlg::~CItemDlg() = default;

void CItemDlg::Edit(CItem &item, QWidget *parent)
{
    CItemDlg dialog(item, parent);
    dialog.exec();
}

QStringList CItemDlg::serviceNames()
{
    return {QStringLiteral("HTTP"),   QStringLiteral("FTP"),    QStringLiteral("SMTP"), QStringLiteral("Whois"),
            QStringLiteral("Finger"), QStringLiteral("Telnet"), QStringLiteral("Other")};
}

std::optional<qint32> CItemDlg::servicePort(const QString &name)
{
    static const QList<QPair<QString, qint32>> ports = {
        {QStringLiteral("HTTP"), 80},   {QStringLiteral("FTP"), 21},    {QStringLiteral("SMTP"), 25},
        {QStringLiteral("Telnet"), 23}, {QStringLiteral("Finger"), 79}, {QStringLiteral("Whois"), 43},
    };
    for (const auto &[service, port] : ports) {
        if (service == name)
            return port;
    }
    return std::nullopt;
}

bool CItemDlg::readFields()
{
    m_strAddress = m_address->text();
    m_strServiceName = m_service->currentText();
    const auto port = DataExchange::parseInteger(m_port->text());
    if (!port) {
        m_messages->beep(MessageIcon::Exclamation);
        m_messages->showMessage(MessageIcon::Exclamation, DataExchange::integerMessage());
        m_port->setFocus(Qt::OtherFocusReason);
        m_port->selectText();
        return false;
    }
    m_nPort = *port;
    m_nKind = m_kindGroup->checkedId();
    return true;
}

void CItemDlg::showFields()
{
    m_address->setText(m_strAddress);
    m_service->setCurrentIndex(m_service->findText(m_strServiceName));
    m_port->setText(QString::number(m_nPort));
    // A kind other than the two buttons' (only a hand-made file holds one)
    // checks neither.
    if (QAbstractButton *button = m_kindGroup->button(m_nKind)) {
        button->setChecked(true);
    } else {
        m_kindGroup->setExclusive(false);
        m_icmp->setChecked(false);
        m_connect->setChecked(false);
        m_kindGroup->setExclusive(true);
    }
}

void CItemDlg::enableByKind()
{
    const bool connectKind = m_nKind == CItem::kindConnect;
    m_service->setEnabled(connectKind);
    m_port->setEnabled(connectKind);
}

void CItemDlg::onKindClicked()
{
    readFields();
    enableByKind();
}

void CItemDlg::onServiceActivated()
{
    // The service name is read before the port, so a service still sets its
    // port over a port box that does not hold a number.
    readFields();
    if (const auto port = servicePort(m_strServiceName)) {
        m_nPort = *port;
        showFields();
    }
}

void CItemDlg::accept()
{
    if (!readFields())
        return;
    m_item.m_nKind = m_nKind;
    m_item.m_strAddress = ByteText::encode(m_strAddress);
    m_item.m_nPort = m_nPort;
    QDialog::accept();
}
