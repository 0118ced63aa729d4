#include "SetupDialog.h"

#include "Colours.h"

#include "TrustCertificateDialog.h"
#include "core/MailSummary.h"
#include "core/PublishKinds.h"
#include "core/net/CertificatePins.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// "All Files(*.*)|*.*|HTM files (*.htm)|*.htm" as Qt's name filters,
// "All Files (*)" and "HTM files (*.htm)". "*.*" means every file where
// the pattern comes from; here it would skip names without a dot.
QStringList nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString label = parts.at(i).section(QLatin1Char('('), 0, 0).trimmed();
        const QString pattern = parts.at(i + 1) == QLatin1String("*.*") ? QStringLiteral("*") : parts.at(i + 1);
        filters.append(label + QStringLiteral(" (") + pattern + QLatin1Char(')'));
    }
    return filters;
}

QLineEdit *makeBox(const QString &name, bool readOnly = false)
{
    auto *box = new QLineEdit;
    box->setObjectName(name);
    box->setReadOnly(readOnly);
    return box;
}

QLineEdit *makePasswordBox(const QString &name)
{
    QLineEdit *box = makeBox(name);
    box->setEchoMode(QLineEdit::Password);
    // Masked with asterisks, whatever the style's own mask character.
    box->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return box;
}

QCheckBox *makeCheck(const QString &name, const QString &caption)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(name);
    return box;
}

QPushButton *makeBrowse(const QString &name)
{
    auto *button = new QPushButton(QStringLiteral("..."));
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    return button;
}

} // namespace

std::optional<QString> QtFileChooser::openFile(const FileOpenRequest &request)
{
    QFileDialog dialog(m_parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = nameFilters(request.filter);
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(request.filterIndex - 1));
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
}

SetupDialog::SetupDialog(const SetupContext &context, QWidget *parent, std::unique_ptr<FileChooser> files)
    : QDialog(parent),
      m_files(files ? std::move(files) : std::make_unique<QtFileChooser>(this)),
      m_pages(context, *m_files)
{
    setObjectName(QStringLiteral("Kestrixsetup"));
    setWindowTitle(QStringLiteral("Kestrixsetup"));
    // A fixed dialog border without minimize or maximize box; as a dialog
    // it has no task bar entry of its own.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    m_tabs->addTab(buildOptionsTab(), QStringLiteral("Options"));
    m_tabs->addTab(buildConnectionTab(), QStringLiteral("Connection"));
    m_tabs->addTab(buildMailTab(), QStringLiteral("e-mail"));
    m_tabs->addTab(buildTimeTab(), QStringLiteral("Time"));
    m_tabs->addTab(buildDnsTab(), QStringLiteral("DNS"));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        m_pages.setTab(index);
        showPrevNext();
    });

    m_prev = new QPushButton(QStringLiteral("<<  Prev"));
    m_prev->setObjectName(QStringLiteral("ButtonPrev"));
    m_next = new QPushButton(QStringLiteral("Next  >>"));
    m_next->setObjectName(QStringLiteral("ButtonNext"));
    m_ok = new QPushButton(QStringLiteral("OK"));
    m_ok->setObjectName(QStringLiteral("ButtonOK"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("ButtonCancel"));
    for (QPushButton *b : {m_prev, m_next, m_cancel})
        b->setAutoDefault(false);
    m_ok->setDefault(true);
    // Hidden buttons keep their place, so OK and Cancel do not move.
    for (QPushButton *b : {m_prev, m_next}) {
        QSizePolicy policy = b->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        b->setSizePolicy(policy);
    }

    connect(m_prev, &QPushButton::clicked, this, [this] {
        collect();
        m_pages.prev();
        showFields();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        collect();
        m_pages.next();
        showFields();
    });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        collect();
        m_pages.ok();
        close();
    });
    // Escape and the close box reject: nothing is stored.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_prev);
    buttons->addWidget(m_next);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

