/*
 * Turns a Tab or Shift-Tab key event into a direction, walks Qt's focus chain that way and focuses
 * the first widget that accepts Tab.
 */
#include "VLParticipateInKeyViewLoop.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

QWidget *nextKeyView(QWidget *view, bool forward)
{
    // The chain is a ring, so arriving back at the view means that no other widget qualifies.
    for (QWidget *candidate = forward ? view->nextInFocusChain() : view->previousInFocusChain();
         candidate && candidate != view;
         candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain()) {
        if ((candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled()
            && candidate->isVisibleTo(view->window()) && candidate->window() == view->window())
            return candidate;
    }
    return nullptr;
}

}  // namespace

bool VLParticipateInKeyViewLoop(QWidget *view, const QKeyEvent *event)
{
    if (!view || !event)
        return false;
    // Shift-Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier.
    const bool backtab =
        event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    const bool tab = !backtab && event->key() == Qt::Key_Tab;
    if (!tab && !backtab)
        return false;
    if (QWidget *next = nextKeyView(view, tab))
        next->setFocus(backtab ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    // The key counts as handled even when there was nowhere to move the focus.
    return true;
}
