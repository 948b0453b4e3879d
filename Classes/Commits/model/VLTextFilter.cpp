/*
 * Finds issue references, user mentions and emoji abbreviations in a commit text and rebuilds the
 * text around them, as an attributed text or as HTML. Both conversions go through
 * forEachReference, which chooses the expressions, has matchRegularExpressions scan the text once
 * with their combined form, and reports the matches from left to right. The attributed form edits
 * a copy in place and tracks how far the text has shifted, while the HTML form copies the input
 * out piece by piece. The process shares a cache of combined expressions behind a mutex and two
 * static expressions, whose pointers also tell which kind of reference was found.
 */
#include "VLTextFilter.h"

#include "Error.h"
#include "Log.h"

#include <QRegularExpressionMatchIterator>

#include <map>
#include <mutex>

namespace {

// The regular-expression engine of the platform these texts come from has Unicode word classes;
// PCRE2 needs this option for \w and \W to mean the same.
constexpr QRegularExpression::PatternOptions unicodeWords = QRegularExpression::UseUnicodePropertiesOption;

// An invalid pattern is a programming error and trips the assertion. The result is const and
// shared, because its address later serves as its identity in the cache and in forEachReference.
VLRegularExpressionPtr compiled(const QString &pattern)
{
    auto expression = std::make_shared<const QRegularExpression>(pattern, unicodeWords);
    VL_ASSERT_MSG(expression->isValid(), QStringLiteral("Could not initialize: %1").arg(expression->errorString()));
    return expression;
}

// The sum of a list of expressions, compiled once per list: the lists the filter uses are few and
// live as long as the process (or their catalogue), and a sum over thousands of abbreviations is
// costly to compile. Entries whose components have gone are dropped.
std::shared_ptr<const VLSumRegularExpression> sumOf(const std::vector<VLRegularExpressionPtr> &expressions)
{
    // The components are held as weak pointers, which lets an entry notice that one of its
    // expressions has been destroyed.
    struct Entry {
        std::vector<std::weak_ptr<const QRegularExpression>> components;
        std::shared_ptr<const VLSumRegularExpression> sum;
        // Guards against a reused address: a new expression can be allocated where a destroyed one
        // stood and so produce the same key. The old weak pointer then locks to null, which
        // differs from the expected pointer. The index into expected stays in range because the
        // entry was found under a key of the same length.
        bool alive(const std::vector<VLRegularExpressionPtr> &expected) const
        {
            for (size_t i = 0; i < components.size(); ++i) {
                if (components[i].lock() != expected[i])
                    return false;
            }
            return true;
        }
    };
    static std::mutex mutex;
    static std::map<std::vector<const QRegularExpression *>, Entry> cache;

    // The key keeps the list order, so the same expressions in another order make another entry.
    // Order matters because it decides which expression wins at a given position.
    std::vector<const QRegularExpression *> key;
    for (const VLRegularExpressionPtr &expression : expressions)
        key.push_back(expression.get());
    // Held until the new sum is stored, so two threads asking for the same list do not both
    // compile it. The price is that a lookup of any other list waits as well.
    std::lock_guard lock(mutex);
    const auto found = cache.find(key);
    if (found != cache.end() && found->second.alive(expressions))
        return found->second.sum;

    // Stale entries are cleared on a miss, just before the cache grows, so a hit pays nothing for
    // the cleaning.
    std::erase_if(cache, [](const auto &entry) {
        for (const auto &component : entry.second.components) {
            if (component.expired())
                return true;
        }
        return false;
    });
    Error error;
    auto sum = std::make_shared<const VLSumRegularExpression>(expressions, unicodeWords, &error);
    VL_ASSERT_MSG(sum->isValid(),
                  QStringLiteral("Could not sum regular expressions: %1").arg(error.localizedDescription()));
    // Compiles the pattern now, while the lock is held, instead of during the first match.
    sum->regularExpression().optimize();
    Entry entry{{expressions.cbegin(), expressions.cend()}, sum};
    cache.insert_or_assign(key, entry);
    return sum;
}

// The linked runs' expressions first (so that they win where an emoji could also start), then the
// emoji expression when the catalogue has one.
std::vector<VLRegularExpressionPtr> expressionsFor(bool withLinks, const VLEmojificationNexusPtr &catalogue)
{
    std::vector<VLRegularExpressionPtr> expressions;
    if (withLinks) {
        expressions.push_back(VLTextFilter::issueRegex());
        expressions.push_back(VLTextFilter::usernameRegex());
    }
    // A null expression stays out of the list. Without links and without an emoji expression the
    // list is empty, and matchRegularExpressions then returns before building a sum.
    if (VLRegularExpressionPtr emoji = VLTextFilter::emojiRegex(catalogue))
        expressions.push_back(emoji);
    return expressions;
}

// A range at VLNotFound belongs to a group that took no part in the match and gives a null string.
QString substring(const QString &text, VLRange range)
{
    return range.location == VLNotFound ? QString() : text.mid(range.location, range.length);
}

// One match of the filter's expressions: which kind it is, where it is, its text and its capture
// (the number, the login or the abbreviation).
struct Reference {
    enum Kind { Issue, User, Emoji } kind;
    VLRange range;
    QString text;
    QString capture;
};

void forEachReference(const QString &text, bool withLinks, const VLEmojificationNexusPtr &catalogue,
                      const std::function<void(const Reference &)> &block)
{
    VLTextFilter::matchRegularExpressions(
        expressionsFor(withLinks, catalogue), text, [&](const std::optional<VLRegexSubresult> &result, bool *) {
            // A match that no component claims is skipped, so its characters stay ordinary text.
            if (!result)
                return;
            // The kind is told by comparing pointers, which works because issueRegex() and
            // usernameRegex() return the same static object on each call. Whatever is neither of
            // them counts as Emoji, so an expression added to expressionsFor needs its own case
            // here.
            const Reference::Kind kind = result->regularExpression == VLTextFilter::issueRegex() ? Reference::Issue
                : result->regularExpression == VLTextFilter::usernameRegex()                     ? Reference::User
                                                                                                 : Reference::Emoji;
            block({kind, result->range(), substring(text, result->range()), substring(text, result->rangeAtIndex(1))});
        });
}

QUrl issueURL(const APIRepositoryPtr &repository, const QString &number)
{
    if (!repository || repository->htmlURL().isEmpty())
        return QUrl();
    return VLTextFilter::URLByAppendingPathComponent(
        VLTextFilter::URLByAppendingPathComponent(repository->htmlURL(), QStringLiteral("issues")), number);
}

QUrl userURL(const APIRepositoryPtr &repository, const QString &login)
{
    if (!repository)
        return QUrl();
    const QUrl base = repository->server().baseWebURL();
    return base.isEmpty() ? QUrl() : VLTextFilter::URLByAppendingPathComponent(base, login);
}

QString escapedHTMLText(const QString &text)
{
    // Escaping has to come first. The other way round, the inserted "<br/>" would itself be
    // escaped and show up as text.
    QString escaped = VLTextFilter::escapedHTML(text);
    escaped.replace(u'\n', QStringLiteral("<br/>"));
    return escaped;
}

// A link of the HTML form: only to a web page, so that no hosted repository's address can run
// script in the page that shows the fragment.
QString HTMLLink(const QUrl &URL, const QString &identifier, const QString &text)
{
    const QString scheme = URL.scheme().toLower();
    if (!URL.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return escapedHTMLText(text);
    // One arg() call with three strings fills the markers in a single pass. With chained calls, an
    // escape such as "%2F" in the encoded address would be read as marker %2 and receive the
    // identifier.
    return QStringLiteral("<a href=\"%1\" id=\"%2\">%3</a>")
        .arg(VLTextFilter::escapedHTML(URL.toString(QUrl::FullyEncoded)), identifier, escapedHTMLText(text));
}

}  // namespace

VLRegularExpressionPtr VLTextFilter::issueRegex()
{
    // The bounds are lookarounds and consume nothing, so in "#1,#2" the comma bounds both
    // references and both are found. "#12a" does not match at all: giving back a digit leaves "#1"
    // followed by "2", which is still a word character.
    static const VLRegularExpressionPtr expression = compiled(QStringLiteral("(?<=^|\\W)#([0-9]+)(?=$|\\W)"));
    return expression;
}

VLRegularExpressionPtr VLTextFilter::usernameRegex()
{
    // A mail address such as "joe@host" is no mention, since a word character stands before the
    // "@". Nor is "@ann_b", because the underscore is a word character but not allowed in the
    // login.
    static const VLRegularExpressionPtr expression =
        compiled(QStringLiteral("(?<=^|\\W)@([a-zA-Z0-9][a-zA-Z0-9-]*)(?=$|\\W)"));
    return expression;
}

QString VLTextFilter::escapedEmojiAbbreviations(const VLEmojificationNexusPtr &catalogue)
{
    return catalogue ? catalogue->escapedAbbreviations() : QString();
}

VLRegularExpressionPtr VLTextFilter::emojiRegex(const VLEmojificationNexusPtr &catalogue)
{
    return catalogue ? catalogue->emojiRegex() : nullptr;
}

QString VLTextFilter::attachmentPlaceholderString()
{
    return QString(QChar(0xFFFC));
}

void VLTextFilter::matchRegularExpressions(const std::vector<VLRegularExpressionPtr> &expressions,
                                           const QString &string, const MatchBlock &block)
{
    if (expressions.empty())
        return;
    const std::shared_ptr<const VLSumRegularExpression> sum = sumOf(expressions);
    QRegularExpressionMatchIterator matches = sum->regularExpression().globalMatch(string);
    bool stop = false;
    // The flag is tested before the next match is fetched, so a block that sets it gets no further
    // call.
    while (!stop && matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        std::optional<VLRegexSubresult> result;
        // The combined match does not say by itself which expression made it, so the components
        // are asked in list order and the first with a share wins. If none has one, the block is
        // still called, with an empty result.
        for (const VLRegularExpressionPtr &component : expressions) {
            result = sum->subresultOfResult(match, component);
            if (result)
                break;
        }
        block(result, &stop);
    }
}

std::optional<VLAttributedText> VLTextFilter::attributedStringWithLinkText(const QString &text, const QUrl &URL,
                                                                           const QString &attribute,
                                                                           const QVariant &value)
{
    // An empty URL from issueURL or userURL ends here, and the caller then keeps the reference as
    // plain text.
    if (text.isEmpty() || URL.isEmpty())
        return std::nullopt;
    return VLAttributedText(text, {{VLLinkAttributeName, URL}, {attribute, value}});
}

std::optional<VLAttributedText>
VLTextFilter::attributedStringForEmojiWithAbbreviation(const QString &abbreviation,
                                                       const VLEmojificationNexusPtr &catalogue)
{
    if (!catalogue)
        return std::nullopt;
    const std::optional<QUrl> imageURL = catalogue->localURLForEmojiWithAbbreviation(abbreviation);
    if (!imageURL)
        return std::nullopt;
    const VLTextAttachment attachment{imageURL->toString(), VLEmojificationNexusEmojiSize,
                                      abbreviation + QStringLiteral(" emoji")};
    // The placeholder replaces the written abbreviation in the text, so the attribute is what
    // preserves the abbreviation for later use.
    return VLAttributedText(attachmentPlaceholderString(),
                            {{VLAttachmentAttributeName, QVariant::fromValue(attachment)},
                             {VLTextFilterEmojiAbbreviationAttributeName, abbreviation},
                             {VLToolTipAttributeName, abbreviation}});
}

VLAttributedText VLTextFilter::adjustAttachmentBaselineInAttributedString(const VLAttributedText &text,
                                                                          double descender)
{
    VLAttributedText adjusted = text;
    // Walks the runs of the original while changing the copy, so the iteration is not disturbed.
    // The ranges fit both, because adding attributes does not alter the length.
    for (const VLAttributedText::Run &run : text.runs()) {
        if (run.attributes.contains(VLAttachmentAttributeName))
            adjusted.addAttributes({{VLBaselineOffsetAttributeName, descender}}, run.range);
    }
    return adjusted;
}

std::optional<VLAttributedText> VLTextFilter::attributedStringWithString(const std::optional<QString> &string,
                                                                         const APIRepositoryPtr &repository,
                                                                         const VLEmojificationNexusPtr &catalogue)
{
    if (!string)
        return std::nullopt;
    VLAttributedText output(*string);
    // Matches are located in the original string, but replacements change the length of the
    // output. In ":smile: #12" a known emoji turns 7 characters into 1, so the offset becomes -6
    // and "#12", found at 8, is replaced at 2.
    qsizetype offset = 0;
    forEachReference(*string, repository != nullptr, catalogue, [&](const Reference &reference) {
        std::optional<VLAttributedText> replacement;
        switch (reference.kind) {
        case Reference::Issue:
            replacement = attributedStringWithLinkText(reference.text, issueURL(repository, reference.capture),
                                                       VLTextFilterIssueReferenceAttributeName, reference.capture);
            break;
        case Reference::User:
            replacement = attributedStringWithLinkText(reference.text, userURL(repository, reference.capture),
                                                       VLTextFilterUserNameAttributeName, reference.capture);
            break;
        case Reference::Emoji:
            replacement = attributedStringForEmojiWithAbbreviation(reference.capture, catalogue);
            break;
        }
        // A reference without a page or picture leaves both the text and the offset as they are.
        if (!replacement)
            return;
        output.replaceCharacters(VLRange{reference.range.location + offset, reference.range.length}, *replacement);
        offset += replacement->length() - reference.range.length;
    });
    return output;
}

std::optional<QString> VLTextFilter::HTMLStringWithString(const std::optional<QString> &string,
                                                          const APIRepositoryPtr &repository,
                                                          const VLEmojificationNexusPtr &catalogue)
{
    if (!string)
        return std::nullopt;
    // The matches are found in the text as it is and every piece is escaped on its way out: an
    // entity made by escaping ("&apos;") is never searched, so it can never turn into a reference.
    const QString &text = *string;
    QString output;
    // The index in the input up to which output has been written. For "see #12 <b>" the first
    // match writes "see " and the link and moves it to 7, and the tail " <b>" is escaped after the
    // loop.
    qsizetype written = 0;
    // Links are searched for even without a repository. Their URL is then empty, and HTMLLink
    // writes the escaped text instead of an anchor.
    forEachReference(text, true, catalogue, [&](const Reference &reference) {
        output += escapedHTMLText(text.mid(written, reference.range.location - written));
        written = reference.range.max();
        std::optional<QUrl> image;
        switch (reference.kind) {
        case Reference::Issue:
            output += HTMLLink(issueURL(repository, reference.capture), QStringLiteral("issue"), reference.text);
            return;
        case Reference::User:
            output += HTMLLink(userURL(repository, reference.capture), QStringLiteral("username"), reference.text);
            return;
        case Reference::Emoji:
            // The catalogue cannot be null here: this case is reached through the emoji
            // expression, which exists only with a catalogue.
            image = catalogue->localURLForEmojiWithAbbreviation(reference.capture);
            break;
        }
        if (!image) {
            output += escapedHTMLText(reference.text);
            return;
        }
        output += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" style=\"vertical-align: text-bottom;\" />")
                      .arg(escapedHTML(image->toString(QUrl::FullyEncoded)))
                      .arg(VLEmojificationNexusEmojiSize.width())
                      .arg(VLEmojificationNexusEmojiSize.height());
    });
    // Writes what follows the last match, or the entire text when nothing matched.
    output += escapedHTMLText(text.mid(written));
    return output;
}

