/*
 * Links a text widget to a completion engine and a popover list. Signals for text, caret and
 * selection raise one pending flag, and the queued report hands the engine the text as it then
 * stands. Answers return through a subscription to receive, which fills the list and places it at
 * the token, or closes it. Keys reach the list through an event filter; accepting a completion
 * edits the widget, which raises the same signals and starts another round. The guarded widget
 * pointer also stands for the two typed pointers beside it, which do not become null by
 * themselves.
 */
#include "VLAutocompleteFieldEditor.h"

#include "Log.h"
#include "VLAutocompletePopoverViewController.h"
#include "Views/VLPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

// One of the two casts yields null, and that choice steers each later branch between the
// multi-line and the one-line widget. The popover and the controller are children of this object.
VLAutocompleteFieldEditor::VLAutocompleteFieldEditor(QWidget *textWidget, rx::SchedulerPtr deliveryScheduler)
    : QObject(textWidget), widget(textWidget), textEdit(qobject_cast<QTextEdit *>(textWidget)),
      lineEdit(qobject_cast<QLineEdit *>(textWidget)),
      engine(std::make_shared<VLAutocompleteViewModel>(std::move(deliveryScheduler))), popoverView(new VLPopover(this)),
      controller(new VLAutocompletePopoverViewController(this))
{
    VL_ASSERT(textEdit != nullptr || lineEdit != nullptr);
    // Needs the popover to exist already, and must itself exist before the selection handler below
    // can run, since that handler dereferences it.
    background = std::make_unique<VLAutocompletePopoverBackgroundView>(popoverView);
    // Only the program opens and closes the list; it is a tool-tip window, which never takes the
    // keyboard focus.
    popoverView->setBehavior(VLPopover::Behavior::ApplicationDefined);
    popoverView->setContentWidget(controller->view());
    popoverView->setContentViewController(controller);
    connect(popoverView, &VLPopover::didShow, this, [this] {
        // Typing goes on in the text while the list is shown.
        if (widget && QApplication::focusWidget() != widget) {
            widget->activateWindow();
            widget->setFocus(Qt::OtherFocusReason);
        }
    });
    // With row 2 the first in view, a selected row 2 counts as the top row and row 3 does not; -1
    // for no selection fails the first test.
    connect(controller, &VLAutocompletePopoverViewController::selectionChanged, this,
            [this](int selected, int firstVisible, int) {
                // The selected row read unsigned: none selected is the largest value.
                background->setTopRowSelected(selected >= 0 && selected <= firstVisible);
            });

    // Several of these signals can fire for one edit. They all lead to the same slot, which merges
    // them, so overlapping connections cost no extra reports.
    if (textEdit) {
        connect(textEdit, &QTextEdit::textChanged, this, &VLAutocompleteFieldEditor::scheduleReport);
        connect(textEdit, &QTextEdit::cursorPositionChanged, this, &VLAutocompleteFieldEditor::scheduleReport);
        connect(textEdit, &QTextEdit::selectionChanged, this, &VLAutocompleteFieldEditor::scheduleReport);
    } else {
        connect(lineEdit, &QLineEdit::textChanged, this, &VLAutocompleteFieldEditor::scheduleReport);
        connect(lineEdit, &QLineEdit::cursorPositionChanged, this, &VLAutocompleteFieldEditor::scheduleReport);
        connect(lineEdit, &QLineEdit::selectionChanged, this, &VLAutocompleteFieldEditor::scheduleReport);
    }
    textWidget->installEventFilter(this);

    const QPointer<VLAutocompleteFieldEditor> guarded = this;
    // The callback holds a guarded pointer instead of a bare this, so an answer delivered after
    // the editor is gone is dropped.
    answers.reset(engine->completions().subscribeNext([guarded](const VLAutocompleteViewModel::Completions &value) {
        if (guarded)
            guarded->receive(value);
    }));
}

VLAutocompleteFieldEditor::~VLAutocompleteFieldEditor()
{
    popoverView->close();
}

bool VLAutocompleteFieldEditor::addAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource)
{
    return engine->addAutocompleteDataSource(dataSource);
}

bool VLAutocompleteFieldEditor::hasAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource) const
{
    return engine->hasAutocompleteDataSource(dataSource);
}

bool VLAutocompleteFieldEditor::isPopoverShown() const
{
    return popoverView->isShown();
}

QString VLAutocompleteFieldEditor::text() const
{
    if (!widget)
        return QString();
    // Paragraph breaks come out as single newline characters, so offsets in this string match the
    // document positions that the text cursors use elsewhere in this class.
    return textEdit ? textEdit->toPlainText() : lineEdit->text();
}

