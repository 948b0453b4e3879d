/*
 * Feeds one stream of user records, the given user first and then the state store's records for
 * the same server, into the name, login line and avatar bindings. An avatar view model is made
 * from the address, and its image flows on into the image property. The sign-out command draws its
 * enabled state from the same store. The bindings share one lifetime, which the destructor
 * disposes.
 */
#include "VLLoggedInUserViewModel.h"

#include "Accounts/VLUsersController.h"
#include "Extensions/VLSignalExtensions.h"
#include "SavedState/VLPersistentStateManager.h"

VLLoggedInUserViewModel::Environment VLLoggedInUserViewModel::standardEnvironment()
{
    Environment environment;
    environment.usersController = VLUsersController::sharedUsersController();
    environment.stateManager = VLPersistentStateManager::sharedStateManager();
    environment.makeAvatarViewModel = [](const QUrl &address) { return std::make_shared<VLAvatarViewModel>(address); };
    return environment;
}

VLLoggedInUserViewModel::VLLoggedInUserViewModel(APIUserConstPtr user, Environment environment)
    : shownUser(std::move(user)), world(std::move(environment))
{}

VLLoggedInUserViewModel::~VLLoggedInUserViewModel()
{
    // Ends the bindings before the properties they write to are destroyed.
    lifetime.dispose();
}

QString VLLoggedInUserViewModel::loginLabelForUser(const APIUserConstPtr &user)
{
    if (!user->server().isEnterprise())
        return user->login();
    // The two-argument arg() fills both places in one pass, so a login that itself contains "%2"
    // stays as it is.
    return QStringLiteral("%1 @ %2").arg(user->login(), user->server().baseWebURL().toString());
}

std::shared_ptr<VLLoggedInUserViewModel> VLLoggedInUserViewModel::create(const APIUserConstPtr &user,
                                                                         Environment environment)
{
    VL_ASSERT(user != nullptr);
    VL_ASSERT(environment.usersController && environment.stateManager && environment.makeAvatarViewModel);
    // The constructor is private, out of reach of make_shared, hence the plain new.
    std::shared_ptr<VLLoggedInUserViewModel> model(new VLLoggedInUserViewModel(user, std::move(environment)));
    VLLoggedInUserViewModel *self = model.get();
    // The shown user, then the state store's later records of the account (a refresh may bring a
    // new name or avatar).
    const APIServer server = user->server();
    // value() gives a null pointer once the server has no user, and the filter drops it, so the
    // last name and avatar stay after a sign-out.
    const rx::Signal<APIUserConstPtr> userValues =
        rx::Signal<APIUserConstPtr>::just(user).concat(vl_ensureDeliveryOnMainThread(
            self->world.stateManager->usersByServerSignal()
                .map([server](const VLUsersByServer &byServer) { return byServer.value(server); })
                .filter([](const APIUserConstPtr &stored) { return stored != nullptr; })));
    const auto makeAvatar = self->world.makeAvatarViewModel;
    // Repeated addresses are dropped before the view model is made, so a refresh that changes only
    // the name keeps the current avatar.
    self->lifetime.add(
        self->avatarProperty.bind(userValues.map([](const APIUserConstPtr &shown) { return shown->avatarURL(); })
                                      .distinctUntilChanged()
                                      .map([makeAvatar](const QUrl &address) { return makeAvatar(address); })));
    // switchMap leaves the previous avatar's images when a new avatar arrives, so a late one
    // cannot replace the newer picture.
    self->lifetime.add(self->avatarImageProperty.bind(
        self->avatarProperty.values().switchMap([](const std::shared_ptr<VLAvatarViewModel> &avatar) {
            return avatar ? avatar->image().values() : rx::Signal<QImage>::just(QImage());
        })));
    self->lifetime.add(self->loginLabelProperty.bind(userValues.map(&loginLabelForUser)));
    self->lifetime.add(
        self->nameProperty.bind(userValues.map([](const APIUserConstPtr &shown) { return shown->name(); })));

    const auto users = self->world.usersController;
    const rx::Signal<bool> signedIn = vl_ensureDeliveryOnMainThread(self->world.stateManager->usersByServerSignal().map(
        [server](const VLUsersByServer &byServer) { return byServer.contains(server); }));
    // The action holds the controller and the user but not the model, which would otherwise own
    // itself through its command.
    self->logOut.emplace(
        signedIn, [users, user](const rx::Unit &) { return vl_ensureDeliveryOnMainThread(users->logOutUser(user)); });
    return model;
}
