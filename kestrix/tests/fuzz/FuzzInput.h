#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

// Splits a fuzz input into parts at a separator byte that rarely stands in
// real text, so that one input can carry a template, a marker and a
// replacement, or a password and the server's bytes.
inline QList<QByteArray> fuzzParts(const uint8_t *data, size_t size, int count, char separator = '\x01')
{
    QList<QByteArray> parts;
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype from = 0;
    for (int i = 0; i < count - 1; ++i) {
        const qsizetype at = all.indexOf(separator, from);
        if (at < 0) {
            parts.append(all.mid(from));
            from = all.size();
            continue;
        }
        parts.append(all.mid(from, at - from));
        from = at + 1;
    }
    parts.append(all.mid(from));
    return parts;
}

// A broken property is a crash, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
