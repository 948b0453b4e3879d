/*
 * Shows one account and follows its view model. viewForServer looks the user up, makes the view
 * model and hands it to setViewModel, which ties the avatar, the two labels and the Sign Out
 * button to it. The widgets are made once, in the constructor, and stay when the model changes;
 * the bindings belong to one model at a time and end when another is set or the view is destroyed.
 */
#include "VLLoggedInUserView.h"

#include "Bindings/Bindings.h"
#include "Bindings/CommandBinding.h"
#include "Localized.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLImage.h"
#include "Views/VLRoundedImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int avatarSide = 64;

}  // namespace

VLLoggedInUserView::VLLoggedInUserView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLLoggedInUserView"));
    avatar = new VLRoundedImageView(this);
    avatar->setFixedSize(avatarSide, avatarSide);
    avatar->setCornerRadius(2.0);
    avatar->setBorderWidth(1.0);
    avatar->setBorderColor(vl_accountAvatarBorderColor().toQColor());
    avatar->setBackgroundColor(vl_accountAvatarBackgroundColor().toQColor());
    avatar->setAccessibleName(vl::localized("Avatar"));

    // Names and logins come from the server: shown as written.
    name = new QLabel(this);
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.2);
    name->setFont(nameFont);
    name->setAccessibleName(vl::localized("Name"));
    login = new QLabel(this);
    login->setTextFormat(Qt::PlainText);
    login->setAccessibleName(vl::localized("Login"));
    login->setTextInteractionFlags(Qt::TextSelectableByMouse);
    signOut = new QPushButton(vl::localized("Sign Out"), this);
    signOut->setAccessibleName(vl::localized("Sign Out"));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Equal stretches above and below keep the two lines centred beside the avatar.
    texts->addStretch(1);
    texts->addWidget(name);
    texts->addWidget(login);
    texts->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(14);
    layout->addWidget(avatar, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    layout->addWidget(signOut, 0, Qt::AlignVCenter);
}

VLLoggedInUserView::~VLLoggedInUserView()
{
    // Ends the bindings while the labels and the button still exist; QWidget's destructor deletes
    // them afterwards.
    bindings.dispose();
}

VLLoggedInUserView *VLLoggedInUserView::viewForServer(const std::optional<APIServer> &server,
                                                      const VLUsersByServer &users,
                                                      const VLLoggedInUserViewModel::Environment &environment)
{
    if (!server)
        return nullptr;
    const APIUserConstPtr user = users.value(*server);
    if (!user)
        return nullptr;
    // The view has no parent yet: the caller must put it into a layout or container, or delete it.
    auto *view = new VLLoggedInUserView;
    view->setViewModel(VLLoggedInUserViewModel::create(user, environment));
    return view;
}

void VLLoggedInUserView::setViewModel(std::shared_ptr<VLLoggedInUserViewModel> viewModel)
{
    // The old model's bindings end before the new ones are made, so two models never write to the
    // same labels.
    bindings.dispose();
    bindings = rx::CompoundDisposable();
    model = std::move(viewModel);
    // With a null model nothing is bound, and nothing here clears the texts already shown.
    if (!model)
        return;
    bindings.add(rx::bind(model->avatarImage(), avatar, [](VLRoundedImageView *view, const QImage &image) {
        view->setImage(VLImage(QIcon(QPixmap::fromImage(image)), QSize(avatarSide, avatarSide)));
    }));
    bindings.add(rx::bind(model->name(), name, &QLabel::setText));
    bindings.add(rx::bind(model->loginLabel(), login, &QLabel::setText));
    bindings.add(rx::bindCommand(model->logOutCommand(), signOut, {.until = model->deallocated()}));
}
