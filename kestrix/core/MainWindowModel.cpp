#include "MainWindowModel.h"

MainWindowModel::MainWindowModel()
{
    // Initial texts and states as the window is created, before the
    // configuration is read.
    auto init = [this](Control c, const QString &text) { mutableControl(c).text = text; };
    init(Control::ButtonRefreshIP, QStringLiteral("Refresh IP"));
    init(Control::LocalHost, QStringLiteral("127.0.0.1"));
    init(Control::LastUpdate, QStringLiteral("not connected"));
    // An address counts as known from start-up until the first probe.
    // LocalHost keeps the normal colour that LastUpdate returns to.
    mutableControl(Control::LastUpdate).background = ConnectedColour;
    mutableControl(Control::LocalHost).background = ConnectedColour;
    init(Control::ButtonTray, QStringLiteral("Tray"));
    for (int n = 1; n <= SlotCount; ++n) {
        mutableControl(linkBox(n)).picture = Picture::IconDISABLED;
        mutableControl(mailBox(n)).picture = Picture::MailOFF;
        init(mailBoxCount(n), QStringLiteral("0"));
        mutableControl(mailBoxCount(n)).visible = false;
    }
    init(Control::POPcheckline1, QStringLiteral("POPcheck"));
    init(Control::POPcheckline2, QStringLiteral("in           min"));
    init(Control::NextPOPcheck, QStringLiteral("0"));
    init(Control::ButtonOnline, QStringLiteral("ONline"));
    init(Control::AutoONline, QStringLiteral("Auto       Timeout"));
    init(Control::LogonTimeout, QStringLiteral("60"));
    init(Control::ButtonOffline, QStringLiteral("OFFline"));
    init(Control::AutoOFFline, QStringLiteral("Auto       Timeout"));
    init(Control::LogoffTimeout, QStringLiteral("45"));
    init(Control::ButtonCheckMail, QStringLiteral("e-mail"));
    init(Control::MailCheckStartup, QStringLiteral("Startup       every"));
    init(Control::MailCheckInterval, QStringLiteral("5"));
    init(Control::ButtonSynchronizeTime, QStringLiteral("Time"));
    init(Control::LastCorrection, QStringLiteral("NTP time"));
    // The clock controls follow NTPactive, false until read.
    mutableControl(Control::ButtonSynchronizeTime).visible = false;
    mutableControl(Control::LastCorrection).visible = false;
    mutableControl(Control::mnuSyncTime).enabled = false;
    init(Control::mnuSyncTime, QStringLiteral("Sync&Time"));
    init(Control::ButtonAbort, QStringLiteral("Abort"));
    init(Control::Kestrixstatus, QStringLiteral("Kestrixstatus"));
    mutableControl(Control::ProgressBarUpload).visible = false;
}

template<typename T>
void MainWindowModel::assign(Control c, T ControlState::*field, const T &value)
{
    ControlState &state = mutableControl(c);
    if (state.*field == value)
        return;
    state.*field = value;
    emit controlChanged(c);
}

void MainWindowModel::setText(Control c, const QString &text) { assign(c, &ControlState::text, text); }
void MainWindowModel::setChecked(Control c, bool checked) { assign(c, &ControlState::checked, checked); }
void MainWindowModel::setVisible(Control c, bool visible) { assign(c, &ControlState::visible, visible); }
void MainWindowModel::setEnabled(Control c, bool enabled) { assign(c, &ControlState::enabled, enabled); }
void MainWindowModel::setPicture(Control c, Picture picture) { assign(c, &ControlState::picture, picture); }
void MainWindowModel::setBackground(Control c, Colour colour) { assign(c, &ControlState::background, colour); }
void MainWindowModel::setValue(Control c, int value) { assign(c, &ControlState::value, value); }
void MainWindowModel::setMaximum(Control c, int maximum) { assign(c, &ControlState::maximum, maximum); }
void MainWindowModel::setToolTip(Control c, const QString &toolTip) { assign(c, &ControlState::toolTip, toolTip); }

void MainWindowModel::setCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    emit captionChanged();
}

void MainWindowModel::setWindowIcon(Picture picture)
{
    if (m_windowIcon == picture)
        return;
    m_windowIcon = picture;
    emit windowIconChanged();
}

void MainWindowModel::setWindowState(WindowState state)
{
    if (m_windowState == state)
        return;
    m_windowState = state;
    emit windowStateChanged();
}
