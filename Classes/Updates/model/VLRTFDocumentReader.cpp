/*
 * Converts RTF bytes to HTML in one pass, without building a tree. HTMLFromRTF reads braces,
 * control words and plain bytes; formatting words change the current GroupState, and characters go
 * through put, which drops fallback and skipped text before handing the rest to Writer. Writer
 * gathers characters into runs, runs into paragraphs and paragraphs into the result. An opening
 * brace saves the state and the matching closing brace restores it, which ends both formatting and
 * skipping. Damaged input gives whatever text could be read, not an error.
 */
#include "VLRTFDocumentReader.h"

#include <QSet>

#include <algorithm>

#include <vector>

namespace {

// Bytes 0x80 to 0x9F of the Windows code page RTF documents are written in; the rest is Latin-1.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

QChar characterForByte(unsigned char byte)
{
    // Only this range differs from Latin-1: 0x9F takes the last entry, index 31, while 0xE9 is
    // outside it and becomes U+00E9 directly.
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(windows1252High[byte - 0x80]);
    return QChar(byte);
}

// Groups whose content is not the document's text.
const QSet<QByteArray> &skippedDestinations()
{
    // Names match in exact case. Meeting one sets skip for the rest of its group, including the
    // groups nested in it, which inherit the flag.
    static const QSet<QByteArray> names{
        "fonttbl",
        "colortbl",
        "stylesheet",
        "info",
        "pict",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "footnote",
        "fldinst",
        "listtable",
        "listoverridetable",
        "generator",
        "themedata",
        "colorschememapping",
        "datastore",
        "latentstyles",
        "xmlnstbl",
        "rsidtbl",
        "mmathPr",
        "object",
        "shp",
        "shpinst",
        "nonshppict",
        "bkmkstart",
        "bkmkend",
        "filetbl",
        "revtbl",
        "pgdsctbl",
        "comment",
        "annotation",
        "atnid",
        "atnauthor",
        "private",
        "template",
        "userprops",
        "docvar",
        "listpicture",
        "passwordhash",
        "protusertbl",
        "wgrffmtfilter",
    };
    return names;
}

struct Format {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const Format &other) const = default;
};

// What a group inherits from its parent and gives back at its end. Anything that must not leak out
// of a group belongs here and not in a local of the reader.
struct GroupState {
    Format format;
    bool skip = false;
    int fallbackLength = 1;  // the characters after "\uN" that stand in for it
};

// Builds the HTML in three buffers: run holds unescaped text of one format, paragraph holds
// finished markup, and html holds closed paragraphs. Text must pass through flushRun, the one
// place where it is escaped.
class Writer {
public:
    void character(QChar character, const Format &format)
    {
        // The old run has to be flushed before runFormat changes, because flushRun takes its tags
        // from runFormat.
        if (!run.isEmpty() && format != runFormat)
            flushRun();
        runFormat = format;
        run.append(character);
    }

    void lineBreak()
    {
        flushRun();
        paragraph.append(QStringLiteral("<br>"));
    }

    void endParagraph()
    {
        flushRun();
        // Empty paragraphs leave nothing behind, so two "\par" in a row end just one paragraph.
        // One that holds only a line break or blanks is kept.
        if (!paragraph.isEmpty())
            html.append(QStringLiteral("<p style=\"white-space: pre-wrap\">") + paragraph + QStringLiteral("</p>\n"));
        paragraph.clear();
    }

    QString finish()
    {
        endParagraph();
        return html;
    }

private:
    void flushRun()
    {
        if (run.isEmpty())
            return;
        QString text = run.toHtmlEscaped();
        // Underline is wrapped first and so ends up innermost: a bold, underlined "a" becomes
        // <b><u>a</u></b>. The tags close within the run, so they cannot overlap with those of the
        // next.
        if (runFormat.underline)
            text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
        if (runFormat.italic)
            text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
        if (runFormat.bold)
            text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        paragraph.append(text);
        run.clear();
    }

    QString html;
    QString paragraph;
    QString run;
    Format runFormat;
};

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool VLRTFDocumentReader::isRTF(const QByteArray &data)
{
    // HTMLFromRTF does not test this itself. Plain text given to it would come out as text with
    // its line ends dropped, so the caller has to choose.
    return data.trimmed().startsWith("{\\rtf");
}

