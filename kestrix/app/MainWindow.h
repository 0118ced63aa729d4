#pragma once

#include "core/Command.h"
#include "core/MainWindowModel.h"
#include "publish/LinkGestures.h"

#include <QHash>
#include <QMainWindow>

#include <array>
#include <functional>
#include <optional>

class DesktopNotifier;
class DragPicture;
class QAction;
class QDrag;
class QDropEvent;
class QMimeData;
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

    // The icon drags carry this type: the icon's control name and slot.
    static const QString IconMimeType;
    static std::optional<IconDrag> iconDrag(const QMimeData *data);
    // Runs a drag the window has set up; by default QDrag::exec. Tests put
    // their own here, since a drag is modal and needs a window system.
    using DragRunner = std::function<Qt::DropAction(QDrag &)>;
    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    // Lines the start has to tell (the demo's page), in an info line of
    // their own.
    void showStartNotices(const QStringList &lines);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;


private:
    void buildMenus();
    // Opens the setup dialog at tab and slot; it closes when the tracker
    // exits, since edits left open then would come after the last save.
    void openSetup(int tab, int slot);
    QWidget *buildCentralWidget();
    void buildStatusBar();
    void bind(Control control, QWidget *widget);
    void showControl(Control control);
    void showAll();
    void applyWindowState();
    void watchPointer();
    bool isBareSurface(QPoint position) const;
    QAction *addCommand(QMenu *menu, const QString &text, Command command);
    void watchGestures();
    bool iconSourceEvent(QWidget *icon, const IconDrag &source, QEvent *event);
    bool dropTargetEvent(const DropSpot &spot, QEvent *event);
    void startIconDrag(QWidget *icon, const IconDrag &source);
    void showDragImage(const DragImage &image);

    Tracker &m_tracker;
    MainWindowModel &m_model;
    std::array<QWidget *, std::size_t(Control::Count)> m_widgets{};
    QMenu *m_fileMenu = nullptr;
    QLabel *m_startNotices = nullptr;
    QAction *m_syncTimeAction = nullptr;
    TrayIcon *m_tray = nullptr;
    ToolTipWindow *m_toolTip = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    DragPicture *m_dragPicture = nullptr;
    DragRunner m_runDrag;
    QHash<const QObject *, IconDrag> m_dragSources;
    QHash<const QObject *, DropSpot> m_dropSpots;
    // The icon under a press that may become a drag, and where it began.
    const QObject *m_pressedIcon = nullptr;
    QPoint m_pressPosition;
    // The drag over the target now, for its leave notice, which carries
    // no data.
    std::optional<IconDrag> m_dragOver;
    bool m_applyingState = false;
    bool m_closing = false;
};
