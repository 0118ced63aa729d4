#include "TargetBlock.h"

#include "CItemList.h"
#include "ListExtension.h"

#include <map>
#include <optional>

namespace {

const QByteArray magic = QByteArrayLiteral("HxChecks");
constexpr quint16 version = 1;
constexpr qsizetype header = 8 + 2 + 4;

// The keys, never renumbered: a reader skips those it does not know.
enum Key : quint16 {
    keyUrl = 1,
    keyStatuses = 2,
    keyKeyword = 3,
    keyKeywordAbsent = 4,
    keyTimeLimit = 5,
    keyVerify = 6,
    keyCertificateDays = 7,
    keyEchoCount = 8,
    keyEchoSpacing = 9,
    keyMaxLoss = 10,
    keyMaxMedian = 11,
    keyCaFile = 12,
};

struct TextField
{
    Key key;
    QByteArray TargetChecks::*field;
};
struct NumberField
{
    Key key;
    qint32 TargetChecks::*field;
};

const TextField textFields[] = {
    {keyUrl, &TargetChecks::url},
    {keyStatuses, &TargetChecks::statuses},
    {keyKeyword, &TargetChecks::keyword},
    {keyCaFile, &TargetChecks::caFile},
};
const NumberField numberFields[] = {
    {keyKeywordAbsent, &TargetChecks::keywordAbsent},
    {keyTimeLimit, &TargetChecks::timeLimitMs},
    {keyVerify, &TargetChecks::verifyCertificate},
    {keyCertificateDays, &TargetChecks::certificateDays},
    {keyEchoCount, &TargetChecks::echoCount},
    {keyEchoSpacing, &TargetChecks::echoSpacingMs},
    {keyMaxLoss, &TargetChecks::maxLossPercent},
    {keyMaxMedian, &TargetChecks::maxMedianMs},
};

void appendUInt(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

void appendField(QByteArray &out, Key key, const QByteArray &value)
{
    appendUInt(out, key, 2);
    appendUInt(out, quint32(value.size()), 4);
    out += value;
}

// Reads integers from a byte range, never past its end.
class Cursor
{
public:
    Cursor(const QByteArray &bytes, qsizetype at, qsizetype end)
        : m_bytes(bytes)
        , m_at(at)
        , m_end(end)
    {
    }
    bool atEnd() const { return m_at >= m_end; }
    std::optional<quint32> take(int size)
    {
        if (m_end - m_at < size)
            return std::nullopt;
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | quint8(m_bytes[m_at + i]);
        m_at += size;
        return value;
    }
    std::optional<QByteArray> bytes(quint32 size)
    {
        if (quint64(m_end - m_at) < size)
            return std::nullopt;
        const QByteArray out = m_bytes.mid(m_at, qsizetype(size));
        m_at += qsizetype(size);
        return out;
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_at;
    qsizetype m_end;
};

} // namespace

QByteArray TargetBlock::write(const CItemList &list)
{
    const TargetChecks defaults;
    QByteArray records;
    for (int i = 0; i < list.count(); ++i) {
        const TargetChecks &checks = list.at(i).checks();
        if (checks.isDefault())
            continue;
        QByteArray fields;
        quint16 count = 0;
        for (const TextField &text : textFields) {
            if (checks.*text.field != defaults.*text.field) {
                appendField(fields, text.key, checks.*text.field);
                ++count;
            }
        }
        for (const NumberField &number : numberFields) {
            if (checks.*number.field != defaults.*number.field) {
                QByteArray value;
                appendUInt(value, quint32(checks.*number.field), 4);
                appendField(fields, number.key, value);
                ++count;
            }
        }
        appendUInt(records, quint32(i), 4);
        appendUInt(records, count, 2);
        records += fields;
    }
    if (records.isEmpty())
        return {};
    QByteArray block = magic;
    appendUInt(block, version, 2);
    appendUInt(block, quint32(records.size()), 4);
    block += records;
    appendUInt(block, ListExtension::crc32(records), 4);
    return block;
}

bool TargetBlock::read(const QByteArray &bytes, CItemList &list)
{
    Cursor head(bytes, 0, bytes.size());
    if (!bytes.startsWith(magic) || !head.bytes(8) || head.take(2) != version)
        return false;
    const auto length = head.take(4);
    if (!length || *length > maxRecords || bytes.size() - header - 4 < qsizetype(*length))
        return false;
    const qsizetype end = header + qsizetype(*length);
    if (Cursor(bytes, end, end + 4).take(4) != ListExtension::crc32(bytes.mid(header, qsizetype(*length))))
        return false;

    // Applied only once every record has been read.
    std::map<int, TargetChecks> found;
    Cursor records(bytes, header, end);
    while (!records.atEnd()) {
        const auto index = records.take(4);
        const auto count = records.take(2);
        if (!index || !count)
            return false;
        TargetChecks checks = index < quint32(list.count()) ? list.at(int(*index)).checks() : TargetChecks();
        for (quint32 f = 0; f < *count; ++f) {
            const auto key = records.take(2);
            const auto size = records.take(4);
            if (!key || !size)
                return false;
            const auto value = records.bytes(*size);
            if (!value)
                return false;
            for (const TextField &text : textFields) {
                if (text.key == *key && value->size() <= maxText)
                    checks.*text.field = *value;
            }
            for (const NumberField &number : numberFields) {
                if (number.key == *key && value->size() == 4)
                    checks.*number.field = qint32(*Cursor(*value, 0, 4).take(4));
            }
        }
        if (*index < quint32(list.count()))
            found[int(*index)] = checks;
    }
    for (const auto &[index, checks] : found)
        list.at(index).setChecks(checks);
    return true;
}
