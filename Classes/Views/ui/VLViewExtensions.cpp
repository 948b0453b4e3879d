/*
 * Carries small widget operations as free functions that keep no state of their own. Both
 * scrolling overloads share one calculation of the new top, the one for a view first translating
 * its rectangle into the scroll area's content. The sheet signal does nothing until it is
 * subscribed to, and then ties the panel's result and its cancellation to that subscription. The
 * remaining helpers read or set a property directly on the widget or action they are given.
 */
#include "VLViewExtensions.h"

#include "Bindings.h"
#include "Localized.h"
#include "SavedState/VLUserDefaults.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QBoxLayout>
#include <QLayout>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTreeView>

namespace {

// The single character U+2026; three typed dots do not count as an ellipsis in the functions
// below.
const QChar ellipsis(0x2026);

// Where the rectangle would have to scroll to: the new top of the visible area, or none.
std::optional<int> justVisibleTop(int y, int height, int visibleTop, int visibleHeight)
{
    // With 50 units visible from 100, a rectangle at 80 gives a new top of 80, while one at 140
    // with height 30 ends at 170, past 150, and gives 120. One that ends exactly at 150 needs no
    // scrolling.
    if (y < visibleTop)
        return y;
    if (y + height > visibleTop + visibleHeight)
        return y + height - visibleHeight;
    return std::nullopt;
}

}  // namespace

bool vl_scrollRectToJustVisible(QAbstractScrollArea *scrollArea, const QRect &contentRect)
{
    VL_ASSERT(scrollArea != nullptr);
    QScrollBar *vertical = scrollArea->verticalScrollBar();
    const auto top =
        justVisibleTop(contentRect.y(), contentRect.height(), vertical->value(), scrollArea->viewport()->height());
    if (!top)
        return false;
    // The scroll bar limits the value to its own range. The horizontal reset happens only along
    // with a vertical scroll, so a rectangle already in view leaves the sideways position alone.
    vertical->setValue(*top);
    scrollArea->horizontalScrollBar()->setValue(0);
    return true;
}

bool vl_scrollRectToJustVisible(QWidget *view, const QRect &rect)
{
    VL_ASSERT(view != nullptr);
    auto *scrollArea = vl_enclosingViewOfClass<QScrollArea>(view);
    // An ancestor scroll area is not enough: the view may sit outside the scrolled content, and
    // mapTo requires the target to be the view itself or one of its ancestors.
    if (scrollArea && scrollArea->widget()
        && (scrollArea->widget() == view || scrollArea->widget()->isAncestorOf(view))) {
        // A view 300 below the content's top turns a rectangle at y 40 into one at y 340.
        const QPoint origin = view->mapTo(scrollArea->widget(), QPoint(0, 0));
        return vl_scrollRectToJustVisible(static_cast<QAbstractScrollArea *>(scrollArea), rect.translated(origin));
    }
    // Not inside a scroll area: what the view shows of itself is all there is to compare with.
    const QRect visible = view->visibleRegion().boundingRect();
    // A hidden view has an empty visible region, so a rectangle with a positive height then
    // answers true.
    return justVisibleTop(rect.y(), rect.height(), visible.y(), visible.height()).has_value();
}

rx::Signal<QString> vl_attributedStringSignal(QLineEdit *control)
{
    return rx::widgetValues(control, &QLineEdit::textChanged, &QLineEdit::text)
        .setName(QStringLiteral("%1 -vl_attributedStringSignal").arg(control->objectName()));
}

rx::Disposable vl_bindAttributedString(QLineEdit *control, const rx::Property<QString> &property)
{
    return rx::bindTwoWay(property, control, &QLineEdit::setText, &QLineEdit::textChanged, &QLineEdit::text);
}

QFileDialog *vl_clonePanel(QWidget *parent)
{
    auto *panel = new QFileDialog(parent);
    // Our own dialog, so that the prompt and the label read as the clone panel's.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    // Save mode with AnyFile accepts a name that does not exist yet, which a clone destination
    // normally is.
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setOption(QFileDialog::ReadOnly, false);
    panel->setLabelText(QFileDialog::Accept, vl::localized("Clone"));
    panel->setLabelText(QFileDialog::FileName, vl::localized("Clone As: "));
    QString start = VLUserDefaults::sharedDefaults()->defaultLocalPath();
    // Only the tilde is cut off, so "~/src" becomes the home path followed by "/src"; a form such
    // as "~name" is not expanded.
    if (start == QStringLiteral("~") || start.startsWith(QStringLiteral("~/")))
        start = QDir::homePath() + start.mid(1);
    panel->setDirectory(QFileInfo(start).isDir() ? start : QDir::homePath());
    return panel;
}

Qt::WindowFlags vl_sheetWindowFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

