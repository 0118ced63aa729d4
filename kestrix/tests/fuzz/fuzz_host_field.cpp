// libFuzzer target for the host fields (RemoteHost, POPServer, NTPServer):
// for each list of schemes, whatever the text, a field that is accepted is
// well formed: a host with no NUL, no blank, no bracket left over and
// nothing after a bracketed address but a port, and a port in range.
#include "FuzzInput.h"

#include "HostSpec.h"
#include "common/ByteText.h"
#include "core/HostSchemes.h"

#include <QHostAddress>

namespace {
void checkAccepted(const QString &field, const HostSpec &spec, quint16 defaultPort, const QList<HostScheme> &schemes)
{
    FUZZ_CHECK(spec.errorString().isEmpty());
    // Blanks around the field do not count.
    const QString text = field.trimmed();
    const QString host = spec.host();
    FUZZ_CHECK(!host.isEmpty());
    FUZZ_CHECK(spec.port() != 0 || defaultPort == 0);
    for (const QChar c : host) {
        FUZZ_CHECK(c != QChar(0));
        FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() != 0x7f);
        FUZZ_CHECK(c != QLatin1Char('[') && c != QLatin1Char(']') && c != QLatin1Char('/'));
    }
    // An IPv6 address stands alone or in brackets; its text is an address.
    if (host.contains(QLatin1Char(':'))) {
        const QString address = host.section(QLatin1Char('%'), 0, 0);
        FUZZ_CHECK(!QHostAddress(address).isNull());
        FUZZ_CHECK(QHostAddress(address).protocol() == QAbstractSocket::IPv6Protocol);
    }
    // Behind a closing bracket comes nothing, or ":" and the port.
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (close >= 0) {
        const QString rest = text.mid(close + 1);
        FUZZ_CHECK(rest.isEmpty() || (rest.startsWith(QLatin1Char(':')) && rest.mid(1).toUInt() == spec.port()));
    }
    // A scheme picks its own kind of connection.
    bool schemed = false;
    for (const HostScheme &scheme : schemes) {
        if (text.startsWith(scheme.prefix, Qt::CaseInsensitive)) {
            FUZZ_CHECK(spec.tls() == scheme.tls);
            schemed = true;
        }
    }
    if (!schemed)
        FUZZ_CHECK(spec.tls() == TlsMode::None);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = ByteText::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    struct Field
    {
        quint16 defaultPort;
        QList<HostScheme> schemes;
    };
    const Field fields[] = {
        {HostSchemes::FtpPort, HostSchemes::ftp()},
        {HostSchemes::PopPort, HostSchemes::pop()},
        {37, {}}, // the time server: no scheme
    };
    for (const Field &field : fields) {
        const HostSpec spec = HostSpec::parse(text, field.defaultPort, field.schemes);
        if (spec.isValid())
            checkAccepted(text, spec, field.defaultPort, field.schemes);
        else
            FUZZ_CHECK(!spec.errorString().isEmpty());
    }
    return 0;
}
