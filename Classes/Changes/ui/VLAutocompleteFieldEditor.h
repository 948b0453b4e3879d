#pragma once

#include "Changes/VLAutocompleteViewModel.h"
#include "Reactive/Disposable.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QTextEdit;
class QWidget;
class VLPopover;
class VLAutocompletePopoverBackgroundView;
class VLAutocompletePopoverViewController;

// The completion of one text widget (a multi-line QTextEdit or a one-line QLineEdit): follows its
// text and caret into the completion engine and shows the engine's answers in a popover list under
// the token; the widget's keys drive the list while it is shown.
//
// - Every change of the text or the selection while the widget has the keyboard focus is reported
//   once per pass of the event loop; without the focus, no token is active.
// - While the list is shown: Down and Up move the selection, Return and Tab replace the token by
//   the selected completion and a space (nothing else happens with the key: no line break, no focus
//   move, no end of editing), Escape closes the list on the next pass of the event loop. Every other
//   key, and every key while the list is closed, goes its usual way.
// - The list closes when the widget loses the focus, is hidden or moves to another window.
// - The popover never takes the keyboard focus from the text.
// Main thread only.
class VLAutocompleteFieldEditor : public QObject {
    Q_OBJECT
public:
    // The editor belongs to the widget (its parent).
    explicit VLAutocompleteFieldEditor(QWidget *textWidget,
                                       rx::SchedulerPtr deliveryScheduler = rx::Scheduler::mainThread());
    ~VLAutocompleteFieldEditor() override;

    QWidget *textWidget() const { return widget; }
    bool addAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource);
    bool hasAutocompleteDataSource(const VLAutocompleteDataSourcePtr &dataSource) const;
    const std::shared_ptr<VLAutocompleteViewModel> &viewModel() const { return engine; }

    VLPopover *popover() const { return popoverView; }
    VLAutocompletePopoverViewController *popoverViewController() const { return controller; }
    VLAutocompletePopoverBackgroundView &backgroundView() const { return *background; }
    bool isPopoverShown() const;
    // The token the list was last shown for; none while it is closed.
    const std::optional<VLAutocompleteTextToken> &currentPopoverToken() const { return currentToken; }

    // The tokens of the widget's text, and the one its selection activates.
    std::vector<VLAutocompleteTextToken> tokenize() const;
    std::optional<VLAutocompleteTextToken> tokenForSelection(const std::vector<VLAutocompleteTextToken> &tokens) const;
    // Shows the list under the token's first character (or moves it there).
    void showPopoverForToken(const VLAutocompleteTextToken &token);
    void closeTokenPopover();
    // Replaces the current token by the selected completion and a space.
    void insertSelectedCompletion();

    // The widget's text and selection (start, length).
    QString text() const;
    std::pair<qsizetype, qsizetype> selection() const;
    // The character's rectangle in the widget's coordinates.
    QRect rectForCharacter(qsizetype position) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleReport();
    void report();
    void receive(const VLAutocompleteViewModel::Completions &completions);
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    QPointer<QWidget> widget;
    QTextEdit *textEdit = nullptr;
    QLineEdit *lineEdit = nullptr;
    const std::shared_ptr<VLAutocompleteViewModel> engine;
    VLPopover *popoverView;
    VLAutocompletePopoverViewController *controller;
    std::unique_ptr<VLAutocompletePopoverBackgroundView> background;
    std::optional<VLAutocompleteTextToken> currentToken;
    bool reportPending = false;
    rx::ScopedDisposable answers;
};