void vl_makeSheetOfWindow(QDialog *dialog, QWidget *window)
{
    VL_ASSERT(dialog != nullptr && window != nullptr);
    // setParent replaces the window flags and hides the dialog, so the caller has to show it
    // afterwards. Qt applies a changed modality only to a window that is not visible, which holds
    // at the next step.
    dialog->setParent(window, vl_sheetWindowFlags());
    dialog->setWindowModality(Qt::WindowModal);
    QLayout *layout = dialog->layout();
    if (!layout)
        return;
    // A fixed-size layout takes its content's size hint alone and would drop the dialog's minimum
    // width; a strut keeps it, and with it room in the fields.
    const int minimumWidth = dialog->minimumWidth();
    // The strut lies inside the margins, so they are subtracted: in a vertical box, a minimum
    // width of 480 with margins of 20 on both sides gives a strut of 440.
    if (auto *box = qobject_cast<QBoxLayout *>(layout); box && minimumWidth > 0) {
        const QMargins margins = box->contentsMargins();
        box->addStrut(minimumWidth - margins.left() - margins.right());
    }
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

rx::Signal<QFileDialog *> vl_beginSheetModalForWindow(QFileDialog *panel, QWidget *window)
{
    VL_ASSERT(window != nullptr);
    // Panel and window may be destroyed between this call and a subscription; the signal owns
    // neither, and completes at once if one is missing.
    QPointer<QFileDialog> guard(panel);
    QPointer<QWidget> host(window);
    return rx::Signal<QFileDialog *>::create([guard, host](const rx::SubscriberPtr<QFileDialog *> &subscriber) {
        if (!guard || !host) {
            subscriber->sendCompleted();
            return rx::Disposable();
        }
        QFileDialog *dialog = guard.data();
        // The Dialog flag keeps the panel a window of its own; without a window flag, a parented
        // widget would be embedded in the host.
        dialog->setParent(host.data(), dialog->windowFlags() | Qt::Dialog);
        dialog->setWindowModality(Qt::WindowModal);
        auto finished = QObject::connect(dialog, &QDialog::finished, dialog, [guard, subscriber](int result) {
            // A receiver may delete the panel while handling the value; completing afterwards
            // touches only the subscriber.
            if (result == QDialog::Accepted && guard)
                subscriber->sendNext(guard.data());
            subscriber->sendCompleted();
        });
        dialog->open();
        return rx::Disposable::create([guard, finished] {
            // Disconnecting first keeps the rejection below from reaching the subscriber as a
            // result. A panel that has finished is no longer visible, so it is not rejected again.
            QObject::disconnect(finished);
            if (guard && guard->isVisible())
                guard->reject();
        });
    });
}

int vl_rowForItem(const QTreeView *outlineView, const QVariant &item, int role)
{
    if (!outlineView || !outlineView->model() || !item.isValid())
        return -1;
    int row = 0;
    // indexBelow steps through expanded rows only, so an item in a collapsed branch is not found.
    // With A expanded over two children and B after it, B is row 3. An empty model gives an
    // invalid first index and ends in -1.
    for (QModelIndex index = outlineView->model()->index(0, 0); index.isValid();
         index = outlineView->indexBelow(index), ++row) {
        if (index.data(role) == item)
            return row;
    }
    return -1;
}

bool vl_showsEllipsis(const QAction *item)
{
    return item->text().endsWith(ellipsis);
}

void vl_setShowsEllipsis(QAction *item, bool showsEllipsis)
{
    QString title = item->text();
    // "…Open……" is reduced to "Open" and, when shown, becomes "Open…". A title made only of
    // ellipses is emptied by this first loop.
    while (title.startsWith(ellipsis))
        title.remove(0, 1);
    while (title.endsWith(ellipsis))
        title.chop(1);
    if (showsEllipsis)
        title.append(ellipsis);
    item->setText(title);
}

QColor vl_buttonTextColor(const QAbstractButton *button)
{
    return button->palette().color(QPalette::ButtonText);
}

void vl_setButtonTextColor(QAbstractButton *button, const std::optional<QColor> &color)
{
    // Starting from a copy keeps the other palette roles. setColor without a group covers the
    // active, inactive and disabled states, so a disabled button shows this colour too.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, color.value_or(QColor(Qt::black)));
    button->setPalette(palette);
}

int vl_state(const QCheckBox *box)
{
    switch (box->checkState()) {
    case Qt::PartiallyChecked:
        return -1;
    case Qt::Checked:
        return 1;
    case Qt::Unchecked:
        break;
    }
    return 0;
}

void vl_setState(QCheckBox *box, int state)
{
    // Switching the third state off again keeps user clicks from cycling back to mixed. A state
    // other than -1 and 0, such as 2, counts as checked.
    box->setTristate(state == -1);
    box->setCheckState(state == -1 ? Qt::PartiallyChecked : state == 0 ? Qt::Unchecked : Qt::Checked);
}

void vl_closeWindowFromKeyboard(QWidget *window)
{
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        // The window owns the shortcuts, and they fire wherever in it the focus is. Call this once
        // per window: Qt treats two enabled shortcuts with the same keys as ambiguous and does not
        // emit activated.
        auto *shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}
