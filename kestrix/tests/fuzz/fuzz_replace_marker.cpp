// libFuzzer target for the marker replacement of page rendering: for any
// template, marker and replacement, PageRenderer::replaceMarker and
// replaceMarkerInBytes give what a plain, literal reading of the marker
// rules gives (ReplaceMarkerReference).
//
// Input: template, byte 01, marker, byte 01, replacement (all as 8-bit text).
#include "FuzzInput.h"

#include "common/ByteText.h"
#include "core/TextBuffer.h"
#include "publish/PageRenderer.h"

#include "../reference/ReplaceMarkerReference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzzParts(data, size, 3);
    const QString text = ByteText::decode(parts[0]);
    const QString marker = ByteText::decode(parts[1]);
    const QString replacement = ByteText::decode(parts[2]);
    const QString got = PageRenderer::replaceMarker(text, marker, replacement);
    const QString want = ReplaceMarkerReference::reference(text, marker, replacement);
    if (got != want) {
        std::fprintf(stderr, "template %s\nmarker %s\nreplacement %s\ngot %s\nwant %s\n", parts[0].toHex().constData(),
                     parts[1].toHex().constData(), parts[2].toHex().constData(),
                     ByteText::encode(got).toHex().constData(), ByteText::encode(want).toHex().constData());
        std::abort();
    }
    // What the page file gets is the same bytes, also when the page is
    // rewritten as bytes, as rendering does.
    FUZZ_CHECK(ByteText::encode(got) == ByteText::encode(want));
    FUZZ_CHECK(PageRenderer::replaceMarkerInBytes(parts[0], marker, replacement) == ByteText::encode(want));
    return 0;
}