SetupDialog::~SetupDialog() = default;

QCheckBox *SetupDialog::makeActiveBox(const QString &name)
{
    QCheckBox *box = makeCheck(name, QStringLiteral("Active"));
    connect(box, &QCheckBox::toggled, this, [this] { updateRules(); });
    return box;
}

QWidget *SetupDialog::buildOptionsTab()
{
    auto *page = new QWidget;

    auto *windowGroup = new QGroupBox(QStringLiteral("Startup WindowState"));
    m_startupState = new QComboBox;
    m_startupState->setObjectName(QStringLiteral("StartupState"));
    m_startupState->addItems({QStringLiteral("Normal"), QStringLiteral("Minimized"), QStringLiteral("Maximized"),
                              QStringLiteral("Tray")});
    auto *windowLayout = new QVBoxLayout(windowGroup);
    windowLayout->addWidget(m_startupState);

    auto *logGroup = new QGroupBox(QStringLiteral("Logging Options"));
    m_logLink = makeCheck(QStringLiteral("LOGLink"), QStringLiteral("LOG Connection"));
    m_logMail = makeCheck(QStringLiteral("LOGMail"), QStringLiteral("LOG Mail"));
    m_logTime = makeCheck(QStringLiteral("LOGTime"), QStringLiteral("LOG Time"));
    m_logReset = makeCheck(QStringLiteral("LOGReset"), QStringLiteral("Reset LOG file at startup"));
    auto *logLayout = new QVBoxLayout(logGroup);
    for (QCheckBox *box : {m_logLink, m_logMail, m_logTime}) {
        logLayout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this] { updateRules(); });
    }
    logLayout->addWidget(m_logReset);
    // A Kestrix left running keeps its log to this size, moving the full
    // one to Kestrix.LOG.1.
    m_logSizeLimit = makeBox(QStringLiteral("LogSizeLimit"));
    m_logSizeLimit->setFixedWidth(60);
    m_logSizeLimit->setToolTip(QStringLiteral("When Kestrix.LOG would grow past this, it moves to Kestrix.LOG.1 "
                                              "(replacing the one before); 0: no limit"));
    m_logSizeLimitLabel = new QLabel(QStringLiteral("Keep LOG under"));
    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(m_logSizeLimitLabel);
    limitRow->addWidget(m_logSizeLimit);
    limitRow->addWidget(new QLabel(QStringLiteral("KiB")));
    limitRow->addStretch();
    logLayout->addLayout(limitRow);

    auto *dunGroup = new QGroupBox(QStringLiteral("DUN/RAS Options"));
    m_dialOnDemand = makeCheck(QStringLiteral("DialOnDemand"), QStringLiteral("use Dial On Demand settings"));
    m_autoDisconnect = makeCheck(QStringLiteral("AutoDisconnect"), QStringLiteral("AutoDisconnect"));
    auto *dunLayout = new QVBoxLayout(dunGroup);
    dunLayout->addWidget(m_dialOnDemand);
    dunLayout->addWidget(m_autoDisconnect);

    // Behind a NAT: the address the Internet sees, asked of a server.
    auto *publicGroup = new QGroupBox(QStringLiteral("Public Address (behind a NAT router)"));
    m_publicAddress = new QComboBox;
    m_publicAddress->setObjectName(QStringLiteral("PublicAddress"));
    m_publicAddress->addItems({QStringLiteral("Off: the local address"), QStringLiteral("STUN"),
                               QStringLiteral("HTTP check-ip page")});
    m_publicAddress->setToolTip(QStringLiteral("When the local address is not a global one, ask a server which "
                                               "address the Internet sees, and publish that"));
    m_publicAddressServer = makeBox(QStringLiteral("PublicAddressServer"));
    m_publicAddressServer->setToolTip(QStringLiteral("STUN: host[:port] ..., tried in turn (port 3478 when none); "
                                                     "HTTP: one http:// or https:// URL"));
    m_publicAddressInterval = makeBox(QStringLiteral("PublicAddressInterval"));
    m_publicAddressInterval->setFixedWidth(50);
    m_publicAddressServerLabel = new QLabel(QStringLiteral("Server"));
    m_publicAddressIntervalLabel = new QLabel(QStringLiteral("ask again every"));
    auto *publicLayout = new QGridLayout(publicGroup);
    publicLayout->addWidget(m_publicAddress, 0, 0, 1, 2);
    publicLayout->addWidget(m_publicAddressIntervalLabel, 0, 2, Qt::AlignRight);
    publicLayout->addWidget(m_publicAddressInterval, 0, 3);
    publicLayout->addWidget(new QLabel(QStringLiteral("min")), 0, 4);
    publicLayout->addWidget(m_publicAddressServerLabel, 1, 0);
    publicLayout->addWidget(m_publicAddressServer, 1, 1, 1, 4);
    publicLayout->setColumnStretch(1, 1);
    connect(m_publicAddress, &QComboBox::currentIndexChanged, this, [this] { updateRules(); });

    // What follows a run, and what the desktop is told.
    auto *afterGroup = new QGroupBox(QStringLiteral("After a Run"));
    m_onlineCommand = makeBox(QStringLiteral("OnlineCommand"));
    m_offlineCommand = makeBox(QStringLiteral("OfflineCommand"));
    for (QLineEdit *box : {m_onlineCommand, m_offlineCommand}) {
        box->setPlaceholderText(QStringLiteral("program and arguments, no shell"));
        box->setToolTip(QStringLiteral("Run without a shell; KESTRIX_ADDRESS, KESTRIX_RUN, KESTRIX_RESULT and "
                                       "KESTRIX_LINKn in its environment; killed after 30 s"));
    }
    m_desktopNotify = makeCheck(QStringLiteral("DesktopNotify"),
                                QStringLiteral("Desktop notifications: new mail, failed publishing"));
    auto *afterLayout = new QGridLayout(afterGroup);
    afterLayout->addWidget(new QLabel(QStringLiteral("ONline command")), 0, 0);
    afterLayout->addWidget(m_onlineCommand, 0, 1);
    afterLayout->addWidget(new QLabel(QStringLiteral("OFFline command")), 1, 0);
    afterLayout->addWidget(m_offlineCommand, 1, 1);
    afterLayout->addWidget(m_desktopNotify, 2, 0, 1, 2);

    auto *layout = new QGridLayout(page);
    layout->addWidget(windowGroup, 0, 0);
    layout->addWidget(dunGroup, 1, 0);
    layout->addWidget(logGroup, 0, 1, 2, 1);
    layout->addWidget(publicGroup, 2, 0, 1, 2);
    layout->addWidget(afterGroup, 3, 0, 1, 2);
    layout->setRowStretch(4, 1);
    return page;
}

