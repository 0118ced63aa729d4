#include "CAboutDlg.h"

#include "ProgramIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Hollerix"));

    auto *icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    icon->setPixmap(programIcon().pixmap(size, size));
    auto *text = new QLabel(versionText(), this);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *okColumn = new QVBoxLayout;
    okColumn->addWidget(ok);
    okColumn->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addSpacing(8);
    layout->addWidget(text, 1, Qt::AlignVCenter);
    layout->addSpacing(16);
    layout->addLayout(okColumn);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutDlg::versionText()
{
    return QStringLiteral("Hollerix Version 1.0");
}
