#pragma once

#include <QString>

// Values shared by the FTP and POP3 client components.

// Connection state. 1..3 are the steps of making a connection, which the
// program does not tell apart; 6 is idle, the only state in which a new
// connection is opened.
enum class ConnectionState : int {
    Resolving = 1,
    Resolved = 2,
    Connecting = 3,
    Connected = 4,
    Closing = 5,
    Disconnected = 6,
};

enum class ProtocolState : int {
    Base = 0,          // no connection, or greeting not yet read
    Authorization = 1, // server waits for the logon
    Transaction = 2,   // logged on
};

// The readable form of a connection state: "Resolving host", "Connected",
// "Disconnected" and so on.
QString connectionStateName(ConnectionState state);

// "Base", "Authorization", "Transaction"; empty for any other value, which
// callers take as "keep the text shown".
QString protocolStateName(int state);

// What a component call that can fail at once reports to its caller.
struct [[nodiscard]] CallResult
{
    bool ok = true;
    int code = 0;
    QString description;

    static CallResult success() { return {}; }
    static CallResult failure(int code, const QString &description) { return {false, code, description}; }
    explicit operator bool() const { return ok; }
};

// Error numbers the components use in error notices and failed calls.
namespace ComponentError {
constexpr int InvalidArgument = 1;    // a value the protocol cannot carry (CR, LF, NUL)
constexpr int WrongState = 2;         // the call is not allowed in this state
constexpr int HostNotFound = 3;
constexpr int ConnectionRefused = 4;
constexpr int ConnectionLost = 5;
constexpr int Timeout = 6;
constexpr int ProtocolViolation = 7;  // overlong line, flood, malformed reply
constexpr int ServerRefused = 8;      // a negative reply (4xx/5xx, -ERR)
constexpr int Tls = 9;                // handshake or certificate failure
constexpr int LocalFile = 10;         // the file to send cannot be read
constexpr int Network = 11;           // any other socket error
} // namespace ComponentError