QString VLRTFDocumentReader::HTMLFromRTF(const QByteArray &rtf)
{
    Writer writer;
    std::vector<GroupState> stack;
    GroupState state;
    int ignoredGroups = 0;  // groups opened beyond the nesting limit, read as their parent's text
    int pendingFallback = 0;
    const qsizetype size = rtf.size();

    const auto put = [&](QChar character) {
        // The count goes down before skip is looked at, so fallback characters are used up in
        // skipped groups too. A "\'hh" or a named dash counts as one character, since it also
        // arrives here.
        if (pendingFallback > 0) {
            --pendingFallback;
            return;
        }
        if (!state.skip)
            writer.character(character, state.format);
    };

    // Each pass moves i forward by at least one byte, so the loop ends on any input.
    for (qsizetype i = 0; i < size;) {
        const char c = rtf.at(i);
        if (c == '{') {
            ++i;
            // With 100 states saved, the next "{" is only counted. Format changes inside such a
            // group act on the parent's state and last until the parent closes.
            if (stack.size() >= size_t(maximumNesting))
                ++ignoredGroups;
            else
                stack.push_back(state);
            continue;
        }
        if (c == '}') {
            ++i;
            // Ignored groups are the innermost ones, so their closing braces come first and must
            // not pop a saved state. A "}" with nothing open is passed over.
            if (ignoredGroups > 0) {
                --ignoredGroups;
            } else if (!stack.empty()) {
                state = stack.back();
                stack.pop_back();
            }
            continue;
        }
        // Raw line ends only lay out the file; paragraphs come from control words or an escaped
        // line end.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            ++i;
            put(characterForByte(static_cast<unsigned char>(c)));
            continue;
        }
        // A control symbol or word.
        ++i;
        if (i >= size)
            break;
        const char next = rtf.at(i);
        if (!isLetter(next)) {
            ++i;
            switch (next) {
            case '\\':
            case '{':
            case '}':
                put(QChar(next));
                break;
            case '~':
                put(QChar(0x00A0));
                break;
            case '_':
                put(QChar(0x2011));
                break;
            // Marks a destination that a reader may ignore if it does not know it. Here the rest
            // of the group is skipped whatever word follows.
            case '*':
                state.skip = true;
                break;
            case '\r':
            case '\n':
                if (!state.skip)
                    writer.endParagraph();
                break;
            case '\'': {
                const int high = i < size ? hexValue(rtf.at(i)) : -1;
                const int low = i + 1 < size ? hexValue(rtf.at(i + 1)) : -1;
                // "\'e9" gives 14 * 16 + 9 = 233, which is U+00E9. Without two hex digits nothing
                // is consumed, and the bytes that follow are read as ordinary input.
                if (high >= 0 && low >= 0) {
                    i += 2;
                    put(characterForByte(static_cast<unsigned char>(high * 16 + low)));
                }
                break;
            }
            default:
                break;  // "\-" (optional hyphen) and unknown symbols show nothing
            }
            continue;
        }
        QByteArray word;
        while (i < size && isLetter(rtf.at(i)) && word.size() < 32)
            word.append(rtf.at(i++));
        while (i < size && isLetter(rtf.at(i)))
            ++i;  // a word longer than any RTF knows: the rest of it is dropped
        bool hasParameter = false;
        bool negative = false;
        long long parameter = 0;
        if (i < size && rtf.at(i) == '-') {
            negative = true;
            ++i;
        }
        int digits = 0;
        while (i < size && isDigit(rtf.at(i))) {
            // Ten digits at most enter the value, which keeps it far below the limit of long long;
            // further digits are consumed but not counted.
            if (digits < 10)
                parameter = parameter * 10 + (rtf.at(i) - '0');
            ++digits;
            ++i;
            hasParameter = true;
        }
        if (negative)
            parameter = -parameter;
        // One blank ends a control word and belongs to it; a second blank is text.
        if (i < size && rtf.at(i) == ' ')
            ++i;

        if (skippedDestinations().contains(word)) {
            state.skip = true;
        } else if (word == "par" || word == "sect" || word == "page") {
            if (!state.skip)
                writer.endParagraph();
        } else if (word == "line") {
            if (!state.skip)
                writer.lineBreak();
        } else if (word == "tab") {
            put(QChar(u'\t'));
        } else if (word == "b") {
            // "\b" and "\b1" switch bold on, "\b0" switches it off; italic and underline work
            // alike.
            state.format.bold = !hasParameter || parameter != 0;
        } else if (word == "i") {
            state.format.italic = !hasParameter || parameter != 0;
        } else if (word == "ul") {
            state.format.underline = !hasParameter || parameter != 0;
        } else if (word == "ulnone") {
            state.format.underline = false;
        } else if (word == "plain") {
            state.format = Format();
        } else if (word == "uc") {
            state.fallbackLength = hasParameter ? int(std::clamp(parameter, 0LL, 10LL)) : 1;
        } else if (word == "u" && hasParameter) {
            const long long unit = parameter < 0 ? parameter + 65536 : parameter;
            pendingFallback = 0;
            put(QChar(char16_t(std::clamp(unit, 0LL, 65535LL))));
            pendingFallback = state.fallbackLength;
        } else if (word == "emdash") {
            put(QChar(0x2014));
        } else if (word == "endash") {
            put(QChar(0x2013));
        } else if (word == "bullet") {
            put(QChar(0x2022));
        } else if (word == "lquote") {
            put(QChar(0x2018));
        } else if (word == "rquote") {
            put(QChar(0x2019));
        } else if (word == "ldblquote") {
            put(QChar(0x201C));
        } else if (word == "rdblquote") {
            put(QChar(0x201D));
        } else if (word == "emspace" || word == "enspace" || word == "qmspace") {
            put(QChar(u' '));
        }
        // Every other word (fonts, sizes, colours, paragraph settings) changes nothing shown here.
    }
    // Closes the last paragraph, which need not end with "\par".
    return writer.finish();
}
