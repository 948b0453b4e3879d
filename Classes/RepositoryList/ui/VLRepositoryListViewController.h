#pragma once

#include "RepositoryList/VLRepositoryListViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include "Views/VLSearchField.h"
#include <QListView>
#include <QMenu>

class VLRepositoryListOutlineModel;

// The sidebar of a main window: a search field above the list of tracked repositories in their
// groups. Clicks and the keyboard in the search field (Up, Down, Return, Escape) move a highlight
// and choose entries; the filter narrows the list as the user types; each entry's context menu
// removes it from the list (nothing on disk) or opens it on the web, in a terminal, in the file
// manager or in the editor. The window makes it with its list model and puts its view in the left
// pane.
class VLRepositoryListViewController : public VLViewController {
    Q_OBJECT

public:
    explicit VLRepositoryListViewController(const VLRepositoryListViewModelPtr &viewModel, QObject *parent = nullptr);
    ~VLRepositoryListViewController() override;

    const VLRepositoryListViewModelPtr &listViewModel() const { return model; }
    // Sends each time the keyboard highlight is confirmed or dismissed.
    rx::Signal<rx::Unit> repositorySelectedByKeyboardSignal() const { return keyboardSubject.signal(); }
    // Where the open actions' errors go (the window's error sheet).
    void setErrorPresenter(std::function<void(const Error &)> presenter) { presentError = std::move(presenter); }
    // Opens a web page (the hosted repository's); the desktop's browser by default.
    void setWebPageOpener(std::function<bool(const QUrl &)> opener) { openWebPage = std::move(opener); }
    // Sets the tutorial repository up afresh; a click on its entry while another is selected asks
    // for it instead of selecting the entry, and the fresh copy is then selected. Without one the
    // entry is selected like any other.
    void setTutorialRepositoryResetter(std::function<void()> resetter) { resetTutorial = std::move(resetter); }

    VLSearchField *searchField() const { return search; }
    QListView *outlineView() const { return outline; }
    VLRepositoryListOutlineModel *outlineModel() const { return rowsModel; }
    int highlightedRow() const;

    void focusFilterRepositoriesField();
    // The first selectable row after the row; -1 when none.
    int nextRowFromRow(int row) const;
    // The nearest selectable row before the row; -1 when none.
    int previousRowFromRow(int row) const;
    // The context menu of the row; null for a group header or no row.
    QMenu *contextMenuForRow(int row);

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setHighlightedRow(int row);
    void selectRowOfSelectedItem();
    // Whether the key was handled.
    bool handleSearchKey(int key);

    const VLRepositoryListViewModelPtr model;
    rx::Subject<rx::Unit> keyboardSubject;
    std::function<void(const Error &)> presentError;
    std::function<bool(const QUrl &)> openWebPage;
    std::function<void()> resetTutorial;
    QPointer<VLSearchField> search;
    QPointer<QListView> outline;
    VLRepositoryListOutlineModel *rowsModel = nullptr;
    bool updatingSelection = false;
};