QWidget *SetupDialog::buildConnectionTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    int row = 0;

    m_currentLink = makeBox(QStringLiteral("CurrentLink"), true);
    m_currentLink->setFixedWidth(40);
    m_currentLink->setFocusPolicy(Qt::NoFocus);
    m_active = makeActiveBox(QStringLiteral("Active"));
    auto *idRow = new QHBoxLayout;
    idRow->addWidget(m_currentLink);
    idRow->addSpacing(16);
    idRow->addWidget(m_active);
    idRow->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("HandleID:")), row, 0);
    grid->addLayout(idRow, row++, 1, 1, 2);

    auto addText = [&](const QString &label, QLineEdit *box, QWidget *browse = nullptr) {
        auto *caption = new QLabel(label);
        caption->setBuddy(box);
        grid->addWidget(caption, row, 0);
        grid->addWidget(box, row, 1, 1, browse ? 1 : 2);
        if (browse)
            grid->addWidget(browse, row, 2);
        ++row;
    };
    m_remoteHost = makeBox(QStringLiteral("RemoteHost"));
    m_login = makeBox(QStringLiteral("Login"));
    m_password = makePasswordBox(QStringLiteral("Password"));
    m_keyFile = makeBox(QStringLiteral("KeyFile"));
    m_keyFile->setPlaceholderText(QStringLiteral("sftp:// without a password: your ~/.ssh keys"));
    m_template = makeBox(QStringLiteral("Template"));
    m_localFile = makeBox(QStringLiteral("LocalFile"));
    m_remoteFile = makeBox(QStringLiteral("RemoteFile"));
    m_ipDummy = makeBox(QStringLiteral("IPDummy"));
    m_dateTimeDummy = makeBox(QStringLiteral("DateTimeDummy"));
    QPushButton *browseTemplate = makeBrowse(QStringLiteral("BrowseTemplate"));
    QPushButton *browseLocal = makeBrowse(QStringLiteral("BrowseLocalFile"));
    // The kind of server the host field names, by its scheme.
    m_hostKind = new QComboBox;
    m_hostKind->setObjectName(QStringLiteral("RemoteHostKind"));
    for (const PublishKinds::Kind &kind : PublishKinds::all())
        m_hostKind->addItem(kind.label);
    addText(QStringLiteral("Remote Host"), m_remoteHost, m_hostKind);
    addText(QStringLiteral("Login"), m_login);
    addText(QStringLiteral("Password"), m_password);
    addText(QStringLiteral("Key File"), m_keyFile);
    addText(QStringLiteral("Template"), m_template, browseTemplate);
    addText(QStringLiteral("Local File"), m_localFile, browseLocal);
    addText(QStringLiteral("Remote File"), m_remoteFile);
    addText(QStringLiteral("IP"), m_ipDummy);
    addText(QStringLiteral("DateTime"), m_dateTimeDummy);
    QLineEdit *caFile = makeBox(QStringLiteral("CAFile"));
    caFile->setPlaceholderText(QStringLiteral("PEM file of the server's own CA, for TLS (optional)"));
    auto *trustLink = new QPushButton(QStringLiteral("&Trust..."));
    trustLink->setObjectName(QStringLiteral("TrustCertificate"));
    trustLink->setAutoDefault(false);
    trustLink->setToolTip(QStringLiteral("Show the certificate of the TLS server and trust it once"));
    addText(QStringLiteral("CA File"), caFile, trustLink);
    connect(trustLink, &QPushButton::clicked, this, [this, caFile] {
        TrustCertificateDialog::offer(this, false, m_remoteHost->text(), caFile->text(),
                                      QDir(m_pages.context().feature.state.ConfigDirectory)
                                          .filePath(CertificatePins::FileName));
    });

    m_autoHttp = makeCheck(QStringLiteral("AutoHTTP"), QStringLiteral("HTTP Server"));
    m_httpDummy = makeBox(QStringLiteral("HTTPDummy"));
    grid->addWidget(m_autoHttp, row, 0);
    grid->addWidget(m_httpDummy, row++, 1, 1, 2);
    m_autoFtp = makeCheck(QStringLiteral("AutoFTP"), QStringLiteral("FTP Server"));
    m_ftpDummy = makeBox(QStringLiteral("FTPDummy"));
    grid->addWidget(m_autoFtp, row, 0);
    grid->addWidget(m_ftpDummy, row++, 1, 1, 2);

    m_retryImmediate = makeCheck(QStringLiteral("RetryImmediate"), QStringLiteral("Immediate Retry on Failure"));
    m_retryCount = makeBox(QStringLiteral("RetryCount"));
    m_retryCount->setFixedWidth(48);
    auto *retriesLabel = new QLabel(QStringLiteral("#Retries"));
    retriesLabel->setBuddy(m_retryCount);
    auto *retryRow = new QHBoxLayout;
    retryRow->addWidget(m_retryImmediate);
    retryRow->addStretch();
    retryRow->addWidget(retriesLabel);
    retryRow->addWidget(m_retryCount);
    grid->addLayout(retryRow, row++, 0, 1, 3);
    grid->setColumnMinimumWidth(1, 300);
    grid->setRowStretch(row, 1);

    connect(m_retryCount, &QLineEdit::editingFinished, this,
            [this] { m_retryCount->setText(SetupPages::checkedRetryCount(m_retryCount->text())); });
    // Choosing a kind writes its scheme in front of the host; typing one
    // shows its kind.
    connect(m_hostKind, &QComboBox::activated, this, [this](int kind) {
        m_remoteHost->setText(PublishKinds::withKind(m_remoteHost->text(), kind));
    });
    connect(m_remoteHost, &QLineEdit::textChanged, this,
            [this](const QString &host) { m_hostKind->setCurrentIndex(PublishKinds::kindOf(host)); });
    connect(browseTemplate, &QPushButton::clicked, this, [this] {
        collect();
        m_pages.browseTemplate();
        m_template->setText(m_pages.fields.link.Template);
    });
    connect(browseLocal, &QPushButton::clicked, this, [this] {
        collect();
        m_pages.browseLocalFile();
        m_localFile->setText(m_pages.fields.link.LocalFile);
    });
    return page;
}

