#pragma once

#include <QByteArray>
#include <QList>

// Splits what a line-oriented server (FTP control, POP3) sends into lines,
// with hard bounds: a line longer than maxLineLength, or more than
// maxExchangeBytes received since the last command went out, is an error
// rather than a reason to grow memory.
class LineReader
{
public:
    enum class Status { Ok, LineTooLong, Flood };

    static constexpr int DefaultMaxLineLength = 4096;
    static constexpr qint64 DefaultMaxExchangeBytes = 64 * 1024;

    explicit LineReader(int maxLineLength = DefaultMaxLineLength, qint64 maxExchangeBytes = DefaultMaxExchangeBytes);

    // Takes received bytes; complete lines (CR LF or a bare LF, without the
    // end) queue up for takeLine(). After an error the reader takes nothing
    // more until clear().
    Status feed(const QByteArray &data);

    bool hasLine() const { return !m_lines.isEmpty(); }
    // Bytes taken that no takeLine() has returned yet: lines, or a part of one.
    bool hasPendingBytes() const { return !m_lines.isEmpty() || !m_partial.isEmpty(); }
    QByteArray takeLine() { return m_lines.takeFirst(); }

    // A command has been sent: its answer gets a fresh byte budget.
    void startExchange() { m_exchangeBytes = 0; }
    void clear();

private:
    int m_maxLineLength;
    qint64 m_maxExchangeBytes;
    qint64 m_exchangeBytes = 0;
    QByteArray m_partial;
    QList<QByteArray> m_lines;
    Status m_status = Status::Ok;
};
