/*
 * Marks misspelt words by giving a document's text blocks an underline format. When tied to a line
 * edit, it mirrors the field's text into a private document, lets the highlighter run there and
 * sends the resulting formats to the field as an input method event. Changes of text, checker or
 * switch go through checkAgain, which does both steps in order.
 */
#include "VLSpellCheckHighlighter.h"

#include <QAction>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTextDocument>
#include <QTextLayout>

VLSpellCheckHighlighter::VLSpellCheckHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{}

VLSpellCheckHighlighter *VLSpellCheckHighlighter::attachToLineEdit(QLineEdit *lineEdit)
{
    // The line edit owns the document and the document owns the highlighter, so both go when the
    // field does. The text is set only after the highlighter is made, because one made on an empty
    // document checks edits at once.
    auto *document = new QTextDocument(lineEdit);
    auto *highlighter = new VLSpellCheckHighlighter(document);
    document->setPlainText(lineEdit->text());
    highlighter->lineEdit = lineEdit;
    connect(lineEdit, &QLineEdit::textChanged, highlighter, [highlighter, document](const QString &text) {
        document->setPlainText(text);
        highlighter->checkAgain();
    });
    return highlighter;
}

QTextCharFormat VLSpellCheckHighlighter::misspelledFormat()
{
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(QColor(230, 30, 30));
    return format;
}

void VLSpellCheckHighlighter::setSpellCheckingEnabled(bool spellCheckingEnabled)
{
    if (enabled == spellCheckingEnabled)
        return;
    enabled = spellCheckingEnabled;
    checkAgain();
    Q_EMIT spellCheckingEnabledChanged(enabled);
}

void VLSpellCheckHighlighter::setSpellChecker(std::shared_ptr<const SpellChecker> spellChecker)
{
    // Compares pointers, not dictionaries. A null checker is accepted and removes the underlines
    // at the next check.
    if (checker == spellChecker)
        return;
    checker = std::move(spellChecker);
    checkAgain();
}

void VLSpellCheckHighlighter::addSpellingActions(QMenu *menu)
{
    menu->addSeparator();
    QAction *action = menu->addAction(QCoreApplication::translate("Localizable", "Check Spelling While Typing"));
    action->setCheckable(true);
    // Set before the connection is made, so showing the current state does not count as a switch.
    action->setChecked(enabled);
    QPointer<VLSpellCheckHighlighter> guarded = this;
    // The connection ends with the menu; the guarded pointer covers a highlighter deleted while
    // the menu still exists.
    connect(action, &QAction::toggled, menu, [guarded](bool checked) {
        if (guarded)
            guarded->setSpellCheckingEnabled(checked);
    });
}

void VLSpellCheckHighlighter::highlightBlock(const QString &text)
{
    // Leaving without setting a format clears the block's earlier underlines.
    if (!enabled || !checker)
        return;
    const QTextCharFormat format = misspelledFormat();
    for (const SpellChecker::Range &range : checker->misspelledRanges(text))
        setFormat(int(range.start), int(range.length), format);
}

void VLSpellCheckHighlighter::checkAgain()
{
    rehighlight();
    // Reads the formats that rehighlight() has just written, so it must come second.
    showInLineEdit();
}

// A line edit draws the formats of its input method's composition over its text; the underlines
// go there, placed relative to the cursor as the composition's are.
void VLSpellCheckHighlighter::showInLineEdit()
{
    if (!lineEdit || !document())
        return;
    const QTextLayout *layout = document()->firstBlock().layout();
    QList<QInputMethodEvent::Attribute> attributes;
    // With the cursor at 10, a word at 4 is sent as -6.
    const int cursor = lineEdit->cursorPosition();
    for (const QTextLayout::FormatRange &range : layout ? layout->formats() : QList<QTextLayout::FormatRange>{})
        attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, range.start - cursor,
                                                       range.length, range.format));
    // Both strings are empty, so the text stays as it is. The event goes out even with no
    // attributes, which removes old underlines.
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(lineEdit, &event);
}
