#include "HostKeyDialog.h"

#include "core/net/KnownHosts.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HostKeyDialog::HostKeyDialog(const SshHostKey &key, QWidget *parent)
    : QDialog(parent)
    , m_key(key)
{
    setObjectName(QStringLiteral("HostKeyDialog"));
    setWindowTitle(QStringLiteral("Kestrix - unknown host key"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("The SFTP server %1 is not known yet, so Kestrix did not log on to it.\n"
                                            "It identifies itself with this %2 key:")
                                 .arg(key.knownHostsName(), key.type));
    layout->addWidget(intro);
    auto *fingerprint = new QLabel(key.fingerprint);
    fingerprint->setObjectName(QStringLiteral("Fingerprint"));
    fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fingerprint->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(fingerprint);
    layout->addWidget(new QLabel(QStringLiteral(
        "Trust it only if it is the fingerprint the server's administrator gives\n"
        "(ssh-keygen -lf on the server's host key). Trusting adds the key to\n"
        "%1, where ssh finds it too;\nthe next publishing run then logs on.")
                                     .arg(KnownHosts::filePath())));
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("Error"));
    m_error->hide();
    layout->addWidget(m_error);
    auto *buttons = new QDialogButtonBox;
    QPushButton *trustButton = buttons->addButton(QStringLiteral("Trust"), QDialogButtonBox::AcceptRole);
    trustButton->setObjectName(QStringLiteral("Trust"));
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (trust())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool HostKeyDialog::trust()
{
    QString reason;
    if (KnownHosts::append(m_key, &reason))
        return true;
    m_error->setText(QStringLiteral("Cannot write %1: %2").arg(KnownHosts::filePath(), reason));
    m_error->show();
    return false;
}

void HostKeyDialog::offer(QWidget *parent, const SshHostKey &key)
{
    for (HostKeyDialog *open : parent->findChildren<HostKeyDialog *>()) {
        if (open->key().knownHostsName() == key.knownHostsName() && open->isVisible()) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto *dialog = new HostKeyDialog(key, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
