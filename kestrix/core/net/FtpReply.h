#pragma once

// FTP control replies, RFC 959 section 4.2, and the passive-mode replies
// of RFC 959 (227) and RFC 2428 (229).

#include <QByteArray>
#include <QList>
#include <optional>

struct FtpReply
{
    int code = 0;
    QList<QByteArray> lines; // every line as received; the last one carries the final code

    bool isPreliminary() const { return code >= 100 && code < 200; }
    bool isPositive() const { return code >= 200 && code < 400; }
    bool isNegative() const { return code >= 400; }
    QByteArray lastLine() const { return lines.isEmpty() ? QByteArray() : lines.last(); }
};

// Collects lines into replies: "ddd text" is a reply of one line; "ddd-text"
// opens a multi-line reply that runs to the first line starting "ddd "
// (or being just "ddd") with the same code. Lines in between are text,
// whatever they start with.
class FtpReplyAssembler
{
public:
    enum class Result { NeedMore, Complete, Malformed };

    Result addLine(const QByteArray &line);
    // The reply completed by the last addLine().
    FtpReply takeReply();
    void clear();

private:
    FtpReply m_reply;
    bool m_open = false;
};

// The port of a "229 ... (|||port|)" reply.
std::optional<quint16> parseEpsvPort(const QByteArray &line);
// The port of a "227 ... (h1,h2,h3,h4,p1,p2)" reply. The address part is
// checked for form only: the data connection always goes to the control
// connection's peer, so a server cannot point it elsewhere.
std::optional<quint16> parsePasvPort(const QByteArray &line);
