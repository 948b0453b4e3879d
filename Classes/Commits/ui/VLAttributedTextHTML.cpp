/*
 * Writes an attributed text as rich text by turning its runs, in order, into HTML fragments and
 * joining them. A run with an image becomes the image alone; other runs are escaped first and then
 * wrapped from the inside out, mention styling before the anchor.
 */
#include "VLAttributedTextHTML.h"

#include "Commits/VLTextFilter.h"

#include <QUrl>

namespace {

QString escaped(const QString &text)
{
    // Escaping precedes the line breaks, or the inserted tags would be escaped too.
    QString result = text.toHtmlEscaped();
    result.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    result.replace(QChar(0x2029), QStringLiteral("<br><br>"));
    return result;
}

}  // namespace

QString VLAttributedTextHTML::html(const VLAttributedText &text) const
{
    QString out;
    for (const VLAttributedText::Run &run : text.runs()) {
        const QString part = text.string().mid(run.range.location, run.range.length);
        const QVariant attachment = run.attributes.value(VLAttachmentAttributeName);
        // A run without the attribute yields an invalid QVariant, which does not convert. For an
        // image run the placeholder character is dropped.
        if (attachment.canConvert<VLTextAttachment>()) {
            const auto image = attachment.value<VLTextAttachment>();
            out += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" alt=\"%4\">")
                       .arg(QUrl(image.imagePath).toString(QUrl::FullyEncoded).toHtmlEscaped())
                       .arg(int(image.size.width()))
                       .arg(int(image.size.height()))
                       .arg(image.accessibilityDescription.toHtmlEscaped());
            continue;
        }
        QString piece = escaped(part);
        const bool mention = run.attributes.contains(VLTextFilterUserNameAttributeName);
        if (mention) {
            piece = QStringLiteral("<b>%1</b>").arg(piece);
            if (mentionColor)
                piece = QStringLiteral("<span style=\"color:%1\">%2</span>")
                            .arg(mentionColor->name(QColor::HexArgb), piece);
        }
        const QVariant link = run.attributes.value(VLLinkAttributeName);
        if (links && link.isValid() && link.toUrl().isValid()) {
            // A mention already has its colour in the inner span, so its anchor sets none and the
            // link colour stays off it.
            const QString colour = mention
                ? QString()
                : (linkColor ? QStringLiteral("color:%1;").arg(linkColor->name(QColor::HexArgb)) : QString());
            piece = QStringLiteral("<a href=\"%1\" style=\"%2text-decoration:none\">%3</a>")
                        .arg(link.toUrl().toString(QUrl::FullyEncoded).toHtmlEscaped(), colour, piece);
        }
        out += piece;
    }
    return out;
}
