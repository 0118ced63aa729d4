#pragma once

#include "Picture.h"
#include "Records.h"

#include <QObject>
#include <QString>

#include <array>

// Every control of the main window that the logic reads or writes, as data.
// The logic reads and writes these exactly as it would the controls; the Qt
// main window mirrors them and writes the user's edits back; headless runs
// have the model alone.
enum class Control {
    ButtonRefreshIP,
    LocalHost,
    LastUpdate,
    ButtonTray,
    AutoTray,
    LinkBox1, LinkBox2, LinkBox3, LinkBox4, LinkBox5,
    MailBox1, MailBox2, MailBox3, MailBox4, MailBox5,
    MailBoxCount1, MailBoxCount2, MailBoxCount3, MailBoxCount4, MailBoxCount5,
    POPcheckline1,
    POPcheckline2,
    NextPOPcheck,
    ButtonOnline,
    AutoONline,
    LogonTimeout,
    ButtonOffline,
    AutoOFFline,
    LogoffTimeout,
    ButtonCheckMail,
    MailCheckStartup,
    MailCheckInterval,
    ButtonSynchronizeTime,
    LastCorrection,
    ButtonAbort,
    Kestrixstatus,
    StatusPanel1,
    StatusPanel2,
    StatusPanel3,
    ProgressBarUpload,
    mnuSyncTime,
    Count
};

inline Control linkBox(int slot) { return Control(int(Control::LinkBox1) + slot - 1); }
inline Control mailBox(int slot) { return Control(int(Control::MailBox1) + slot - 1); }
inline Control mailBoxCount(int slot) { return Control(int(Control::MailBoxCount1) + slot - 1); }

// Colours as the window system stores them: 0x00BBGGRR.
using Colour = quint32;
// Background of LastUpdate while an address is known: light yellow.
constexpr Colour ConnectedColour = 0x00C0FFFF;
// Any other background means no address is known: grey.
constexpr Colour DisconnectedColour = 0x00C0C0C0;

struct ControlState
{
    QString text;
    bool checked = false;
    bool visible = true;
    bool enabled = true;
    Picture picture = Picture::None;
    Colour background = 0;
    int value = 0;   // progress bar
    int maximum = 100;
    QString toolTip; // shown for LocalHost: where its address came from
};

enum class WindowState { Normal, Minimized, Maximized, Hidden };

class MainWindowModel : public QObject
{
    Q_OBJECT
public:
    MainWindowModel();

    const ControlState &control(Control c) const { return m_controls.at(std::size_t(c)); }
    QString text(Control c) const { return control(c).text; }
    bool isChecked(Control c) const { return control(c).checked; }
    bool isVisible(Control c) const { return control(c).visible; }

    void setText(Control c, const QString &text);
    void setChecked(Control c, bool checked);
    void setVisible(Control c, bool visible);
    void setEnabled(Control c, bool enabled);
    void setPicture(Control c, Picture picture);
    void setBackground(Control c, Colour colour);
    void setValue(Control c, int value);
    void setMaximum(Control c, int maximum);
    void setToolTip(Control c, const QString &toolTip);

    // The main window itself.
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    Picture windowIcon() const { return m_windowIcon; }
    void setWindowIcon(Picture picture);
    WindowState windowState() const { return m_windowState; }
    void setWindowState(WindowState state);

signals:
    void controlChanged(Control control);
    void captionChanged();
    void windowIconChanged();
    void windowStateChanged();

private:
    ControlState &mutableControl(Control c) { return m_controls.at(std::size_t(c)); }
    template<typename T>
    void assign(Control c, T ControlState::*field, const T &value);

    std::array<ControlState, std::size_t(Control::Count)> m_controls;
    QString m_caption = QStringLiteral("Kestrix");
    Picture m_windowIcon = Picture::IconOFF;
    WindowState m_windowState = WindowState::Normal;
};