std::pair<qsizetype, qsizetype> VLAutocompleteFieldEditor::selection() const
{
    if (!widget)
        return {0, 0};
    if (textEdit) {
        const QTextCursor cursor = textEdit->textCursor();
        // Start and end are ordered whichever way the user dragged: an anchor at 7 with the caret
        // at 3 gives {3, 4}, so the length is not negative.
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
    // A line edit reports -1 as its selection start when nothing is selected, so that case has to
    // fall through to the caret position with length 0.
    if (lineEdit->hasSelectedText())
        return {lineEdit->selectionStart(), lineEdit->selectionLength()};
    return {lineEdit->cursorPosition(), 0};
}

std::vector<VLAutocompleteTextToken> VLAutocompleteFieldEditor::tokenize() const
{
    return engine->tokenize(text());
}

std::optional<VLAutocompleteTextToken>
VLAutocompleteFieldEditor::tokenForSelection(const std::vector<VLAutocompleteTextToken> &tokens) const
{
    const auto [start, length] = selection();
    return VLAutocompleteViewModel::tokenForSelection(tokens, start, length);
}

void VLAutocompleteFieldEditor::scheduleReport()
{
    // A key press changes the text and the caret one after the other; the engine hears of the
    // result once.
    if (reportPending)
        return;
    reportPending = true;
    // Queued, so it runs after the current edit has finished. The text and caret are read then,
    // not captured here.
    QMetaObject::invokeMethod(this, &VLAutocompleteFieldEditor::report, Qt::QueuedConnection);
}

void VLAutocompleteFieldEditor::report()
{
    // Cleared before the engine is called, so that a change made while the engine reacts can queue
    // a report of its own.
    reportPending = false;
    if (!widget)
        return;
    if (!widget->hasFocus()) {
        // Text set by the program while nobody edits opens nothing.
        engine->textOrSelectionChanged(QString(), 0, 0);
        return;
    }
    const auto [start, length] = selection();
    engine->textOrSelectionChanged(text(), start, length);
}

void VLAutocompleteFieldEditor::receive(const VLAutocompleteViewModel::Completions &completions)
{
    if (!completions.token || completions.items.empty()) {
        closeTokenPopover();
        return;
    }
    // The cell has to be chosen before the rows are set, because setCurrentCompletions sizes the
    // list from the current cell. The popover comes last and so opens with the final size and with
    // the first row selected.
    controller->setTableCellViewClass(completions.cellViewClass);
    controller->setCurrentCompletions(completions.items);
    showPopoverForToken(*completions.token);
}

QRect VLAutocompleteFieldEditor::rectForCharacter(qsizetype position) const
{
    if (!widget)
        return QRect();
    if (textEdit) {
        QTextCursor cursor(textEdit->document());
        // The character count includes the closing paragraph separator, so the last valid cursor
        // position is one less: "ab" counts 3 and allows positions 0 to 2.
        cursor.setPosition(int(std::clamp<qsizetype>(position, 0, textEdit->document()->characterCount() - 1)));
        const QRect start = textEdit->cursorRect(cursor);
        cursor.movePosition(QTextCursor::NextCharacter);
        const QRect end = textEdit->cursorRect(cursor);
        // The width is the distance to the next cursor position. At a line wrap or at the end of
        // the text that position is on another line or no further right, and a width of 1 keeps
        // the rectangle from being empty.
        const int width = end.top() == start.top() && end.left() > start.left() ? end.left() - start.left() : 1;
        const QRect inViewport(start.left(), start.top(), width, start.height());
        // Cursor rectangles are relative to the viewport, while the popover is anchored in the
        // coordinates of the whole widget, so the viewport's offset is added.
        return inViewport.translated(textEdit->viewport()->mapTo(textEdit, QPoint(0, 0)));
    }
    // The caret's rectangle, moved back by the width of the text between the character and the caret.
    const QRect caret = lineEdit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The displayed text is measured, not the stored one, because the echo mode may show other
    // characters. Starting from the caret's real place also accounts for horizontal scrolling: a
    // caret at x 50 with 40 pixels of text before it puts a character with 10 pixels before it at
    // x 20.
    const QString content = lineEdit->displayText();
    const QFontMetrics metrics = lineEdit->fontMetrics();
    const int caretX = metrics.horizontalAdvance(content.left(lineEdit->cursorPosition()));
    const int charX = metrics.horizontalAdvance(content.left(position));
    const int width = std::max(1, metrics.horizontalAdvance(content.mid(position, 1)));
    return QRect(caret.left() + (charX - caretX), caret.top(), width, caret.height());
}

void VLAutocompleteFieldEditor::showPopoverForToken(const VLAutocompleteTextToken &token)
{
    if (!widget)
        return;
    const bool leftToRight = widget->layoutDirection() == Qt::LeftToRight;
    const Qt::Edge edge = popoverView->popoverEdge();
    // True when the popover sits on the side where a line of text ends: the right in a
    // left-to-right layout, the left in a right-to-left one. The anchor is then the token's last
    // character instead of its first.
    const bool trailing = (edge == Qt::RightEdge && leftToRight) || (edge == Qt::LeftEdge && !leftToRight);
    const bool shown = popoverView->isShown();
    // Typing on within a token keeps its location and changes only its length, so the open list is
    // re-anchored without being closed. A trailing anchor moves with the length and therefore
    // takes the full path below.
    if (shown && currentToken && currentToken->location == token.location && !trailing) {
        currentToken = token;
        // Same place, new rows: the popover keeps its place and takes the list's new size.
        if (QWidget *window = popoverView->window()) {
            const QRect anchor = rectForCharacter(token.location);
            popoverView->showRelativeToRect(anchor, widget, Qt::BottomEdge);
            window->update();
        }
        return;
    }
    // A different location means another token, so the list is closed and opened afresh instead of
    // sliding across the text.
    if (shown && currentToken && currentToken->location != token.location)
        popoverView->close();
    // A token at 5 with length 4 covers 5 to 8, so the trailing anchor is character 8.
    const qsizetype anchorAt = trailing ? token.location + token.length - 1 : token.location;
    popoverView->showRelativeToRect(rectForCharacter(anchorAt), widget, Qt::BottomEdge);
    currentToken = token;
    // The fill follows the new edge and selection.
    background->setTopRowSelected(background->isTopRowSelected());
}

void VLAutocompleteFieldEditor::closeTokenPopover()
{
    popoverView->close();
    currentToken.reset();
}

void VLAutocompleteFieldEditor::insertSelectedCompletion()
{
    if (!widget || !currentToken)
        return;
    const QString completion = controller->currentlySelectedCompletion();
    if (completion.isEmpty())
        return;
    // The list may have been made for the token as it was a few keys ago ("@jo" of "@john"): the
    // completion replaces the token as the text holds it now, from its trigger to its end.
    std::optional<VLAutocompleteTextToken> current;
    // The match is by start and tag, while the length may differ. If text before the token has
    // shifted it, nothing matches, and the list closes without touching the text.
    for (const VLAutocompleteTextToken &candidate : tokenize()) {
        if (candidate.location == currentToken->location && candidate.tag == currentToken->tag) {
            current = candidate;
            break;
        }
    }
    if (!current) {
        closeTokenPopover();
        return;
    }
    const VLAutocompleteTextToken token = *current;
    if (textEdit) {
        QTextCursor cursor(textEdit->document());
        cursor.setPosition(int(token.location));
        // A cursor's format is that of the character before it, so the cursor steps past the first
        // character to read the format. It then goes back to select the whole token, which
        // insertText replaces.
        cursor.movePosition(QTextCursor::NextCharacter);
        // The attributes of the token's first character.
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(int(token.location));
        cursor.setPosition(int(token.end()), QTextCursor::KeepAnchor);
        cursor.insertText(completion + u' ', format);
        textEdit->setTextCursor(cursor);
    } else {
        // Inserting into a line edit replaces its selection, so selecting the token first swaps it
        // in one call.
        lineEdit->setSelection(int(token.location), int(token.length));
        lineEdit->insert(completion + u' ');
    }
    // The reports raised by the edit are queued, so this is in place before they run. The added
    // space is left out of the length: "@john" written at 4 is recorded as location 4, length 5.
    // The list is not closed here; that is left to the engine's next answer.
    currentToken = VLAutocompleteTextToken{token.location, completion.size(), token.tag};
}

// Returns true when the key has been used up and must not reach the widget. Return and Tab are
// used up even if there was nothing to insert.
bool VLAutocompleteFieldEditor::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (!isPopoverShown())
        return false;
    switch (key) {
    case Qt::Key_Down:
        controller->moveDown();
        return true;
    case Qt::Key_Up:
        controller->moveUp();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        insertSelectedCompletion();
        return true;
    case Qt::Key_Tab:
        // Shift with Tab is left to the widget, so moving the focus backwards still works.
        if (modifiers & Qt::ShiftModifier)
            return false;
        insertSelectedCompletion();
        return true;
    case Qt::Key_Escape: {
        const QPointer<VLAutocompleteFieldEditor> guarded = this;
        // The list stays shown until this key event has been fully handled, so other code that
        // asks during the event still finds it open.
        QTimer::singleShot(0, this, [guarded] {
            if (guarded)
                guarded->closeTokenPopover();
        });
        return true;
    }
    default:
        return false;
    }
}

bool VLAutocompleteFieldEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != widget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // While the list is shown its keys are the text's, never a window shortcut's.
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        // Accepting the override makes Qt deliver the key as an ordinary key press, which then
        // arrives in the case below. Without it a window shortcut on Escape or Return would take
        // the key first.
        if (isPopoverShown()
            && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up
                || key == Qt::Key_Down || key == Qt::Key_Tab)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (handleKey(keyEvent->key(), keyEvent->modifiers()))
            return true;
        break;
    }
    // These events are only observed: the list closes and the event goes on to the widget.
    case QEvent::FocusOut:
    case QEvent::Hide:
    case QEvent::ParentChange:
        closeTokenPopover();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
