#include "VLAccountsPreferencesViewController.h"

#include "Localized.h"
#include "QRVImageAdditions.h"

#include <QVBoxLayout>

namespace {

constexpr int panelWidth = 500;
constexpr int sideMargin = 24;
constexpr int topMargin = 27;
constexpr int spacing = 26;
constexpr int bottomMargin = 26;

}  // namespace

VLAccountsPreferencesViewController::VLAccountsPreferencesViewController(QObject *parent) : VLViewController(parent)
{}

VLAccountsPreferencesViewController::VLAccountsPreferencesViewController(VLLoginView::Environment environment,
                                                                         QObject *parent)
    : VLViewController(parent), panelEnvironment(std::move(environment))
{}

QString VLAccountsPreferencesViewController::toolbarItemLabel() const
{
    return vl::localized("Accounts");
}

QIcon VLAccountsPreferencesViewController::toolbarItemImage() const
{
    return qrv_preferencesAccountsIcon();
}

QWidget *VLAccountsPreferencesViewController::makeView()
{
    auto *view = VLViewController::makeView();
    view->setObjectName(QStringLiteral("AccountsPreferences"));
    const VLLoginView::Environment environment =
        panelEnvironment ? *panelEnvironment : VLLoginView::standardEnvironment();
    dotCom = VLDotComLoginView::create(environment, view);
    enterprise = VLEnterpriseLoginView::create(environment, view);
    dotCom->setFixedWidth(panelWidth);
    enterprise->setFixedWidth(panelWidth);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(sideMargin, topMargin, sideMargin, bottomMargin);
    layout->setSpacing(spacing);
    layout->addWidget(dotCom);
    layout->addWidget(enterprise);
    layout->addStretch(1);
    layout->activate();
    return view;
}
