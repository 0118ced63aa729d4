#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <array>
#include <vector>

// Finds a page marker in the page's bytes, letter case ignored, comparing
// character by character as the text buffer reads text (see ByteReading),
// without decoding the page.
class MarkerSearch
{
public:
    // marker is text as the settings hold it (ByteText); not empty.
    explicit MarkerSearch(QStringView marker);

    struct Found
    {
        qsizetype start = -1; // -1: none
        qsizetype end = -1;
    };
    // The first occurrence that begins at a character start at or after
    // from.
    Found find(QByteArrayView bytes, qsizetype from) const;

    // The marker begins, or ends, with a letter or digit.
    bool startsWithWordCharacter() const { return m_wordStart; }
    bool endsWithWordCharacter() const { return m_wordEnd; }

    // The characters beyond ASCII whose case folding is an ASCII letter.
    static constexpr std::array<char32_t, 2> FoldingToAscii{0x017F, 0x212A};

private:
    bool matchesAt(QByteArrayView bytes, qsizetype position, qsizetype &end) const;

    std::vector<char32_t> m_folded; // the marker's characters, case folded
    std::array<bool, 256> m_mayStart{}; // bytes an occurrence can begin with
    // When only one or two ASCII bytes can begin one, those bytes, looked
    // for with memchr(); otherwise empty.
    std::vector<char> m_starts;
    bool m_wordStart = false;
    bool m_wordEnd = false;
};
