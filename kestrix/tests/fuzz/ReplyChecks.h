#pragma once

#include "FuzzInput.h"

#include "LineReader.h"
#include "ProtocolText.h"
#include "common/ByteText.h"

#include <QStringList>

// Feeds bytes to a line reader in chunks whose sizes come from seed, as a
// server's bytes arrive in whatever pieces the network makes of them.
template<typename OnLine>
LineReader::Status feedInChunks(LineReader &reader, const QByteArray &bytes, quint32 seed, OnLine onLine)
{
    qsizetype at = 0;
    LineReader::Status status = LineReader::Status::Ok;
    while (at < bytes.size() && status == LineReader::Status::Ok) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype chunk = 1 + qsizetype((seed >> 16) % 1500);
        status = reader.feed(bytes.mid(at, chunk));
        at += chunk;
        while (reader.hasLine())
            onLine(reader.takeLine());
    }
    return status;
}

// What is shown and logged of a reply line: no control character, and no
// password left that the mask should have caught.
inline void checkShown(const QByteArray &line, const QString &password)
{
    const QString shown = ProtocolText::displayText(line, password);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t u = shown.at(i).unicode();
        FUZZ_CHECK(u >= 0x20 && !(u >= 0x7f && u <= 0x9f));
        FUZZ_CHECK(!ByteText::escapedByte(shown, i));
    }
    // The mask itself is made of stars; a password of stars, question marks
    // or replacement signs could be read back out of what shows instead.
    if (password.isEmpty() || password.contains(QLatin1Char('*')) || password.contains(QLatin1Char('?'))
        || password.contains(QChar(QChar::ReplacementCharacter)))
        return;
    FUZZ_CHECK(ProtocolText::redacted(shown, password) == shown);
    // Told apart by blanks, the password never shows.
    const QStringList tokens = shown.split(QLatin1Char(' '));
    FUZZ_CHECK(!tokens.contains(password));
}