QWidget *SetupDialog::buildMailTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    int row = 0;

    m_popCurrentBox = makeBox(QStringLiteral("POPCurrentBox"), true);
    m_popCurrentBox->setFixedWidth(40);
    m_popCurrentBox->setFocusPolicy(Qt::NoFocus);
    m_popActive = makeActiveBox(QStringLiteral("POPActive"));
    auto *idRow = new QHBoxLayout;
    idRow->addWidget(m_popCurrentBox);
    idRow->addSpacing(16);
    idRow->addWidget(m_popActive);
    idRow->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("e-mailID:")), row, 0);
    grid->addLayout(idRow, row++, 1, 1, 3);

    m_popServer = makeBox(QStringLiteral("POPServer"));
    m_popLogin = makeBox(QStringLiteral("POPLogin"));
    m_popPassword = makePasswordBox(QStringLiteral("POPPassword"));
    QLineEdit *popCaFile = makeBox(QStringLiteral("POPCAFile"));
    popCaFile->setPlaceholderText(QStringLiteral("PEM file of the server's own CA, for TLS (optional)"));
    const std::pair<const char *, QLineEdit *> boxes[] = {
        {"POP Server", m_popServer}, {"Login", m_popLogin}, {"Password", m_popPassword}, {"CA File", popCaFile}};
    for (const auto &[label, box] : boxes) {
        auto *caption = new QLabel(QString::fromLatin1(label));
        caption->setBuddy(box);
        grid->addWidget(caption, row, 0);
        grid->addWidget(box, row++, 1, 1, box == popCaFile ? 2 : 3);
    }
    auto *trustMailbox = new QPushButton(QStringLiteral("&Trust..."));
    trustMailbox->setObjectName(QStringLiteral("POPTrustCertificate"));
    trustMailbox->setAutoDefault(false);
    trustMailbox->setToolTip(QStringLiteral("Show the certificate of the TLS server and trust it once"));
    grid->addWidget(trustMailbox, row - 1, 3);
    connect(trustMailbox, &QPushButton::clicked, this, [this, popCaFile] {
        TrustCertificateDialog::offer(this, true, m_popServer->text(), popCaFile->text(),
                                      QDir(m_pages.context().feature.state.ConfigDirectory)
                                          .filePath(CertificatePins::FileName));
    });

    m_popNotify = makeCheck(QStringLiteral("POPNotify"), QString());
    m_popNotify->setToolTip(QStringLiteral("Notify Sound"));
    m_popNotifySound = makeBox(QStringLiteral("POPNotifySound"));
    QPushButton *browseSound = makeBrowse(QStringLiteral("BrowseNotifySound"));
    auto *play = new QPushButton(QStringLiteral("Notify Sound"));
    play->setObjectName(QStringLiteral("ButtonNotifySound"));
    play->setAutoDefault(false);
    auto *soundRow = new QHBoxLayout;
    soundRow->addWidget(m_popNotify);
    soundRow->addWidget(play);
    grid->addLayout(soundRow, row, 0);
    grid->addWidget(m_popNotifySound, row, 1, 1, 2);
    grid->addWidget(browseSound, row++, 3);
    grid->setColumnMinimumWidth(1, 300);
    // The interval itself is set in the main window, beside the e-mail button.
    auto *interval = new QLabel(mailIntervalHint());
    interval->setObjectName(QStringLiteral("MailIntervalHint"));
    interval->setWordWrap(true);
    grid->addWidget(interval, row++, 0, 1, 4);
    grid->setRowStretch(row, 1);

    connect(browseSound, &QPushButton::clicked, this, [this] {
        collect();
        m_pages.browseNotifySound();
        m_popNotifySound->setText(m_pages.fields.mailbox.POPNotifySound);
    });
    connect(play, &QPushButton::clicked, this, [this] {
        collect();
        m_pages.playNotifySound();
    });
    return page;
}

