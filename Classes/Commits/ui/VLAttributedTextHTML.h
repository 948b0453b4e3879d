#pragma once

#include "Commits/VLAttributedText.h"

#include <QColor>
#include <QString>

#include <optional>

// Turns the text filter's attributed text into the rich text of Qt's text documents, for the
// history's views: links become anchors (in the link colour, not underlined), user mentions bold in
// the mention colour, emoji attachments inline images at their size, and line and paragraph breaks
// break lines. Everything else is escaped.
struct VLAttributedTextHTML {
    std::optional<QColor> linkColor;
    std::optional<QColor> mentionColor;
    // Whether links are anchors at all (else their text is plain).
    bool links = true;

    QString html(const VLAttributedText &text) const;
};
