#pragma once

#include "core/Command.h"
#include "core/MainWindowModel.h"

#include <QMainWindow>

#include <array>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class ToolTipWindow;
class Tracker;
class TrayIcon;

// The main window: shows the tracker's window model and forwards the
// user's gestures to the tracker. It holds no state of its own that the
// logic needs.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(Tracker &tracker, QWidget *parent = nullptr);
    ~MainWindow() override;

    QMenu *fileMenu() const { return m_fileMenu; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    QWidget *buildCentralWidget();
    void buildStatusBar();
    void bind(Control control, QWidget *widget);
    void showControl(Control control);
    void showAll();
    void applyWindowState();
    void watchPointer();
    bool isBareSurface(QPoint position) const;
    QAction *addCommand(QMenu *menu, const QString &text, Command command);

    Tracker &m_tracker;
    MainWindowModel &m_model;
    std::array<QWidget *, std::size_t(Control::Count)> m_widgets{};
    QMenu *m_fileMenu = nullptr;
    QAction *m_syncTimeAction = nullptr;
    TrayIcon *m_tray = nullptr;
    ToolTipWindow *m_toolTip = nullptr;
    bool m_applyingState = false;
    bool m_closing = false;
};
