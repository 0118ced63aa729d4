#include "ControlText.h"

#include "ByteText.h"

namespace ControlText {

bool isControl(char16_t u)
{
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
        return true;
    switch (u) {
    case 0x061C: // Arabic letter mark
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        break;
    }
    // Embeddings, overrides and isolates with their ends.
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString masked(QStringView text, RawBytes raw)
{
    QString shown = text.toString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (isControl(shown.at(i).unicode())) {
            shown[i] = QLatin1Char('?');
        } else if (raw == RawBytes::Mask) {
            const auto byte = ByteText::escapedByte(shown, i);
            if (byte && *byte <= 0x9f)
                shown[i] = QLatin1Char('?');
        }
    }
    return shown;
}

} // namespace ControlText