QUrl VLTextFilter::URLByAppendingPathComponent(const QUrl &URL, const QString &component)
{
    QUrl appended = URL;
    // The path is read, extended and set in encoded form, so escapes already in it survive.
    // toPercentEncoding turns a slash in the component into "%2F", and StrictMode takes that as an
    // escape, where the default mode would encode its percent sign again.
    QString path = URL.path(QUrl::FullyEncoded);
    // Avoids a double slash after a base that ends in one, and gives a base without a path its
    // leading slash.
    if (!path.endsWith(u'/'))
        path += u'/';
    path += QString::fromLatin1(QUrl::toPercentEncoding(component));
    appended.setPath(path, QUrl::StrictMode);
    return appended;
}

QString VLTextFilter::escapedHTML(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Each input character is looked at once, so the ampersand of an entity just written is not
    // escaped again: "a<b" becomes "a&lt;b".
    for (const QChar character : text) {
        switch (character.unicode()) {
        case u'&':
            escaped += QStringLiteral("&amp;");
            break;
        case u'<':
            escaped += QStringLiteral("&lt;");
            break;
        case u'>':
            escaped += QStringLiteral("&gt;");
            break;
        case u'"':
            escaped += QStringLiteral("&quot;");
            break;
        case u'\'':
            escaped += QStringLiteral("&apos;");
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}
