#pragma once

#include "Reactive/Reactive.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QAbstractScrollArea;
class QAction;
class QCheckBox;
class QDialog;
class QFileDialog;
class QLineEdit;
class QTreeView;

// Operations on widgets that the screens share: walking up the widget tree, scrolling just enough,
// a text field's text as a signal and a two-way binding, the clone destination panel and panels as
// window-modal sheets, outline rows, menu-item ellipses, button text colours and the three-state
// check box. Main thread only.

// The nearest ancestor of the view (never the view itself) that is a T.
template <class T>
T *vl_enclosingViewOfClass(const QWidget *view)
{
    for (QWidget *ancestor = view ? view->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *match = qobject_cast<T *>(ancestor))
            return match;
    }
    return nullptr;
}

// Scrolls the scroll area vertically by the least amount that shows the rectangle's vertical
// extent, given in the coordinates of the scrolled content (y = 0 at the content's top), and moves
// it to the left edge. Answers whether it scrolled.
bool vl_scrollRectToJustVisible(QAbstractScrollArea *scrollArea, const QRect &contentRect);
// The same for a rectangle of a view inside a scroll area's content; without an enclosing scroll
// area nothing scrolls, and the answer still says whether it had to.
bool vl_scrollRectToJustVisible(QWidget *view, const QRect &rect);

// The field's text now and after every change; completes when the field is destroyed.
rx::Signal<QString> vl_attributedStringSignal(QLineEdit *control);
// Binds the field's text and the property both ways (the field takes the property's value first).
rx::Disposable vl_bindAttributedString(QLineEdit *control, const rx::Property<QString> &property);

// A new panel for choosing where a repository is cloned: a save dialog that can create folders,
// with the prompt "Clone" and the name label "Clone As: ", starting in the preferences' default
// local path (a leading "~" expanded), or the home folder when that is not an existing folder.
QFileDialog *vl_clonePanel(QWidget *parent = nullptr);
// Opens the panel as a window-modal sheet on the window at each subscription. Confirming sends the
// panel and completes; any other ending completes without a value. Disposing the subscription
// cancels a panel that is still open.
rx::Signal<QFileDialog *> vl_beginSheetModalForWindow(QFileDialog *panel, QWidget *window);

// The window flags of a sheet: a dialog of its window with a title and a close button, and no
// minimise or maximise buttons (a sheet belongs to its window and has the size of its content).
Qt::WindowFlags vl_sheetWindowFlags();

// Escape and the desktop's Close key (Ctrl+W) close the window (an About or preferences window,
// which has no menu of its own); a sheet or popup open in it takes them first.
void vl_closeWindowFromKeyboard(QWidget *window);
// Makes the dialog a sheet of the window: its flags, modal on that window only, and as large as
// its content and no larger (window managers that draw a maximise button anyway cannot use it),
// but at least as wide as the dialog's minimum width.
void vl_makeSheetOfWindow(QDialog *dialog, QWidget *window);

// The first visible row (counted down the expanded tree from 0) whose item under the role equals
// the given one; -1 when there is none or the item is invalid.
int vl_rowForItem(const QTreeView *outlineView, const QVariant &item, int role = Qt::UserRole);

// Whether the item's title ends with "…"; setting removes every "…" at both ends of the title and,
// when shown, appends exactly one.
bool vl_showsEllipsis(const QAction *item);
void vl_setShowsEllipsis(QAction *item, bool showsEllipsis);

// The colour of a button's title; setting none makes it black.
QColor vl_buttonTextColor(const QAbstractButton *button);
void vl_setButtonTextColor(QAbstractButton *button, const std::optional<QColor> &color);

// A check box's state as -1 (mixed), 0 (off) or 1 (on). Setting allows the mixed state exactly
// when the new state is -1, so a box can show "mixed" and leave it again.
int vl_state(const QCheckBox *box);
void vl_setState(QCheckBox *box, int state);
