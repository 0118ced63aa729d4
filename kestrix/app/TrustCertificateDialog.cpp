#include "TrustCertificateDialog.h"

#include "core/net/CertificateFetcher.h"
#include "core/net/CertificatePins.h"
#include "core/net/CertificateText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TrustCertificateDialog::TrustCertificateDialog(const QString &hostPort, const QSslCertificate &certificate,
                                               const QList<QSslError> &complaints, const QString &pinnedBefore,
                                               QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TrustCertificateDialog"));
    setWindowTitle(QStringLiteral("Trust the certificate of %1?").arg(hostPort));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("The server <b>%1</b> shows a certificate that the system's certificate "
                                            "store and the CA file do not vouch for. Trust it only when the "
                                            "fingerprint below is the one of your server.")
                                 .arg(hostPort.toHtmlEscaped()));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *form = new QFormLayout;
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const auto &[label, value] : CertificateText::details(certificate)) {
        auto *text = new QLabel(value);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        if (label.startsWith(QLatin1String("SHA-256"))) {
            text->setObjectName(QStringLiteral("Fingerprint"));
            text->setFont(fixed);
        }
        form->addRow(label + QLatin1Char(':'), text);
    }
    auto *why = new QLabel(CertificateText::reasons(complaints));
    why->setWordWrap(true);
    form->addRow(QStringLiteral("Not trusted because:"), why);
    layout->addLayout(form);

    if (!pinnedBefore.isEmpty()) {
        auto *changed = new QLabel(QStringLiteral("<b>This certificate has changed.</b> The one trusted for this "
                                                  "server before was<br><tt>%1</tt>.<br>Trust the new one only if "
                                                  "you know the server's certificate was replaced.")
                                       .arg(pinnedBefore));
        changed->setObjectName(QStringLiteral("Changed"));
        changed->setWordWrap(true);
        layout->addWidget(changed);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton *trust = buttons->addButton(QStringLiteral("Trust this certificate"), QDialogButtonBox::AcceptRole);
    trust->setObjectName(QStringLiteral("TrustButton"));
    // Accepting must be a deliberate choice, not the Enter key.
    trust->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(560);
}

void TrustCertificateDialog::offer(QWidget *parent, bool mailbox, const QString &hostField, const QString &caFile,
                                   const QString &trustFile)
{
    TlsPolicy policy;
    policy.setCaFile(caFile);
    CertificateFetcher fetcher;
    const QString title = QStringLiteral("Trust Certificate");
    if (!fetcher.fetch(mailbox ? CertificateFetcher::Service::Mailbox : CertificateFetcher::Service::Publishing,
                       hostField, policy)) {
        QMessageBox::information(parent, title, fetcher.error());
        return;
    }
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QEventLoop loop;
        QObject::connect(&fetcher, &CertificateFetcher::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        QApplication::restoreOverrideCursor();
    }
    if (!fetcher.error().isEmpty()) {
        QMessageBox::warning(parent, title, fetcher.error());
        return;
    }
    if (fetcher.complaints().isEmpty()) {
        QMessageBox::information(parent, title,
                                 QStringLiteral("The certificate of %1 is trusted already: nothing to pin.")
                                     .arg(fetcher.hostPort()));
        return;
    }
    QString problem;
    const CertificatePins pins = CertificatePins::read(trustFile, &problem);
    if (!problem.isEmpty()) {
        QMessageBox::warning(parent, title, problem);
        return;
    }
    const QString fingerprint = CertificatePins::fingerprint(fetcher.certificate());
    const QString pinned = pins.pinFor(fetcher.hostPort());
    if (pinned == fingerprint) {
        QMessageBox::information(parent, title, QStringLiteral("This certificate is trusted for %1 already.")
                                                    .arg(fetcher.hostPort()));
        return;
    }
    TrustCertificateDialog dialog(fetcher.hostPort(), fetcher.certificate(), fetcher.complaints(), pinned, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!CertificatePins::trust(trustFile, fetcher.hostPort(), fingerprint, &problem))
        QMessageBox::warning(parent, title, problem);
}
