#pragma once

#include "core/FeatureContext.h"
#include "core/TextBuffer.h"

#include <QString>

class PublishRun;

// Renders a link's template into its page file: the address, the HTTP and
// FTP links and the date and time take the places of the link's markers.
class PageRenderer
{
public:
    // Templates larger than this are refused (status 13).
    static constexpr qint64 MaxTemplateBytes = 16 * 1024 * 1024;
    // The upload progress bar counts at most this many characters.
    static constexpr int MaxProgress = 500000;

    PageRenderer(const FeatureContext &context, PublishRun &run);

    // Renders the template of the run's link gLink for its direction
    // RunOnline. On failure (no template, too big, the page not written)
    // the page buffer is emptied and false returned; the run shows it.
    bool RenderPage();

    // Replaces every whole-word occurrence of marker, ignoring case, by
    // replacement; text inserted is never searched again, but it is what
    // stands before an occurrence right behind it.
    void ReplaceMarker(const QString &marker, const QString &replacement);
    // The same on a page's bytes, searched as they are read (see
    // ByteReading), the replacement written as its bytes.
    static QByteArray replaceMarkerInBytes(const QByteArray &page, const QString &marker,
                                           const QString &replacement);
    // The same on text as ByteText::decode() gives it.
    static QString replaceMarker(const QString &text, const QString &marker, const QString &replacement);

    // <a href="http://addr/">http://addr/</a>, IPv6 addresses in brackets.
    static QString httpLink(const QString &address);
    static QString ftpLink(const QString &address);

    // The hidden page buffer: the template, then the page.
    const TextBuffer &TemplateContent() const { return m_page; }

private:
    bool render();
    QString dateStamp() const;

    FeatureContext m_context;
    PublishRun &m_run;
    TextBuffer m_page;
};
