// libFuzzer target for the FTP reply path: the server's bytes, in arbitrary
// chunks, through the line reader, the multi-line reply assembly, the
// passive-mode replies and the text shown and logged. Codes stay within
// 100..599, lines within their bound, and the password never shows.
//
// Input: password, byte 01, the server's bytes; the first bytes also seed
// the chunk sizes.
#include "FuzzInput.h"
#include "ReplyChecks.h"

#include "FtpReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzzParts(data, size, 2);
    const QString password = ByteText::decode(parts[0]);
    const QByteArray &server = parts[1];
    const quint32 seed = size >= 4 ? quint32(data[0]) | quint32(data[size - 1]) << 8 : 1;

    LineReader reader(LineReader::DefaultMaxLineLength);
    FtpReplyAssembler assembler;
    bool malformed = false;
    const auto status = feedInChunks(reader, server, seed, [&](const QByteArray &line) {
        FUZZ_CHECK(line.size() <= LineReader::DefaultMaxLineLength);
        FUZZ_CHECK(!line.contains('\n'));
        if (malformed)
            return; // the client has dropped the connection
        checkShown(line, password);
        switch (assembler.addLine(line)) {
        case FtpReplyAssembler::Result::NeedMore:
            break;
        case FtpReplyAssembler::Result::Malformed:
            malformed = true;
            break;
        case FtpReplyAssembler::Result::Complete: {
            const FtpReply reply = assembler.takeReply();
            FUZZ_CHECK(reply.code >= 100 && reply.code <= 599);
            FUZZ_CHECK(!reply.lines.isEmpty());
            FUZZ_CHECK(reply.lastLine().left(3).toInt() == reply.code);
            FUZZ_CHECK(reply.lines.first().left(3).toInt() == reply.code);
            FUZZ_CHECK(int(reply.isPreliminary()) + int(reply.isPositive()) + int(reply.isNegative()) == 1);
            if (const auto port = parsePasvPort(reply.lastLine()))
                FUZZ_CHECK(*port != 0);
            if (const auto port = parseEpsvPort(reply.lastLine()))
                FUZZ_CHECK(*port != 0);
            break;
        }
        }
    });
    // The byte budget of one answer holds.
    if (server.size() <= LineReader::DefaultMaxExchangeBytes)
        FUZZ_CHECK(status != LineReader::Status::Flood);
    return 0;
}
