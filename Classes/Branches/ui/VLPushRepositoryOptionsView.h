#pragma once

#include "Branches/VLPushRepositoryOptionsViewModel.h"
#include "Reactive/Reactive.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

// How long the publish sheet and its options take to expand or collapse an area.
constexpr int VLPushRepositoryOptionsAnimationDuration = 200;  // milliseconds

// Collapses (height 0, then hidden) or expands (shown, then its natural height) the area over the
// animation duration, easing in and out; `done` runs at the end. Main thread.
void vl_animatePushRepositoryOptionsArea(QWidget *area, bool expand, std::function<void()> done = {});

// The owner options of the publish sheet, stacked in three areas: the account area (a pop-up of the
// accounts and organizations that may own the repository, grouped under a header per server when
// several servers are signed in, and the private check box with a note while private is not
// possible), the team area (shown only while the chosen organization has teams) and the billing area
// (the plan line and the billing button, shown only for owners of the public service). The team and
// billing areas expand and collapse with an animation.
//
// The view writes the user's choices into the model (owner, team, private) and follows the rest.
// A refresh of the servers' accounts rebuilds the pop-up and keeps the chosen owner when it is still
// offered. Main thread only.
class VLPushRepositoryOptionsView : public QWidget {
    Q_OBJECT
public:
    explicit VLPushRepositoryOptionsView(QWidget *parent = nullptr);
    ~VLPushRepositoryOptionsView() override;

    // Set once, after the view is made.
    void setViewModel(const VLPushRepositoryOptionsViewModelPtr &viewModel);
    const VLPushRepositoryOptionsViewModelPtr &viewModel() const { return model; }

    // The owner of the account pop-up's selected entry (none while nothing is selected) becomes
    // the model's owner.
    void selectAccountMenuItem();
    void selectTeam();

    QCheckBox *keepPrivateButton() const { return privateBox; }
    QLabel *keepPrivateDescriptionLabel() const { return privateNote; }
    QPushButton *accountPopUpButton() const { return accountButton; }
    QMenu *accountMenu() const { return accounts; }
    QLabel *availableRepositoriesLabel() const { return planLabel; }
    QPushButton *viewBillingInfoButton() const { return billingButton; }
    QWidget *accountContainerView() const { return accountArea; }
    QWidget *teamContainerView() const { return teamArea; }
    QWidget *billingContainerView() const { return billingArea; }
    QComboBox *teamPopUpButton() const { return teamBox; }
    // The pop-up's selected entry: its index among the menu's actions, or -1.
    int selectedAccountIndex() const { return selectedAccount; }
    // Selects the pop-up's entry at the index (an owner, never a header), or nothing for -1.
    void selectAccountItemAtIndex(int index);

private:
    void build();
    void bindModel();
    void rebuildAccountMenu(const QList<APIServer> &servers, const VLEntitiesByServer &entities);
    void rebuildTeamMenu(const QList<APITeamPtr> &teams);
    bool offersEntities() const;

    VLPushRepositoryOptionsViewModelPtr model;
    QCheckBox *privateBox = nullptr;
    QLabel *privateNote = nullptr;
    QPushButton *accountButton = nullptr;
    QMenu *accounts = nullptr;
    QLabel *planLabel = nullptr;
    QPushButton *billingButton = nullptr;
    QWidget *accountArea = nullptr;
    QWidget *teamArea = nullptr;
    QWidget *billingArea = nullptr;
    QComboBox *teamBox = nullptr;
    // The owner of each menu entry, in menu order; null for a server's header.
    QList<VLEntityConstPtr> entries;
    int selectedAccount = -1;
    rx::SerialDisposable entitySelection;
    rx::CompoundDisposable lifetime;
};
