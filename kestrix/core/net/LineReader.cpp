#include "LineReader.h"

LineReader::LineReader(int maxLineLength, qint64 maxExchangeBytes)
    : m_maxLineLength(maxLineLength)
    , m_maxExchangeBytes(maxExchangeBytes)
{
}

LineReader::Status LineReader::feed(const QByteArray &data)
{
    if (m_status != Status::Ok)
        return m_status;
    m_exchangeBytes += data.size();
    if (m_exchangeBytes > m_maxExchangeBytes)
        return m_status = Status::Flood;

    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype lf = data.indexOf('\n', start);
        const qsizetype end = lf < 0 ? data.size() : lf;
        if (m_partial.size() + (end - start) > m_maxLineLength + 1) // +1: the CR before LF
            return m_status = Status::LineTooLong;
        m_partial.append(data.constData() + start, end - start);
        if (lf < 0)
            break;
        if (m_partial.endsWith('\r'))
            m_partial.chop(1);
        if (m_partial.size() > m_maxLineLength)
            return m_status = Status::LineTooLong;
        m_lines.append(m_partial);
        m_partial.clear();
        start = lf + 1;
    }
    return Status::Ok;
}

void LineReader::clear()
{
    m_partial.clear();
    m_lines.clear();
    m_exchangeBytes = 0;
    m_status = Status::Ok;
}