// The DNS name of the slot the Connection tab shows: a name Kestrix keeps
// on the machine's address, by dyndns2 or by an RFC 2136 update.
QWidget *SetupDialog::buildDnsTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    int row = 0;

    m_dnsCurrentName = makeBox(QStringLiteral("DnsCurrentName"), true);
    m_dnsCurrentName->setFixedWidth(40);
    m_dnsCurrentName->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(new QLabel(QStringLiteral("NameID:")), row, 0);
    grid->addWidget(m_dnsCurrentName, row++, 1, Qt::AlignLeft);

    // A choice of the usual words that still takes what the file holds.
    auto choice = [](const char *name, const QStringList &items) {
        auto *combo = new QComboBox;
        combo->setEditable(true);
        combo->addItems(items);
        combo->lineEdit()->setObjectName(QLatin1String(name));
        return combo;
    };
    auto add = [&](const QString &label, QWidget *field, const QString &tip) {
        auto *caption = new QLabel(label);
        caption->setBuddy(field);
        field->setToolTip(tip);
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row++, 1, 1, 2);
    };
    add(QStringLiteral("Protocol"), choice("DNSProtocol", {QStringLiteral("dyndns2"), QStringLiteral("rfc2136")}),
        QStringLiteral("dyndns2: the update protocol of most providers; rfc2136: a signed update to your own name server"));
    add(QStringLiteral("Server"), makeBox(QStringLiteral("DNSServer")),
        QStringLiteral("dyndns2: the provider's host (HTTPS; http:// only if you write it); "
                       "rfc2136: the name server's address, :port when not 53"));
    add(QStringLiteral("Name(s)"), makeBox(QStringLiteral("DNSName")),
        QStringLiteral("the name to keep on the address; dyndns2: several of one account, comma-separated"));
    add(QStringLiteral("Families"), choice("DNSFamilies", {QStringLiteral("A,AAAA"), QStringLiteral("A"), QStringLiteral("AAAA")}),
        QStringLiteral("A for IPv4, AAAA for IPv6; a family without a global address is left as it is"));
    add(QStringLiteral("Login"), makeBox(QStringLiteral("DNSLogin")), QStringLiteral("dyndns2: the account's login"));
    add(QStringLiteral("Password / secret"), makePasswordBox(QStringLiteral("DNSPassword")),
        QStringLiteral("dyndns2: the account's password; rfc2136: the TSIG key's base64 secret"));
    add(QStringLiteral("Zone"), makeBox(QStringLiteral("DNSZone")), QStringLiteral("rfc2136: the zone the name is in"));
    add(QStringLiteral("Key name"), makeBox(QStringLiteral("DNSKeyName")), QStringLiteral("rfc2136: the TSIG key's name"));
    add(QStringLiteral("Key algorithm"),
        choice("DNSKeyAlgorithm", {QStringLiteral("hmac-sha256"), QStringLiteral("hmac-sha512"), QStringLiteral("hmac-sha1")}),
        QStringLiteral("rfc2136: the TSIG key's algorithm"));
    add(QStringLiteral("TTL (s)"), makeBox(QStringLiteral("DNSTTL")), QStringLiteral("rfc2136: how long resolvers keep the record"));
    add(QStringLiteral("Both families"),
        choice("DNSMyIP", {QStringLiteral("combined"), QStringLiteral("separate"), QStringLiteral("per-family")}),
        QStringLiteral("dyndns2: myip=v4,v6 in one request (combined), myip and myipv6 (separate), "
                       "or a request per family"));
    grid->setColumnMinimumWidth(1, 300);
    auto *hint = new QLabel(QStringLiteral("A name is kept once its Name(s) field is filled in; it is updated "
                                           "whenever the address changes, and only then."));
    hint->setWordWrap(true);
    grid->addWidget(hint, row++, 0, 1, 3);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget *SetupDialog::buildTimeTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    int row = 0;

    m_ntpActive = makeActiveBox(QStringLiteral("NTPactive"));
    // As wide as its caption, as on the other tabs: its coloured band
    // marks the box, not the row.
    grid->addWidget(m_ntpActive, row++, 0, 1, 2, Qt::AlignLeft);

    m_ntpServer = makeBox(QStringLiteral("NTPServer"));
    auto *serverLabel = new QLabel(QStringLiteral("NTPServer"));
    serverLabel->setBuddy(m_ntpServer);
    grid->addWidget(serverLabel, row, 0);
    grid->addWidget(m_ntpServer, row++, 1);

    m_utcOffset = makeBox(QStringLiteral("UTCoffset"));
    m_utcOffset->setFixedWidth(80);
    m_utcOffsetLabel = new QLabel(QStringLiteral("UTC offset of my location"));
    m_utcOffsetLabel->setObjectName(QStringLiteral("UTCoffsetLabel"));
    m_utcOffsetLabel->setBuddy(m_utcOffset);
    grid->addWidget(m_utcOffsetLabel, row, 0);
    grid->addWidget(m_utcOffset, row++, 1, Qt::AlignLeft);

    m_useRegistry = makeCheck(QStringLiteral("useRegistryTimeZoneInfo"),
                              QStringLiteral("Use Registry Time Zone Information"));
    m_syncStartup = makeCheck(QStringLiteral("AutoSyncStartup"), QStringLiteral("Synchronize PC Clock at Startup"));
    m_syncOnline = makeCheck(QStringLiteral("AutoSyncOnline"),
                             QStringLiteral("Synchronize PC Clock when ONline event occurs"));
    for (QCheckBox *box : {m_useRegistry, m_syncStartup, m_syncOnline})
        grid->addWidget(box, row++, 0, 1, 2);
    grid->setColumnMinimumWidth(1, 260);
    grid->setRowStretch(row, 1);

    connect(m_useRegistry, &QCheckBox::toggled, this, [this] { updateRules(); });
    connect(m_utcOffset, &QLineEdit::editingFinished, this,
            [this] { m_utcOffset->setText(SetupPages::checkedUtcOffset(m_utcOffset->text())); });
    return page;
}

