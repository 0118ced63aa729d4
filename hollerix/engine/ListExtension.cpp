/*
 * Packs the CItemList fields named in one key table into a checksummed binary block and applies
 * such a block back to a list. Writing, reading and the test for defaults all walk that table, so
 * a new entry reaches all three. Reading leaves the framing checks to blockSize and parses only
 * text that passed them.
 */
#include "ListExtension.h"

#include "CItemList.h"

#include <QByteArrayList>

#include <limits>

namespace {

const QByteArray magic = QByteArrayLiteral("Hollerix");
constexpr quint16 version = 1;

void appendUInt16(QByteArray &out, quint16 value)
{
    out += char(value & 0xFF);
    out += char(value >> 8);
}

void appendUInt32(QByteArray &out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += char((value >> shift) & 0xFF);
}

quint32 uint32At(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    // Goes from the highest byte down, so 01 02 00 00 gives 0x0201, that is 513. The quint8 cast
    // keeps a byte from 0x80 up from being sign-extended over the higher bits.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

struct Key
{
    const char *name;
    qint32 CItemList::*field;
    // Keys added later are written only when set, so that a block of the
    // earlier keys keeps its bytes.
    bool onlyWhenSet = false;
};

const Key keys[] = {
    {"alert_after", &CItemList::m_nAlertAfter},
    {"notify_recovery", &CItemList::m_bNotifyRecovery},
    {"log_rtt", &CItemList::m_bLogRtt},
    {"probes_in_flight", &CItemList::m_nProbesInFlight},
    {"clear_after", &CItemList::m_nClearAfter, true},
};

} // namespace

quint32 ListExtension::crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        // The subtraction gives all ones when the low bit is set and zero otherwise, which mixes
        // the polynomial in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool ListExtension::hasDefaults(const CItemList &list)
{
    const CItemList defaults;
    for (const Key &key : keys) {
        if (list.*key.field != defaults.*key.field)
            return false;
    }
    return true;
}

QByteArray ListExtension::write(const CItemList &list)
{
    // One differing field is enough for a block, and the keys not marked onlyWhenSet are then all
    // written, even those at their defaults.
    if (hasDefaults(list))
        return {};
    QByteArray text;
    const CItemList defaults;
    for (const Key &key : keys) {
        if (!key.onlyWhenSet || list.*key.field != defaults.*key.field)
            text += QByteArray(key.name) + '=' + QByteArray::number(list.*key.field) + '\n';
    }
    QByteArray block = magic;
    appendUInt16(block, version);
    appendUInt32(block, quint32(text.size()));
    block += text;
    appendUInt32(block, crc32(text));
    return block;
}

qsizetype ListExtension::blockSize(const QByteArray &bytes)
{
    constexpr qsizetype header = 8 + 2 + 4;
    if (bytes.size() < header + 4 || !bytes.startsWith(magic))
        return 0;
    if ((quint8(bytes[8]) | quint8(bytes[9]) << 8) != version)
        return 0;
    const quint32 length = uint32At(bytes, 10);
    // The limit comes before the checksum, so an oversized L is refused without reading that far.
    // A text of 20 bytes needs 14 + 20 + 4 = 38 bytes; more may follow.
    if (length > maxText || bytes.size() < header + qsizetype(length) + 4)
        return 0;
    if (uint32At(bytes, header + qsizetype(length)) != crc32(bytes.mid(header, qsizetype(length))))
        return 0;
    return header + qsizetype(length) + 4;
}

bool ListExtension::read(const QByteArray &bytes, CItemList &list)
{
    constexpr qsizetype header = 8 + 2 + 4;
    const qsizetype size = blockSize(bytes);
    if (size == 0)
        return false;
    const QByteArray text = bytes.mid(header, size - header - 4);

    // Applied only once the whole text has been read.
    constexpr size_t keyCount = sizeof keys / sizeof keys[0];
    // Starts from the list's own values, so a key that is missing or unusable leaves its field as
    // it was.
    qint32 values[keyCount];
    for (size_t k = 0; k < keyCount; ++k)
        values[k] = list.*keys[k].field;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray name = line.left(equals);
        bool ok = false;
        const qlonglong value = line.mid(equals + 1).toLongLong(&ok);
        // Only this line is dropped; the others still apply. Of a repeated key the last usable
        // value wins.
        if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
            continue;
        for (size_t k = 0; k < keyCount; ++k) {
            if (name == keys[k].name)
                values[k] = qint32(value);
        }
    }
    for (size_t k = 0; k < keyCount; ++k)
        list.*keys[k].field = values[k];
    return true;
}
