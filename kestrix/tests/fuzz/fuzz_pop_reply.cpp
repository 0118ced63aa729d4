// libFuzzer target for the POP3 reply path: the server's bytes, in arbitrary
// chunks, through the line reader, the greeting and "+OK"/"-ERR" status and
// the STAT count, and the text shown and logged. Lines stay within their
// bound, a count is never negative, and the password never shows.
//
// Input: password, byte 01, the server's bytes.
#include "FuzzInput.h"
#include "ReplyChecks.h"

#include "PopReply.h"
#include "QtPopClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzzParts(data, size, 2);
    const QString password = ByteText::decode(parts[0]);
    const quint32 seed = size >= 4 ? quint32(data[0]) | quint32(data[size - 1]) << 8 : 1;

    LineReader reader(QtPopClient::MaxLineLength);
    bool greeted = false;
    bool dropped = false;
    feedInChunks(reader, parts[1], seed, [&](const QByteArray &line) {
        FUZZ_CHECK(line.size() <= QtPopClient::MaxLineLength);
        FUZZ_CHECK(!line.contains('\n'));
        if (dropped)
            return;
        checkShown(line, password);
        const PopReply::Status status = PopReply::status(line);
        if (status == PopReply::Status::Malformed) {
            dropped = true;
            return;
        }
        FUZZ_CHECK(status == PopReply::Status::Ok ? line.startsWith("+OK") : line.startsWith("-ERR"));
        if (!greeted) {
            greeted = true;
            dropped = status != PopReply::Status::Ok;
            return;
        }
        if (status == PopReply::Status::Ok) {
            if (const auto count = PopReply::statCount(line)) {
                FUZZ_CHECK(*count >= 0);
                // The count is the number the reply's second word spells.
                FUZZ_CHECK(line.simplified().split(' ').at(1).toLongLong() == *count);
            }
        }
    });
    return 0;
}
