#include "CItemDlg.h"

#include "DataExchange.h"
#include "MessageBoxUi.h"
#include "SpinEdit.h"

#include "common/ByteText.h"
#include "engine/CItem.h"
#include "engine/HttpTarget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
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
    m_http = new QRadioButton(QStringLiteral("HTTP(S)"), this);
    m_kindGroup->addButton(m_http, httpButtonId);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);

    // The HTTP(S) check's fields.
    m_httpGroup = new QGroupBox(QStringLiteral("HTTP(S) check"), this);
    m_url = new QLineEdit(m_httpGroup);
    m_url->setPlaceholderText(QStringLiteral("https://example.org/health"));
    m_statuses = new QLineEdit(m_httpGroup);
    m_keyword = new QLineEdit(m_httpGroup);
    m_keywordAbsent = new QCheckBox(QStringLiteral("must not appear"), m_httpGroup);
    m_verify = new QCheckBox(QStringLiteral("Verify the certificate"), m_httpGroup);
    m_caFile = new QLineEdit(m_httpGroup);
    m_caFile->setPlaceholderText(QStringLiteral("none: the system's certificates"));
    auto *timeLimit = new SpinEdit(m_httpGroup);
    auto *certificateDays = new SpinEdit(m_httpGroup);
    auto *keywordRow = new QHBoxLayout;
    keywordRow->addWidget(m_keyword, 1);
    keywordRow->addWidget(m_keywordAbsent);
    auto *certificateRow = new QHBoxLayout;
    certificateRow->addWidget(m_verify);
    certificateRow->addStretch();
    certificateRow->addWidget(new QLabel(QStringLiteral("expiring in more than"), m_httpGroup));
    certificateRow->addWidget(certificateDays);
    certificateRow->addWidget(new QLabel(QStringLiteral("days"), m_httpGroup));
    auto *httpForm = new QFormLayout(m_httpGroup);
    httpForm->addRow(QStringLiteral("URL"), m_url);
    httpForm->addRow(QStringLiteral("Statuses"), m_statuses);
    httpForm->addRow(QStringLiteral("Keyword"), keywordRow);
    httpForm->addRow(QStringLiteral("Time limit (ms, 0: default)"), timeLimit);
    httpForm->addRow(certificateRow);
    httpForm->addRow(QStringLiteral("CA file"), m_caFile);

    // The echoes of an ICMP check.
    m_echoGroup = new QGroupBox(QStringLiteral("Echoes"), this);
    auto *echoCount = new SpinEdit(m_echoGroup);
    auto *echoSpacing = new SpinEdit(m_echoGroup);
    auto *maxLoss = new SpinEdit(m_echoGroup);
    auto *maxMedian = new SpinEdit(m_echoGroup);
    auto *echoForm = new QGridLayout(m_echoGroup);
    echoForm->addWidget(new QLabel(QStringLiteral("Send"), m_echoGroup), 0, 0);
    echoForm->addWidget(echoCount, 0, 1);
    echoForm->addWidget(new QLabel(QStringLiteral("echoes, ms apart:"), m_echoGroup), 0, 2);
    echoForm->addWidget(echoSpacing, 0, 3);
    echoForm->addWidget(new QLabel(QStringLiteral("Most loss (%, -1: one reply is enough)"), m_echoGroup), 1, 0, 1, 3);
    echoForm->addWidget(maxLoss, 1, 3);
    echoForm->addWidget(new QLabel(QStringLiteral("Median under (ms, 0: any)"), m_echoGroup), 2, 0, 1, 3);
    echoForm->addWidget(maxMedian, 2, 3);
    m_numbers = {
        {timeLimit, &TargetChecks::timeLimitMs},       {certificateDays, &TargetChecks::certificateDays},
        {echoCount, &TargetChecks::echoCount},         {echoSpacing, &TargetChecks::echoSpacingMs},
        {maxLoss, &TargetChecks::maxLossPercent},      {maxMedian, &TargetChecks::maxMedianMs},
    };
    for (const NumberField &number : m_numbers)
        number.box->setMinimumWidth(m_port->minimumWidth());
    m_http->setObjectName(QStringLiteral("http"));
    m_url->setObjectName(QStringLiteral("url"));
    m_statuses->setObjectName(QStringLiteral("statuses"));
    m_keyword->setObjectName(QStringLiteral("keyword"));
    m_keywordAbsent->setObjectName(QStringLiteral("keywordAbsent"));
    m_verify->setObjectName(QStringLiteral("verify"));
    m_caFile->setObjectName(QStringLiteral("caFile"));
    timeLimit->setObjectName(QStringLiteral("timeLimit"));
    certificateDays->setObjectName(QStringLiteral("certificateDays"));
    echoCount->setObjectName(QStringLiteral("echoCount"));
    echoSpacing->setObjectName(QStringLiteral("echoSpacing"));
    maxLoss->setObjectName(QStringLiteral("maxLoss"));
    maxMedian->setObjectName(QStringLiteral("maxMedian"));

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
    kinds->addWidget(m_http, 2, 0);
    kinds->setColumnStretch(5, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(kinds);
    layout->addWidget(m_httpGroup);
    layout->addWidget(m_echoGroup);
    layout->addStretch();
    layout->addLayout(bottom);
    setMinimumWidth(420);

    connect(m_icmp, &QRadioButton::clicked, this, &CItemDlg::onKindClicked);
    connect(m_connect, &QRadioButton::clicked, this, &CItemDlg::onKindClicked);
    connect(m_http, &QRadioButton::clicked, this, &CItemDlg::onKindClicked);
    connect(m_service, &QComboBox::activated, this, &CItemDlg::onServiceActivated);
    connect(close, &QPushButton::clicked, this, &CItemDlg::accept);

    m_nKind = m_item.isHttp() ? httpButtonId : m_item.m_nKind;
    // Shown as text, written back as the bytes it was made from.
    m_strAddress = ByteText::decode(m_item.m_strAddress);
    m_nPort = m_item.m_nPort;
    m_checks = m_item.checks();
    m_strUrl = ByteText::decode(m_checks.url);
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
    m_strUrl = m_url->text();
    m_checks.statuses = ByteText::encode(m_statuses->text());
    m_checks.keyword = ByteText::encode(m_keyword->text());
    m_checks.keywordAbsent = m_keywordAbsent->isChecked() ? 1 : 0;
    m_checks.verifyCertificate = m_verify->isChecked() ? 1 : 0;
    m_checks.caFile = ByteText::encode(m_caFile->text());
    for (const NumberField &number : m_numbers) {
        const auto value = DataExchange::parseInteger(number.box->text());
        if (!value) {
            m_messages->beep(MessageIcon::Exclamation);
            m_messages->showMessage(MessageIcon::Exclamation, DataExchange::integerMessage());
            number.box->setFocus(Qt::OtherFocusReason);
            number.box->selectText();
            return false;
        }
        m_checks.*number.field = *value;
    }
    return true;
}

