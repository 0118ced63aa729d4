#include "MarkerSearch.h"

#include "core/ByteReading.h"
#include "core/TextBuffer.h"

#include <QChar>

#include <algorithm>
#include <cstring>

MarkerSearch::MarkerSearch(QStringView marker)
{
    const QString read = TextBuffer::reading(marker);
    for (qsizetype i = 0; i < read.size();) {
        const char32_t c = TextBuffer::characterAt(read, i);
        m_folded.push_back(QChar::toCaseFolded(c));
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    m_wordStart = TextBuffer::isLetterOrDigit(TextBuffer::characterAt(read, 0));
    m_wordEnd = TextBuffer::isLetterOrDigit(TextBuffer::characterBefore(read, read.size()));

    // An ASCII byte begins an occurrence only as a character that folds as
    // the marker's first one does; a byte above begins a character beyond
    // ASCII, which can fold so only when that fold is beyond ASCII too or
    // is one of the few ASCII letters something beyond folds to.
    const char32_t first = m_folded.front();
    for (int b = 0; b < 0x80; ++b)
        m_mayStart[size_t(b)] = QChar::toCaseFolded(char32_t(b)) == first;
    const bool beyond = first >= 0x80
        || std::any_of(FoldingToAscii.begin(), FoldingToAscii.end(),
                       [first](char32_t c) { return QChar::toCaseFolded(c) == first; });
    for (int b = 0x80; b < 0x100; ++b)
        m_mayStart[size_t(b)] = beyond;
    if (!beyond) {
        for (int b = 0; b < 0x80; ++b) {
            if (m_mayStart[size_t(b)])
                m_starts.push_back(char(b));
        }
        if (m_starts.size() > 2)
            m_starts.clear();
    }
}

namespace {

char32_t folded(char32_t c)
{
    if (c < 0x80)
        return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
    return QChar::toCaseFolded(c);
}

} // namespace

bool MarkerSearch::matchesAt(QByteArrayView bytes, qsizetype position, qsizetype &end) const
{
    qsizetype at = position;
    for (const char32_t wanted : m_folded) {
        if (at >= bytes.size())
            return false;
        const ByteReading::Character c = ByteReading::characterAt(bytes, at);
        if (folded(c.read) != wanted)
            return false;
        at += c.length;
    }
    end = at;
    return true;
}

MarkerSearch::Found MarkerSearch::find(QByteArrayView bytes, qsizetype from) const
{
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype end = 0;
    if (!m_starts.empty()) {
        // Window by window, the next of each start byte in it, kept until it
        // is passed: the memchr() of a rare byte never runs far ahead.
        constexpr qsizetype Window = 4096;
        for (qsizetype window = from; window < size; window += Window) {
            const char *const stop = data + std::min(size, window + Window);
            const char *next[2] = {nullptr, nullptr};
            const auto seek = [&](size_t k, const char *at) {
                next[k] = at < stop ? static_cast<const char *>(std::memchr(at, m_starts[k], size_t(stop - at)))
                                    : nullptr;
            };
            for (size_t k = 0; k < m_starts.size(); ++k)
                seek(k, data + window);
            for (;;) {
                const size_t k = m_starts.size() == 2 && next[1] && (!next[0] || next[1] < next[0]) ? 1 : 0;
                if (!next[k])
                    break;
                // An ASCII byte always begins a character.
                const qsizetype at = next[k] - data;
                if (matchesAt(bytes, at, end))
                    return {at, end};
                seek(k, next[k] + 1);
            }
        }
        return {};
    }
    const auto *unsignedData = reinterpret_cast<const uchar *>(data);
    for (qsizetype at = from; at < size; ++at) {
        if (!m_mayStart[unsignedData[at]])
            continue;
        if (unsignedData[at] >= 0x80 && !ByteReading::startsCharacter(bytes, at))
            continue;
        if (matchesAt(bytes, at, end))
            return {at, end};
    }
    return {};
}
