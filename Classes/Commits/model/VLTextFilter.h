#pragma once

#include "APIRepository.h"
#include "Commits/VLAttributedText.h"
#include "Commits/VLEmojificationNexus.h"
#include "Commits/VLSumRegularExpression.h"

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

// The attributes that mark the linked runs of a filtered text; each value is its own name.
inline const QString VLTextFilterIssueReferenceAttributeName =
    QStringLiteral("VLTextFilterIssueReferenceAttributeName");
inline const QString VLTextFilterUserNameAttributeName = QStringLiteral("VLTextFilterUserNameAttributeName");
inline const QString VLTextFilterEmojiAbbreviationAttributeName =
    QStringLiteral("VLTextFilterEmojiAbbreviationAttributeName");

// Turns a commit text into linked text: issue references ("#12") link to the hosted repository's
// issue page, user mentions ("@login") to the user's page on the server, and known emoji
// abbreviations (":name:") become their images. All three are found in one pass with one
// combined expression. The result is an attributed text for the views, or an HTML fragment.
//
// Word boundaries are Unicode's ("é#12" is no reference). Without a hosted repository nothing is
// linked and only emoji are replaced. In the HTML form every piece of the input is escaped
// (& < > " ' become entities, a line feed "<br/>"), whatever it matched, and a link is written only
// for an http or https address, so no text of a commit can add markup.
//
// Thread-safe: the expressions are made once per process (the emoji expression once per
// catalogue) and never changed.
class VLTextFilter {
public:
    VLTextFilter() = delete;

    // The HTML fragment; nothing for a missing text.
    static std::optional<QString>
    HTMLStringWithString(const std::optional<QString> &string, const APIRepositoryPtr &repository,
                         const VLEmojificationNexusPtr &catalogue = VLEmojificationNexus::sharedInstance());
    // The attributed text with links (only with a repository) and emoji images; nothing for a
    // missing text.
    static std::optional<VLAttributedText>
    attributedStringWithString(const std::optional<QString> &string, const APIRepositoryPtr &repository,
                               const VLEmojificationNexusPtr &catalogue = VLEmojificationNexus::sharedInstance());

    // U+FFFC, the character an inline image stands on.
    static QString attachmentPlaceholderString();
    // The placeholder carrying the abbreviation's image (16 × 16), the abbreviation attribute and
    // the abbreviation as tool tip; nothing when the catalogue has no image for it.
    static std::optional<VLAttributedText> attributedStringForEmojiWithAbbreviation(
        const QString &abbreviation, const VLEmojificationNexusPtr &catalogue = VLEmojificationNexus::sharedInstance());
    // The text with exactly two attributes over its whole length: the link and the given one;
    // nothing for an empty text or an empty URL.
    static std::optional<VLAttributedText>
    attributedStringWithLinkText(const QString &text, const QUrl &URL, const QString &attribute, const QVariant &value);
    // A copy in which every run with an image also carries a baseline offset of the font's descender
    // (negative for ordinary fonts), so that images sit on the descender line.
    static VLAttributedText adjustAttachmentBaselineInAttributedString(const VLAttributedText &text, double descender);

    // Calls the block for each match of the sum of the expressions, left to right without overlap,
    // with the share of the first expression (in list order) that made it. Setting *stop ends the
    // search.
    using MatchBlock = std::function<void(const std::optional<VLRegexSubresult> &result, bool *stop)>;
    static void matchRegularExpressions(const std::vector<VLRegularExpressionPtr> &expressions, const QString &string,
                                        const MatchBlock &block);

    // "#" and digits (group 1) at the start or after a non-word character, then the end or a
    // non-word character.
    static VLRegularExpressionPtr issueRegex();
    // "@" and a login (group 1: a letter or digit, then letters, digits and hyphens), bounded the same way.
    static VLRegularExpressionPtr usernameRegex();
    static QString
    escapedEmojiAbbreviations(const VLEmojificationNexusPtr &catalogue = VLEmojificationNexus::sharedInstance());
    // Null without a catalogue or without abbreviations.
    static VLRegularExpressionPtr
    emojiRegex(const VLEmojificationNexusPtr &catalogue = VLEmojificationNexus::sharedInstance());

    // The URL with one more path component, escaped so that it stays one component
    // ("https://host/owner/repo" + "issues" → "https://host/owner/repo/issues").
    static QUrl URLByAppendingPathComponent(const QUrl &URL, const QString &component);
    // The five XML entities escaped (& < > " ' → &amp; &lt; &gt; &quot; &apos;).
    static QString escapedHTML(const QString &text);
};
