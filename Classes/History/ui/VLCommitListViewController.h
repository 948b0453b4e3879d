#pragma once

#include "History/VLCommitListViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>

class QAction;
class QStackedLayout;
class VLCommitCellView;
class VLCommitListItemModel;
class VLCommitOutlineView;
class VLPlaceholderView;

// Shows the history list: an outline of commit rows whose children are the files each commit
// changed (painted by VLCommitCellView over VLCommitListItemModel; no widget per row), or the
// placeholder while there are no commits. It tells the list model which commit rows are in view
// (at most once per pass of the event loop for a burst of scrolling or changes), mirrors the
// model's selection, hands the user's own selections back as the user's, inserts rows when the
// history grows at either end (so the scroll position, the selection and the expanded rows stay)
// and reloads otherwise, selecting the first row after a reload. Copy (Ctrl+C) copies the
// selection's text and Copy SHA (Ctrl+Shift+C) the selected commit's SHA; both are disabled while
// nothing is selected. Main thread only.
class VLCommitListViewController : public VLViewController {
    Q_OBJECT
public:
    explicit VLCommitListViewController(const VLCommitListViewModelPtr &viewModel, QObject *parent = nullptr);
    ~VLCommitListViewController() override;

    VLCommitListViewModelPtr commitListViewModel() const { return viewModelAs<VLCommitListViewModel>(); }

    VLCommitOutlineView *outlineView();
    VLCommitListItemModel *itemModel() const { return items; }
    VLCommitCellView *cellView() const { return cells; }
    VLPlaceholderView *placeholderView() const { return placeholder; }
    // Whether the outline shows (else the placeholder).
    bool showsOutline() const;

    // Puts the keyboard focus into the outline.
    bool becomeFirstResponder();

    // The commit rows in view now: the first and the number of them (location 0, length 0 without
    // rows).
    VLRange visibleCommitRange() const;

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindTree();
    void bindSelection();
    void bindVisibleRange();
    void bindCopy();
    void scheduleVisibleRangeUpdate();
    void updateVisibleRange();
    void selectNodeInOutline(const VLTreeNodePtr &node);
    void outlineSelectionChanged();
    void watchVisibleRows(VLRange range);
    // The user went to the end of the list: the rest of the history is asked for at once, and the
    // rows that arrive keep the end in view (with the End key, the last row selected) until the
    // user moves elsewhere.
    enum class EndFollowing { None, Scroll, Select };
    void goToEnd(EndFollowing following);
    void followEnd();

    VLCommitOutlineView *outline = nullptr;
    VLPlaceholderView *placeholder = nullptr;
    QStackedLayout *stack = nullptr;
    VLCommitListItemModel *items = nullptr;
    VLCommitCellView *cells = nullptr;
    QAction *copyAction = nullptr;
    QAction *copySHAAction = nullptr;
    // Set while the controller itself changes the outline's selection (not the user).
    bool selectingProgrammatically = false;
    bool visibleRangeUpdatePending = false;
    EndFollowing endFollowing = EndFollowing::None;
    // A focus request made while the list was hidden, and where the keys were then.
    bool focusWhenShown = false;
    QPointer<QWidget> focusAtRequest;
    rx::SerialDisposable visibleRowWatch;
    rx::CompoundDisposable lifetime;
};
