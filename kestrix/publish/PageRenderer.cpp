#include "PageRenderer.h"

#include "PublishRun.h"

#include "core/Clock.h"
#include "core/LocaleFormats.h"

#include <QHostAddress>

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

QString PageRenderer::replaceMarker(const QString &text, const QString &marker, const QString &replacement)
{
    if (marker.isEmpty())
        return text;
    // Found and judged as the text buffer reads text: an 8-bit byte outside
    // UTF-8 as its Windows-1252 character. Positions are the same.
    const QString read = TextBuffer::reading(text);
    const QString wanted = TextBuffer::reading(marker);
    const bool wordStart = TextBuffer::isLetterOrDigit(TextBuffer::characterAt(wanted, 0));
    const bool wordEnd = TextBuffer::isLetterOrDigit(TextBuffer::characterBefore(wanted, wanted.size()));
    const qsizetype length = marker.size();

    // Built piece by piece so that many markers in a large template stay
    // linear in its size.
    QString out;
    qsizetype copied = 0; // text before this is in out
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = read.indexOf(wanted, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        // Judged in the buffer being rewritten: right behind a replacement
        // the character before is the replacement's last one.
        bool joinsBefore = false;
        if (wordStart && at > copied) {
            joinsBefore = TextBuffer::isLetterOrDigit(TextBuffer::characterBefore(read, at));
        } else if (wordStart && !out.isEmpty()) {
            const QString end = TextBuffer::reading(QStringView(out).right(2));
            joinsBefore = TextBuffer::isLetterOrDigit(TextBuffer::characterBefore(end, end.size()));
        }
        const bool joinsAfter = wordEnd && at + length < text.size()
            && TextBuffer::isLetterOrDigit(TextBuffer::characterAt(read, at + length));
        if (joinsBefore || joinsAfter) {
            from = at + 1;
            continue;
        }
        if (out.isEmpty())
            out.reserve(text.size());
        out += QStringView(text).mid(copied, at - copied);
        out += replacement;
        copied = at + length;
        from = copied; // the search goes on behind the inserted text
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

void PageRenderer::ReplaceMarker(const QString &marker, const QString &replacement)
{
    m_page.setText(replaceMarker(m_page.text(), marker, replacement));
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
