#include "PageRenderer.h"

#include "MarkerSearch.h"
#include "PublishRun.h"

#include "common/ByteText.h"

#include "core/ByteReading.h"
#include "core/Clock.h"
#include "core/LocaleFormats.h"

#include <QHostAddress>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The address as a URL host: IPv6 addresses go in brackets.
QString urlHost(const QString &address)
{
    QHostAddress parsed;
    if (parsed.setAddress(address) && parsed.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + address + QLatin1Char(']');
    return address;
}

QString link(const QString &scheme, const QString &address)
{
    const QString host = urlHost(address);
    return QStringLiteral("<a href=\"") + scheme + host + QStringLiteral("/\">") + scheme + host
        + QStringLiteral("/</a>");
}

} // namespace

PageRenderer::PageRenderer(const FeatureContext &context, PublishRun &run)
    : m_context(context)
    , m_run(run)
{
}

QString PageRenderer::httpLink(const QString &address)
{
    return link(QStringLiteral("http://"), address);
}

QString PageRenderer::ftpLink(const QString &address)
{
    return link(QStringLiteral("ftp://"), address);
}

namespace {

// Where the marker is replaced in the page's bytes, in order.
struct Occurrence
{
    qsizetype start;
    qsizetype end;
};

std::vector<Occurrence> occurrences(QByteArrayView page, const QString &marker, const QString &replacement)
{
    const MarkerSearch search(marker);
    // Judged in the buffer being rewritten: right behind a replacement the
    // character before is the replacement's last one, or, when it inserts
    // nothing, whatever stood before the occurrence it took the place of.
    const QString inserted = TextBuffer::reading(replacement);
    std::optional<char32_t> lastWritten; // none: nothing before copied
    std::vector<Occurrence> found;
    qsizetype copied = 0; // page bytes before this are rewritten
    qsizetype from = 0;
    for (;;) {
        const MarkerSearch::Found at = search.find(page, from);
        if (at.start < 0)
            break;
        bool joinsBefore = false;
        if (search.startsWithWordCharacter()) {
            if (at.start > copied)
                joinsBefore = TextBuffer::isLetterOrDigit(ByteReading::characterBefore(page, at.start));
            else if (lastWritten)
                joinsBefore = TextBuffer::isLetterOrDigit(*lastWritten);
        }
        const bool joinsAfter = search.endsWithWordCharacter() && at.end < page.size()
            && TextBuffer::isLetterOrDigit(ByteReading::characterAt(page, at.end).read);
        if (joinsBefore || joinsAfter) {
            from = at.start + 1;
            continue;
        }
        if (!inserted.isEmpty())
            lastWritten = TextBuffer::characterBefore(inserted, inserted.size());
        else if (at.start > copied)
            lastWritten = ByteReading::characterBefore(page, at.start);
        found.push_back({at.start, at.end});
        copied = at.end;
        from = copied; // the search goes on behind the inserted text
    }
    return found;
}

} // namespace

QByteArray PageRenderer::replaceMarkerInBytes(const QByteArray &page, const QString &marker,
                                              const QString &replacement)
{
    if (marker.isEmpty())
        return page;
    const std::vector<Occurrence> found = occurrences(page, marker, replacement);
    if (found.empty())
        return page;
    const QByteArray inserted = ByteText::encode(replacement);
    qsizetype size = page.size();
    for (const Occurrence &o : found)
        size += inserted.size() - (o.end - o.start);
    QByteArray out(size, Qt::Uninitialized);
    char *write = out.data();
    qsizetype copied = 0;
    for (const Occurrence &o : found) {
        write = std::copy(page.constData() + copied, page.constData() + o.start, write);
        write = std::copy(inserted.constBegin(), inserted.constEnd(), write);
        copied = o.end;
    }
    std::copy(page.constData() + copied, page.constData() + page.size(), write);
    return out;
}

QString PageRenderer::replaceMarker(const QString &text, const QString &marker, const QString &replacement)
{
    if (marker.isEmpty())
        return text;
    // Found in the text's bytes; the pieces between occurrences are the
    // same text decoded again, since each begins and ends a character.
    const QByteArray page = ByteText::encode(text);
    const std::vector<Occurrence> found = occurrences(page, marker, replacement);
    if (found.empty())
        return text;
    const QByteArrayView bytes(page);
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const Occurrence &o : found) {
        out += ByteText::decode(bytes.sliced(copied, o.start - copied));
        out += replacement;
        copied = o.end;
    }
    out += ByteText::decode(bytes.sliced(copied));
    return out;
}

void PageRenderer::ReplaceMarker(const QString &marker, const QString &replacement)
{
    m_page.setBytes(replaceMarkerInBytes(m_page.bytes(), marker, replacement));
}

QString PageRenderer::dateStamp() const
{
    const QLocale locale = m_context.clock.locale();
    const QDateTime now = m_context.clock.now();
    return locale.toString(now.date(), QLocale::LongFormat) + QStringLiteral(" / ")
        + locale.toString(now.time(), longTimeFormat(locale));
}

bool PageRenderer::RenderPage()
{
    if (render())
        return true;
    m_page.setText(QString());
    return false;
}

bool PageRenderer::render()
{
    const int slot = m_run.state().gLink;
    if (!SlotTable<LinkProfile>::isSlot(slot))
        return false;
    LinkProfile &link = m_context.links[slot];

    // Leading blanks only; trailing ones stay part of the path.
    qsizetype lead = 0;
    while (lead < link.Template.size() && link.Template[lead] == QLatin1Char(' '))
        ++lead;
    link.Template = link.Template.mid(lead);

    TextBuffer loaded;
    if (loaded.load(link.Template, MaxTemplateBytes) != TextBuffer::Load::Loaded)
        return false;
    m_page = loaded;

    if (m_run.state().RunOnline) {
        const QString address = m_context.model.text(Control::LocalHost);
        ReplaceMarker(link.IPDummy, address);
        if (link.AutoHTTP)
            ReplaceMarker(link.HTTPDummy, httpLink(address));
        if (link.AutoFTP)
            ReplaceMarker(link.FTPDummy, ftpLink(address));
    }
    ReplaceMarker(link.DateTimeDummy, dateStamp());

    if (!m_page.saveFile(link.LocalFile))
        return false;
    // The page's characters are its bytes, as the upload counts them.
    m_context.model.setMaximum(Control::ProgressBarUpload,
                               int(std::min<qsizetype>(m_page.bytes().size(), MaxProgress)));
    return true;
}
