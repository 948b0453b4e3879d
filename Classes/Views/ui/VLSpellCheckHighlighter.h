#pragma once

#include "SpellChecker.h"

#include <QPointer>
#include <QSyntaxHighlighter>

#include <memory>

class QLineEdit;
class QMenu;

// Underlines with a red wavy line the words of a text document that the spell checker does not
// know, as the user types, while spell checking is on. Until a checker is handed over (the
// dictionary loads in the background) and when there is no dictionary, nothing is underlined.
// A one-line field has no document: `attachToLineEdit` keeps a document with the field's text and
// hands its underlines to the field. Turning checking on or off, or a new checker, checks the
// whole text again. Main thread only.
class VLSpellCheckHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // Made on a document that holds text already, the highlighter checks it (and later edits)
    // only once the event loop turns; made on an empty one, it checks every edit at once.
    explicit VLSpellCheckHighlighter(QTextDocument *document);
    // A highlighter for the line edit's text; it lives as long as the line edit.
    static VLSpellCheckHighlighter *attachToLineEdit(QLineEdit *lineEdit);

    bool isSpellCheckingEnabled() const { return enabled; }
    void setSpellCheckingEnabled(bool spellCheckingEnabled);
    const std::shared_ptr<const SpellChecker> &spellChecker() const { return checker; }
    void setSpellChecker(std::shared_ptr<const SpellChecker> spellChecker);

    // Adds the "Check Spelling While Typing" switch to a field's context menu.
    void addSpellingActions(QMenu *menu);

    // How a misspelt word is drawn.
    static QTextCharFormat misspelledFormat();

Q_SIGNALS:
    void spellCheckingEnabledChanged(bool enabled);

protected:
    void highlightBlock(const QString &text) override;

private:
    void checkAgain();
    void showInLineEdit();

    std::shared_ptr<const SpellChecker> checker;
    bool enabled = true;
    QPointer<QLineEdit> lineEdit;
};
