#pragma once

#include "APIEntity.h"
#include "APIServer.h"
#include "APITeam.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>

class VLPersistentStateManager;
class VLRepository;

using VLEntityConstPtr = std::shared_ptr<const APIEntity>;
// For each server, the owners a new hosted repository may have there: the signed-in user first, then
// the organizations in which the user may create repositories, by login.
using VLEntitiesByServer = QMap<APIServer, QList<VLEntityConstPtr>>;

class VLPushRepositoryOptionsViewModel;
using VLPushRepositoryOptionsViewModelPtr = std::shared_ptr<VLPushRepositoryOptionsViewModel>;

// Where a published repository goes: the owner (a signed-in user or one of the user's
// organizations, on any signed-in server), a team of that organization, and whether the repository
// is private; plus what the options view shows about the owner's plan (whether private is possible,
// the plan line and the billing button).
//
// Everything follows the state store's users and organizations and the chosen owner through
// bindings made by create(); nothing touches git or the network. The publish reads isPrivate(),
// selectedEntity() and selectedTeam() when it runs.
//
// Main thread only: the store's collections are handed over to the main thread before they arrive.
class VLPushRepositoryOptionsViewModel : public rx::ViewModel {
    struct Private {};

public:
    static VLPushRepositoryOptionsViewModelPtr create(const std::shared_ptr<VLRepository> &repository,
                                                      const std::shared_ptr<VLPersistentStateManager> &stateManager);
    VLPushRepositoryOptionsViewModel(Private, const std::shared_ptr<VLRepository> &repository,
                                     const std::shared_ptr<VLPersistentStateManager> &stateManager);
    ~VLPushRepositoryOptionsViewModel() override;

    const std::shared_ptr<VLRepository> &repository() const { return publishedRepository; }
    // A private repository can be made for the selected owner (its plan has room for one more).
    const rx::ReadOnlyProperty<bool> &privateEnabled() const { return privateEnabledProperty; }
    // The repository is to be private; starts true, then follows privateEnabled as owners change.
    const rx::Property<bool> &isPrivate() const { return privateProperty; }
    // The servers that have a signed-in user: the public service first, then by host.
    const rx::ReadOnlyProperty<QList<APIServer>> &sortedServers() const { return sortedServersProperty; }
    const rx::ReadOnlyProperty<VLEntitiesByServer> &entitiesByServer() const { return entitiesProperty; }
    // The owner of the repository to create; null until the view chooses one.
    const rx::Property<VLEntityConstPtr> &selectedEntity() const { return selectedEntityProperty; }
    // The selected owner is an organization.
    const rx::ReadOnlyProperty<bool> &teamSelectionEnabled() const { return teamSelectionEnabledProperty; }
    // The selected organization's teams; empty for a user.
    const rx::ReadOnlyProperty<QList<APITeamPtr>> &teams() const { return teamsProperty; }
    // The team given access; null for none. Becomes the first team when another owner's teams
    // arrive; fresh teams of the same owner (a refresh) keep the choice while it is still listed.
    const rx::Property<APITeamPtr> &selectedTeam() const { return selectedTeamProperty; }
    // The plan line and the billing button apply: the owner is not on an Enterprise server.
    const rx::ReadOnlyProperty<bool> &billingInfoEnabled() const { return billingInfoEnabledProperty; }
    const rx::ReadOnlyProperty<QString> &availableRepositoriesDescription() const { return descriptionProperty; }
    // Sends the address of the public service's billing settings page; enabled with billingInfoEnabled.
    const rx::Command<rx::Unit, QUrl> &viewBillingInfoCommand() const { return *billingCommand; }
    const rx::ReadOnlyProperty<QString> &viewBillingInfoText() const { return billingTextProperty; }

    // The plan line of an owner of the public service.
    static QString availableRepositoriesDescriptionForEntity(const APIEntity &entity);
    // Whether the owner's plan has room for another private repository (no plan: none).
    static bool canCreatePrivateRepositoryForEntity(const APIEntity &entity);
    // Display order of servers: the public service first, then by host, ignoring case.
    static bool serverPrecedes(const APIServer &a, const APIServer &b);

private:
    void bind(const std::shared_ptr<VLPersistentStateManager> &stateManager);

    const std::shared_ptr<VLRepository> publishedRepository;
    rx::Property<bool> privateEnabledProperty{false};
    rx::Property<bool> privateProperty{true};
    rx::Property<QList<APIServer>> sortedServersProperty;
    rx::Property<VLEntitiesByServer> entitiesProperty;
    rx::Property<VLEntityConstPtr> selectedEntityProperty;
    rx::Property<bool> teamSelectionEnabledProperty{false};
    rx::Property<QList<APITeamPtr>> teamsProperty;
    rx::Property<APITeamPtr> selectedTeamProperty;
    rx::Property<bool> billingInfoEnabledProperty{true};
    rx::Property<QString> descriptionProperty;
    rx::Property<QString> billingTextProperty;
    std::optional<rx::Command<rx::Unit, QUrl>> billingCommand;
    rx::CompoundDisposable lifetime;
};