void CItemDlg::showFields()
{
    m_address->setText(m_strAddress);
    m_service->setCurrentIndex(m_service->findText(m_strServiceName));
    m_port->setText(QString::number(m_nPort));
    m_url->setText(m_strUrl);
    m_statuses->setText(ByteText::decode(m_checks.statuses));
    m_keyword->setText(ByteText::decode(m_checks.keyword));
    m_keywordAbsent->setChecked(m_checks.keywordAbsent != 0);
    m_verify->setChecked(m_checks.verifyCertificate != 0);
    m_caFile->setText(ByteText::decode(m_checks.caFile));
    for (const NumberField &number : m_numbers)
        number.box->setText(QString::number(m_checks.*number.field));
    // A kind other than the two buttons' (only a hand-made file holds one)
    // checks neither.
    if (QAbstractButton *button = m_kindGroup->button(m_nKind)) {
        button->setChecked(true);
    } else {
        m_kindGroup->setExclusive(false);
        m_icmp->setChecked(false);
        m_connect->setChecked(false);
        m_http->setChecked(false);
        m_kindGroup->setExclusive(true);
    }
}

void CItemDlg::enableByKind()
{
    const bool connectKind = m_nKind == CItem::kindConnect;
    m_service->setEnabled(connectKind);
    m_port->setEnabled(connectKind);
    // An HTTP(S) check's connect comes from its URL.
    m_address->setEnabled(m_nKind != httpButtonId);
    m_httpGroup->setEnabled(m_nKind == httpButtonId);
    m_echoGroup->setEnabled(m_nKind == CItem::kindIcmp);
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
    // Each kind keeps only its own checks; the others' go back to their
    // defaults, so that the list file holds nothing the target does not use.
    const TargetChecks defaults;
    TargetChecks checks = m_checks;
    if (m_nKind != httpButtonId) {
        checks.url.clear();
        checks.statuses = defaults.statuses;
        checks.keyword.clear();
        checks.keywordAbsent = defaults.keywordAbsent;
        checks.timeLimitMs = defaults.timeLimitMs;
        checks.verifyCertificate = defaults.verifyCertificate;
        checks.certificateDays = defaults.certificateDays;
        checks.caFile.clear();
    }
    if (m_nKind != CItem::kindIcmp) {
        checks.echoCount = defaults.echoCount;
        checks.echoSpacingMs = defaults.echoSpacingMs;
        checks.maxLossPercent = defaults.maxLossPercent;
        checks.maxMedianMs = defaults.maxMedianMs;
    }
    if (m_nKind == httpButtonId) {
        CItem http = m_item;
        http.setChecks(checks);
        if (!HttpTarget::apply(http, ByteText::encode(m_strUrl))) {
            m_messages->beep(MessageIcon::Exclamation);
            m_messages->showMessage(MessageIcon::Exclamation, QStringLiteral("Please enter an http:// or https:// URL."));
            m_url->setFocus(Qt::OtherFocusReason);
            return;
        }
        m_item = http;
        QDialog::accept();
        return;
    }
    m_item.m_nKind = m_nKind;
    m_item.m_strAddress = ByteText::encode(m_strAddress);
    m_item.m_nPort = m_nPort;
    m_item.setChecks(checks);
    QDialog::accept();
}
