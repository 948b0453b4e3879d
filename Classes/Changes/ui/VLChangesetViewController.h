#pragma once

#include "Views/VLListItemViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>

class QScrollArea;
class QSplitter;
class VLListView;

// The changeset split view of an open repository: a source pane that hosts another controller (the
// changes pane, or the history list) and a detail list of the items the source selects (a file's
// diff header and diff rows, drawn by the diff cells, or a conflicted file's item), with a
// placeholder while nothing is selected. Lines of a diff of the working directory can be picked in
// its gutter: the diff's changed-file model keeps the picks. Main thread only.
class VLChangesetViewController : public VLViewController {
    Q_OBJECT
public:
    // Each value of the signal replaces the listed items.
    explicit VLChangesetViewController(rx::Signal<QList<VLListItemPtr>> selectedItemsSignal, QObject *parent = nullptr);
    ~VLChangesetViewController() override;

    VLViewController *sourceViewController() const { return source.get(); }
    // Swaps the hosted controller (disappear calls for the old one, appear calls for the new one)
    // and hands the window's focus to the new one.
    void setSourceViewController(std::shared_ptr<VLViewController> controller);

    QSplitter *splitView();
    VLListView *detailView();
    QScrollArea *detailScrollView() const { return scrollArea; }
    QWidget *placeholderView() const { return placeholder; }
    QWidget *sourceView() const { return sourcePane; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Rounds a proposed divider position to a whole point (halves away from zero).
    static int constrainSplitPosition(double proposed);

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    const rx::Signal<QList<VLListItemPtr>> selectedItems;
    std::shared_ptr<VLViewController> source;
    QSplitter *splitter = nullptr;
    QWidget *sourcePane = nullptr;
    VLListView *list = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *placeholder = nullptr;
};
