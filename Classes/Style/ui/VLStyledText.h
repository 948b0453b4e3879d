#pragma once

#include <QString>
#include <QTextDocumentFragment>

// Rich text made from a small HTML body in the program's one style sheet: 11-pixel Lucida Grande
// (or the sans-serif font) in #262626 with 16-pixel lines, links in #06C without underline, and
// the class "error" in #911. The body is HTML and is not escaped: callers pass markup.

// The whole HTML text: the style sheet, then the body.
QString vl_styledHTMLWithBody(const QString &body);
QTextDocumentFragment vl_styledAttributedStringWithBody(const QString &body);
// The message in the "error" class.
QTextDocumentFragment vl_errorAttributedStringWithMessage(const QString &message);
