// libFuzzer target for the POP3 reply path: the server's bytes, in arbitrary
// chunks, through the line reader, the greeting and "+OK"/"-ERR" status and
// the STAT count, and the text shown and logged. Lines stay within their
// bound, a count is read exactly where the STAT grammar has one, and the
// password never shows.
//
// Input: password, byte 01, the server's bytes.
#include "FuzzInput.h"
#include "ReplyChecks.h"

#include "PopReply.h"
#include "QtPopClient.h"

#include <charconv>
#include <climits>
#include <optional>
#include <regex>
#include <string>

namespace {

// The STAT count as the grammar has it, read by the standard library's
// regular expressions and std::from_chars rather than by the code under
// test: "+OK", blanks, 1 to 10 digits, then a blank or the end; at most
// INT_MAX.
std::optional<long long> referenceCount(const QByteArray &line)
{
    static const std::regex grammar(R"(^\+OK[ \t]+([0-9]{1,10})(?:[ \t][\s\S]*)?$)");
    const std::string text(line.constData(), size_t(line.size()));
    std::smatch match;
    if (!std::regex_match(text, match, grammar))
        return std::nullopt;
    const std::string digits = match.str(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > INT_MAX)
        return std::nullopt;
    return value;
}

} // namespace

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
            const auto count = PopReply::statCount(line);
            const auto expected = referenceCount(line);
            FUZZ_CHECK(count.has_value() == expected.has_value());
            if (count) {
                FUZZ_CHECK(*count >= 0);
                FUZZ_CHECK(*count == *expected);
            }
        }
    });
    return 0;
}
