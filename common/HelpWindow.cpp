/*
 * Shows a local help page in a dialog and can pass the same page to an outside browser. The
 * constructor builds the page view, a hidden note and the buttons. openInBrowser() calls the
 * stored opener and, by its result, hides the note or fills it with the file's path.
 */
#include "HelpWindow.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

// An empty opener is replaced by the desktop's own, so m_open can be called without a test.
HelpWindow::HelpWindow(const QString &title, const QString &path, QWidget *parent, UrlOpener opener)
    : QDialog(parent)
    , m_page(QUrl::fromLocalFile(path))
    , m_open(opener ? std::move(opener) : UrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); }))
    , m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(title);
    auto *browser = new QTextBrowser(this);
    browser->setOpenExternalLinks(true);
    browser->setSource(m_page);
    m_note->setObjectName(QStringLiteral("helpNote"));
    m_note->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *inBrowser = buttons->addButton(QStringLiteral("Open in &browser"), QDialogButtonBox::ActionRole);
    inBrowser->setObjectName(QStringLiteral("openInBrowser"));
    connect(inBrowser, &QPushButton::clicked, this, &HelpWindow::openInBrowser);
    // Close has the reject role, so a click on it arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(browser);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    resize(640, 560);
}

HelpWindow *HelpWindow::open(const QString &title, const QString &path, QWidget *parent, UrlOpener opener)
{
    auto *window = new HelpWindow(title, path, parent, std::move(opener));
    // Set here and not in the constructor, so a HelpWindow made directly keeps the lifetime its
    // creator gives it. The returned pointer is no longer valid once the window has closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void HelpWindow::openInBrowser()
{
    if (m_open(m_page)) {
        m_note->hide();
        return;
    }
    m_note->setText(QStringLiteral("No browser took the page; it is %1").arg(m_page.toLocalFile()));
    m_note->show();
}
