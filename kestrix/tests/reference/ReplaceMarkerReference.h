#pragma once

#include "core/TextBuffer.h"

#include <QString>

#include <vector>

// The marker rules of page rendering read literally, step by step, on a
// buffer of characters: what PageRenderer's replacement is checked
// against. Slow on purpose; nothing in it is shared with the renderer's
// search but the reading of a character.
namespace ReplaceMarkerReference {

// One character of the buffer: the code units it is written with, and the
// character it is read as (an 8-bit byte outside UTF-8 as Windows-1252).
struct Character
{
    QString units;
    char32_t read;
};

inline std::vector<Character> characters(const QString &text)
{
    const QString read = TextBuffer::reading(text);
    std::vector<Character> out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        out.push_back({text.mid(i, n), TextBuffer::characterAt(read, i)});
        i += n;
    }
    return out;
}

inline bool isWord(char32_t c)
{
    return TextBuffer::isLetterOrDigit(c);
}

// The rules, step by step, on a buffer of characters: find the first
// occurrence at or after the search position that is a whole word (case
// ignored), replace as many characters as the marker has, go on behind the
// inserted text.
inline QString reference(const QString &text, const QString &marker, const QString &replacement)
{
    if (marker.isEmpty())
        return text;
    std::vector<Character> buffer = characters(text);
    const std::vector<Character> wanted = characters(marker);
    const std::vector<Character> inserted = characters(replacement);
    const size_t m = wanted.size();
    const bool wordStart = isWord(wanted.front().read);
    const bool wordEnd = isWord(wanted.back().read);
    size_t position = 0;
    for (;;) {
        size_t found = buffer.size();
        for (size_t at = position; at + m <= buffer.size(); ++at) {
            bool same = true;
            for (size_t k = 0; k < m && same; ++k)
                same = QChar::toCaseFolded(buffer[at + k].read) == QChar::toCaseFolded(wanted[k].read);
            if (!same)
                continue;
            if (wordStart && at > 0 && isWord(buffer[at - 1].read))
                continue;
            if (wordEnd && at + m < buffer.size() && isWord(buffer[at + m].read))
                continue;
            found = at;
            break;
        }
        if (found == buffer.size())
            break;
        buffer.erase(buffer.begin() + qsizetype(found), buffer.begin() + qsizetype(found + m));
        buffer.insert(buffer.begin() + qsizetype(found), inserted.begin(), inserted.end());
        position = found + inserted.size();
    }
    QString out;
    for (const Character &c : buffer)
        out += c.units;
    return out;
}


} // namespace ReplaceMarkerReference
