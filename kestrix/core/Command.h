#pragma once

// The commands of the main window's menus and buttons. Each calls one
// operation; the window adds nothing of its own.
enum class Command {
    RefreshIP,
    Online,
    Offline,
    CheckMail,
    SyncTime,       // menu entry: inert unless NTPactive
    SyncTimeButton, // the "Time" button, visible only while NTPactive
    Abort,
    ReadConfiguration,
    SaveConfiguration,
    Exit,
    SetupOptions,
    SetupConnections,
    SetupMailBoxes,
    SetupTime,
    SetupDnsNames,
    HelpContents,
    About,
    Tray,
};
