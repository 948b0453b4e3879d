#pragma once

#include "APIUser.h"
#include "SavedState/VLPersistentState.h"
#include "Accounts/VLAvatarViewModel.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QImage>
#include <QString>

#include <memory>

class VLPersistentStateManager;
class VLUsersController;

// The signed-in account a sign-in panel shows instead of its form: avatar, full name, the login line
// (with the server's address for an Enterprise account) and the command that signs the account out.
// It lives with the avatars, whose loading decodes images. Main thread only.
class VLLoggedInUserViewModel : public rx::ViewModel {
public:
    struct Environment {
        std::shared_ptr<VLUsersController> usersController;
        std::shared_ptr<VLPersistentStateManager> stateManager;
        // Makes the avatar's view model for an address.
        std::function<std::shared_ptr<VLAvatarViewModel>(const QUrl &)> makeAvatarViewModel;
    };
    // The shared registry and state store; avatars through VLImageRequestOperation.
    static Environment standardEnvironment();

    static std::shared_ptr<VLLoggedInUserViewModel> create(const APIUserConstPtr &user,
                                                           Environment environment = standardEnvironment());
    ~VLLoggedInUserViewModel() override;

    const APIUserConstPtr &user() const { return shownUser; }
    const rx::Property<QString> &name() const { return nameProperty; }
    const rx::Property<QString> &loginLabel() const { return loginLabelProperty; }
    const rx::Property<QImage> &avatarImage() const { return avatarImageProperty; }
    const rx::Property<std::shared_ptr<VLAvatarViewModel>> &avatarViewModel() const { return avatarProperty; }
    // Enabled while the state store holds a user of the account's server.
    const rx::Command<rx::Unit, rx::Unit> &logOutCommand() const { return *logOut; }

    // The login alone for the public service, "<login> @ <web address>" for another server.
    static QString loginLabelForUser(const APIUserConstPtr &user);

private:
    VLLoggedInUserViewModel(APIUserConstPtr user, Environment environment);

    const APIUserConstPtr shownUser;
    const Environment world;
    rx::Property<QString> nameProperty;
    rx::Property<QString> loginLabelProperty;
    rx::Property<QImage> avatarImageProperty;
    rx::Property<std::shared_ptr<VLAvatarViewModel>> avatarProperty;
    std::optional<rx::Command<rx::Unit, rx::Unit>> logOut;
    rx::CompoundDisposable lifetime;
};
