#pragma once

#include "RepositoryList/VLCloneRepositoryViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

class VLCloneOutlineModel;
class VLCloneShowHideButton;

// The clone tab: a filter field that keeps the keyboard (Up and Down move the selection), the
// account sections with their repositories, and the clone button, which asks for a destination
// (a save panel on the main window) and then clones there. With nothing to list, a message offers
// to sign in or to create a repository instead.
//
// Each section header has a show/hide button that collapses and expands its section. New sections
// appear expanded, every edit of the filter expands them all, and a background refresh keeps each
// section as the user left it.
class VLCloneRepositoryViewController : public VLViewController {
    Q_OBJECT

public:
    // hasAccounts: whether an account is signed in, now and after each change.
    VLCloneRepositoryViewController(const VLCloneRepositoryViewModelPtr &viewModel, QWidget *savePanelWindow,
                                    const rx::Signal<bool> &hasAccounts, QObject *parent = nullptr);
    ~VLCloneRepositoryViewController() override;

    QLineEdit *filterField() const { return filter; }
    QTreeView *outlineView() const { return outline; }
    QPushButton *cloneButton() const { return clone; }
    QLabel *noRepositoriesView() const { return emptyMessage; }
    VLCloneOutlineModel *outlineModel() const { return rows; }
    // Sends each destination panel as it is shown; completes after the first confirmed one.
    rx::Signal<QWidget *> chooseDirectoryActive() const { return panels.signal(); }
    // Asked for when the message's "create one" link is clicked.
    void setCreateRepositoryHandler(std::function<void()> handler) { createRepository = std::move(handler); }
    void setLogInHandler(std::function<void()> handler) { logIn = std::move(handler); }
    // Confirms the destination panel with the folder (the folder chosen plus the typed name).
    void cloneToURL(const QUrl &destination);

    // The show/hide button of a section header: collapses its section when expanded, else expands
    // it, then scrolls the header into view.
    void toggleHeader(VLCloneShowHideButton *sender);

    void viewDidAppear(bool animated) override;

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void promptForDirectory();
    void moveSelection(int step);
    void updateSelectedItemUsingSelectedRow();
    void makeHeaderCellView(const QModelIndex &section);
    void expandAllSections();
    void sectionDidExpandOrCollapse(const QModelIndex &section, bool expanded);

    const VLCloneRepositoryViewModelPtr model;
    QPointer<QWidget> savePanelWindow;
    const rx::Signal<bool> accountsSignal;
    rx::Subject<QWidget *> panels;
    bool panelsEnded = false;
    std::function<void()> createRepository;
    std::function<void()> logIn;
    QPointer<QLineEdit> filter;
    QPointer<QTreeView> outline;
    QPointer<QPushButton> clone;
    QPointer<QLabel> emptyMessage;
    VLCloneOutlineModel *rows = nullptr;
    bool updatingSelection = false;
};
