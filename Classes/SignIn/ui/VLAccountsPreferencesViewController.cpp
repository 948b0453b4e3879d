/*
 * Builds the Accounts pane in two steps. The constructors keep at most an environment for the
 * panels; makeView later fills the base class's view with both sign-in panels, which get copies of
 * one environment. The panels are children of that view and the QPointers only watch them, so the
 * two accessors return null before the view loads and after it is deleted.
 */
#include "VLAccountsPreferencesViewController.h"

#include "Localized.h"
#include "QRVImageAdditions.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The panels are fixed at this width, so with both side margins the pane needs 24 + 500 + 24 =
// 548.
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
    // Centred where the view is wider than the panels (the welcome window's step), between
    // stretches rather than by alignment, which would give a panel its height for no width.
    for (QWidget *panel : {static_cast<QWidget *>(dotCom.data()), static_cast<QWidget *>(enterprise.data())}) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(panel);
        row->addStretch(1);
        layout->addLayout(row);
    }
    // Spare height goes below the panels, so they stay at the top when one of them changes its
    // page.
    layout->addStretch(1);
    layout->activate();
    return view;
}
