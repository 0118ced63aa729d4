#include "FtpReply.h"

#include <QRegularExpression>

namespace {

int leadingCode(const QByteArray &line)
{
    if (line.size() < 3)
        return -1;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
    }
    if (line[0] < '1' || line[0] > '5')
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

} // namespace

FtpReplyAssembler::Result FtpReplyAssembler::addLine(const QByteArray &line)
{
    const int code = leadingCode(line);
    if (!m_open) {
        if (code < 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            return Result::Malformed;
        m_reply = FtpReply{code, {line}};
        if (line.size() > 3 && line[3] == '-') {
            m_open = true;
            return Result::NeedMore;
        }
        return Result::Complete;
    }
    m_reply.lines.append(line);
    if (code == m_reply.code && (line.size() == 3 || line[3] == ' ')) {
        m_open = false;
        return Result::Complete;
    }
    return Result::NeedMore;
}

FtpReply FtpReplyAssembler::takeReply()
{
    FtpReply reply = std::move(m_reply);
    m_reply = {};
    return reply;
}

void FtpReplyAssembler::clear()
{
    m_reply = {};
    m_open = false;
}

std::optional<quint16> parseEpsvPort(const QByteArray &line)
{
    // The delimiter is any printable character, the same one four times.
    static const QRegularExpression re(QStringLiteral("\\(([!-~])\\1\\1(\\d{1,5})\\1\\)"));
    const auto match = re.match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(2).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

std::optional<quint16> parsePasvPort(const QByteArray &line)
{
    static const QRegularExpression re(
        QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
    const auto match = re.match(QString::fromLatin1(line.mid(4)));
    if (!match.hasMatch())
        return std::nullopt;
    int numbers[6];
    for (int i = 0; i < 6; ++i) {
        numbers[i] = match.captured(i + 1).toInt();
        if (numbers[i] > 255)
            return std::nullopt;
    }
    const int port = numbers[4] * 256 + numbers[5];
    if (port == 0)
        return std::nullopt;
    return quint16(port);
}
