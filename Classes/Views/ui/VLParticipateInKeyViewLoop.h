#pragma once

class QKeyEvent;
class QWidget;

// For text views that take Tab as text: moves the focus to the next focusable widget for Tab and
// to the previous one for Shift-Tab, and answers true; any other key answers false and moves
// nothing, so the text view handles it. Call it from the text view's key handling.
bool VLParticipateInKeyViewLoop(QWidget *view, const QKeyEvent *event);
