#pragma once

#include <QByteArray>
#include <QString>

// Reads the documents the program ships in RTF (the end-user licence agreement) for a text view:
// their text with its paragraphs, tabs and line breaks, and bold, italic and underlined runs, as
// HTML. Fonts, colours, sizes, pictures, tables and the document's other groups (headers, fields'
// instructions, information) are left out; special characters ("\'hh" in the Windows code page,
// "\uN" with its fallback skipped, the named quotes and dashes) become their characters. Groups
// nest at most maximumNesting deep; deeper ones are read as text of the group they are in.
//
// Any thread; it keeps no state.
class VLRTFDocumentReader {
public:
    static constexpr int maximumNesting = 100;

    // Whether the data is an RTF document ("{\rtf" at its start, blanks before it allowed).
    static bool isRTF(const QByteArray &data);
    // The document as an HTML body (paragraphs as <p>, runs as <b>, <i>, <u>).
    static QString HTMLFromRTF(const QByteArray &rtf);
};