void SetupDialog::collect()
{
    for (const SetupField &field : SetupPages::boundFields(m_pages.fields)) {
        if (field.check)
            *field.check = control<QCheckBox>(field.name)->isChecked();
        else if (field.text)
            *field.text = control<QLineEdit>(field.name)->text();
        else
            *field.index = control<QComboBox>(field.name)->currentIndex();
    }
}

void SetupDialog::showFields()
{
    SetupPageFields &f = m_pages.fields;
    m_currentLink->setText(QString::number(f.CurrentLink));
    m_popCurrentBox->setText(QString::number(f.POPCurrentBox));
    m_dnsCurrentName->setText(QString::number(f.CurrentLink));
    for (const SetupField &field : SetupPages::boundFields(f)) {
        if (field.check)
            control<QCheckBox>(field.name)->setChecked(*field.check);
        else if (field.text)
            control<QLineEdit>(field.name)->setText(*field.text);
        else
            control<QComboBox>(field.name)->setCurrentIndex(*field.index);
    }
    updateRules();
}

void SetupDialog::updateRules()
{
    // From the controls as they are now: this also runs while showFields
    // fills them one by one, so the fields must not be collected here.
    SetupPageFields shown;
    shown.settings.LOGLink = m_logLink->isChecked();
    shown.settings.LOGMail = m_logMail->isChecked();
    shown.settings.LOGTime = m_logTime->isChecked();
    shown.settings.useRegistryTimeZoneInfo = m_useRegistry->isChecked();
    shown.PublicAddress = m_publicAddress->currentIndex();
    const bool asked = SetupPages::publicAddressEnabled(shown);
    for (QWidget *w : std::initializer_list<QWidget *>{m_publicAddressServer, m_publicAddressServerLabel,
                                                       m_publicAddressInterval, m_publicAddressIntervalLabel})
        w->setEnabled(asked);
    m_publicAddressServer->setPlaceholderText(SetupPages::publicAddressHint(shown.PublicAddress));
    m_logReset->setEnabled(SetupPages::resetLogEnabled(shown));
    m_logSizeLimit->setEnabled(SetupPages::resetLogEnabled(shown));
    m_logSizeLimitLabel->setEnabled(SetupPages::resetLogEnabled(shown));
    m_utcOffset->setEnabled(SetupPages::utcOffsetEnabled(shown));
    m_utcOffsetLabel->setEnabled(SetupPages::utcOffsetEnabled(shown));
    for (QCheckBox *box : {m_active, m_popActive, m_ntpActive}) {
        // The yellow caption of a ticked box stands on black, as the status
        // line's red does: yellow on the light dialog face cannot be read.
        const bool checked = box->isChecked();
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, fromColour(SetupPages::activeCaptionColour(checked)));
        if (checked)
            palette.setColor(box->backgroundRole(), Qt::black);
        box->setPalette(palette);
        box->setAutoFillBackground(checked);
    }
}

void SetupDialog::showPrevNext()
{
    const bool shown = SetupPages::prevNextShown(m_tabs->currentIndex());
    m_prev->setVisible(shown);
    m_next->setVisible(shown);
}

void SetupDialog::centreOverParent()
{
    QWidget *main = parentWidget();
    if (!main)
        return;
    adjustSize();
    move(SetupPages::centredOver(main->frameGeometry(), frameGeometry().size()));
}

void SetupDialog::openAt(int tab, int slot)
{
    m_pages.open(tab, slot);
    showFields();
    m_tabs->setCurrentIndex(m_pages.tab());
    showPrevNext();
}

SetupDialog *SetupDialog::OpenSetupDialog(const SetupContext &context, int tab, int slot, QWidget *parent,
                                          std::unique_ptr<FileChooser> files)
{
    SetupDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *open = qobject_cast<SetupDialog *>(w);
        if (open && open->edits(context.feature.settings)) {
            dialog = open;
            break;
        }
    }
    if (!dialog) {
        dialog = new SetupDialog(context, parent, std::move(files));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    // Once shown, the frame is known and counts in the centring.
    dialog->centreOverParent();
    dialog->raise();
    dialog->activateWindow();
    dialog->openAt(tab, slot);
    return dialog;
}
