#pragma once

#include "AppShell/VLFindRepositoriesViewModel.h"
#include "ListView/TQListViewDelegate.h"
#include "ListView/TQObjectListView.h"
#include "ListView/TQObjectListViewItem.h"
#include "Views/VLLabel.h"
#include "Views/VLStyledView.h"
#include "Views/VLViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

class VLDiscoveredRepoViewItem;

// Told when a found repository's check box turns on or off.
class VLDiscoveredRepoViewItemDelegate {
public:
    virtual ~VLDiscoveredRepoViewItemDelegate() = default;
    virtual void discoveredRepoItemStartTrackingRepo(VLDiscoveredRepoViewItem *item,
                                                     const VLRepositoryPtr &repository) = 0;
    virtual void discoveredRepoItemStopTrackingRepo(VLDiscoveredRepoViewItem *item,
                                                    const VLRepositoryPtr &repository) = 0;
};

// One found repository: its name, its folder (the home folder written "~") and the check box that
// tracks it. The path is cut to end 10 pixels before the row's right edge.
class VLDiscoveredRepoViewItem : public TQObjectListViewItem {
    Q_OBJECT
public:
    explicit VLDiscoveredRepoViewItem(VLDiscoveredRepoViewModelPtr row, QWidget *parent = nullptr);

    const VLDiscoveredRepoViewModelPtr &row() const { return rowModel; }
    const VLRepositoryPtr &repository() const { return rowModel->repository(); }
    void setDelegate(VLDiscoveredRepoViewItemDelegate *delegate) { itemDelegate = delegate; }

    QCheckBox *includedCheckBox() const { return checkBox; }
    QLabel *nameLabel() const { return name; }
    VLLabel *fullPathLabel() const { return path; }

    // Tells the delegate what the check box now says: on starts tracking, anything else stops it.
    void toggleCheckbox();
    // Sizes the labels to their texts, the path no wider than the row allows.
    void update();

    static constexpr int rowHeight = 52;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    const VLDiscoveredRepoViewModelPtr rowModel;
    VLDiscoveredRepoViewItemDelegate *itemDelegate = nullptr;
    QPointer<VLStyledView> background;
    QPointer<QLabel> name;
    QPointer<VLLabel> path;
    QPointer<QCheckBox> checkBox;
};

// The repositories found below a folder, one row each (every row a section of its own), in a
// white list; while there is none, the white box says whether the scan still looks or found nothing
// new. A click on a row flips its check box. Leaving the view stops the scan; tracking
// errors go to the window's error presentation.
class VLFindRepositoriesViewController : public VLViewController,
                                         public TQListViewDelegate,
                                         public VLDiscoveredRepoViewItemDelegate {
    Q_OBJECT
public:
    static VLFindRepositoriesViewController *viewController();
    explicit VLFindRepositoriesViewController(VLFindRepositoriesViewModelPtr viewModel, QObject *parent = nullptr);
    ~VLFindRepositoriesViewController() override;

    VLFindRepositoriesViewModelPtr findViewModel() const { return viewModelAs<VLFindRepositoriesViewModel>(); }
    void scanURLForRepositories(const QUrl &folderURL);
    TQObjectListView *listView() const { return list; }
    // What the list area says while it has no row (shown instead of the empty list).
    QLabel *emptyListLabel() const { return emptyLabel; }
    bool isShowingEmptyListText() const { return listStack && listStack->currentWidget() == emptyView; }
    QList<VLDiscoveredRepoViewItem *> items() const;

    virtual QString title() const;

    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLoad() override;

    void listViewMouseUpOnView(TQListView *listView, TQListViewItem *view, QMouseEvent *event) override;
    void discoveredRepoItemStartTrackingRepo(VLDiscoveredRepoViewItem *item,
                                             const VLRepositoryPtr &repository) override;
    void discoveredRepoItemStopTrackingRepo(VLDiscoveredRepoViewItem *item, const VLRepositoryPtr &repository) override;

protected:
    QWidget *makeView() override;

private:
    void showRows(const QList<VLDiscoveredRepoViewModelPtr> &rows);

    QPointer<TQObjectListView> list;
    QPointer<QScrollArea> scrollArea;
    QPointer<QStackedWidget> listStack;
    QPointer<QFrame> emptyView;
    QPointer<QLabel> emptyLabel;
    QPointer<QLabel> heading;
    int shownRows = 0;
    rx::CompoundDisposable lifetime;
};

// The welcome flow's step: the same list under its own title.
class VLFindYourReposViewController : public VLFindRepositoriesViewController {
    Q_OBJECT
public:
    static VLFindYourReposViewController *viewController();
    using VLFindRepositoriesViewController::VLFindRepositoriesViewController;
    QString title() const override;
};
