#pragma once

#include "Accounts/VLLoggedInUserViewModel.h"
#include "SavedState/VLPersistentState.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class VLRoundedImageView;

// A signed-in account in a sign-in panel: its avatar, full name, login line and a Sign Out button,
// all following the view's VLLoggedInUserViewModel. Main thread only.
class VLLoggedInUserView : public QWidget {
    Q_OBJECT
public:
    explicit VLLoggedInUserView(QWidget *parent = nullptr);
    ~VLLoggedInUserView() override;

    // A new view for the user signed in to the server among the users; null for no server or no user.
    static VLLoggedInUserView *viewForServer(
        const std::optional<APIServer> &server, const VLUsersByServer &users,
        const VLLoggedInUserViewModel::Environment &environment = VLLoggedInUserViewModel::standardEnvironment());

    const std::shared_ptr<VLLoggedInUserViewModel> &viewModel() const { return model; }
    void setViewModel(std::shared_ptr<VLLoggedInUserViewModel> viewModel);

    VLRoundedImageView *avatarView() const { return avatar; }
    QLabel *loginLabel() const { return login; }
    QLabel *nameLabel() const { return name; }
    QPushButton *signOutButton() const { return signOut; }

private:
    std::shared_ptr<VLLoggedInUserViewModel> model;
    VLRoundedImageView *avatar = nullptr;
    QLabel *login = nullptr;
    QLabel *name = nullptr;
    QPushButton *signOut = nullptr;
    rx::CompoundDisposable bindings;
};
