// libFuzzer target for the IMAP reply path: the server's bytes, in
// arbitrary chunks, through the line reader and the response assembler
// (literals included), then the STATUS, SEARCH and EXISTS readers and the
// text shown. Lines and literals stay within their bounds, a search
// result or an announced literal is read exactly where the grammar has
// one, and the password never shows.
//
// Input: password, byte 01, the server's bytes.
#include "FuzzInput.h"
#include "ReplyChecks.h"

#include "ImapReply.h"
#include "QtImapClient.h"

#include <charconv>
#include <optional>
#include <regex>
#include <string>

namespace {

std::string text(const QByteArray &bytes) { return std::string(bytes.constData(), size_t(bytes.size())); }

// The UIDs of a SEARCH response as the grammar has them, read by the
// standard library rather than the code under test.
std::optional<std::vector<unsigned long long>> referenceSearch(const QByteArray &body)
{
    static const std::regex grammar(R"(^[Ss][Ee][Aa][Rr][Cc][Hh]((?: [0-9]{1,10})*)(?: \([\s\S]*)?$)");
    std::smatch match;
    const std::string s = text(body);
    if (!std::regex_match(s, match, grammar))
        return std::nullopt;
    std::vector<unsigned long long> uids;
    const std::string list = match.str(1);
    static const std::regex number("[0-9]+");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number); it != std::sregex_iterator(); ++it) {
        unsigned long long value = 0;
        const std::string digits = it->str();
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (value > 0xffffffffULL)
            return std::nullopt;
        uids.push_back(value);
    }
    return uids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzzParts(data, size, 2);
    const QString password = ByteText::decode(parts[0]);
    const quint32 seed = size >= 4 ? quint32(data[0]) | quint32(data[size - 1]) << 8 : 1;

    LineReader reader(QtImapClient::MaxLineLength, QtImapClient::MaxExchangeBytes);
    ImapReply::Assembler assembler;
    bool dropped = false;
    feedInChunks(reader, parts[1], seed, [&](const QByteArray &line) {
        FUZZ_CHECK(line.size() <= QtImapClient::MaxLineLength);
        FUZZ_CHECK(!line.contains('\n'));
        if (dropped)
            return;
        checkShown(line, password);
        const ImapReply::Assembler::Status status = assembler.feed(line);
        if (status == ImapReply::Assembler::Status::LiteralTooLarge
            || status == ImapReply::Assembler::Status::TooManyLiterals) {
            dropped = true;
            return;
        }
        if (status != ImapReply::Assembler::Status::Complete)
            return;
        const ImapReply::Response response = assembler.take();
        FUZZ_CHECK(response.literals.size() <= ImapReply::MaxLiterals);
        for (const QByteArray &literal : response.literals)
            FUZZ_CHECK(literal.size() <= ImapReply::MaxLiteralBytes);
        if (response.kind != ImapReply::Kind::Untagged || response.condition != ImapReply::Condition::None)
            return;
        const auto found = ImapReply::searchResult(response.text);
        const auto expected = referenceSearch(response.text);
        FUZZ_CHECK(found.has_value() == expected.has_value());
        if (found) {
            FUZZ_CHECK(size_t(found->size()) == expected->size());
            for (qsizetype i = 0; i < found->size(); ++i)
                FUZZ_CHECK((*found)[i] == (*expected)[size_t(i)]);
        }
        if (const auto folder = ImapReply::folderStatus(response.text)) {
            // Every value read stands in the text behind its name, in its
            // own digits (leading zeros allowed).
            const std::pair<const char *, std::optional<quint32>> items[] = {
                {"MESSAGES", folder->messages}, {"UNSEEN", folder->unseen},
                {"UIDNEXT", folder->uidNext}, {"UIDVALIDITY", folder->uidValidity}};
            for (const auto &[name, value] : items) {
                if (!value)
                    continue;
                const std::regex item(std::string("[ (]") + name + " 0*" + std::to_string(*value) + "[ )]",
                                      std::regex::icase);
                FUZZ_CHECK(std::regex_search(text(response.text), item));
            }
        }
        if (const auto exists = ImapReply::existsCount(response.text))
            FUZZ_CHECK(response.text.toUpper() == QByteArray::number(*exists) + " EXISTS");
    });
    return 0;
}
