#pragma once

#include "Updates/VLUpdate.h"
#include "Views/VLViewController.h"

#include <QList>
#include <QUrl>

#include <functional>

class QScrollArea;
class VLListView;

// The release notes of one or more releases, newest first: each release is a 30-high header row
// (VLUpdateSectionHeaderView) followed by one 40-high row per note line
// (VLUpdateDescriptionItemCellView). Nothing can be selected. The releases are given at creation
// and never change. Main thread only.
class VLUpdateListViewController : public VLViewController {
    Q_OBJECT
public:
    explicit VLUpdateListViewController(QList<VLUpdatePtr> updates, QObject *parent = nullptr);
    ~VLUpdateListViewController() override;

    const QList<VLUpdatePtr> &updates() const { return releases; }
    VLListView *outlineView();

    // How a header's link is opened (the desktop's browser by default); web pages only reach it.
    void setLinkOpener(std::function<void(const QUrl &)> opener) { openLink = std::move(opener); }
    // Where the headers' second of resting waits (the main thread; tests use virtual time).
    void setHoverScheduler(const rx::SchedulerPtr &scheduler) { hoverScheduler = scheduler; }

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    const QList<VLUpdatePtr> releases;
    VLListView *list = nullptr;
    std::function<void(const QUrl &)> openLink;
    rx::SchedulerPtr hoverScheduler = rx::Scheduler::mainThread();
};
