#pragma once

#include "SignIn/VLLoginView.h"
#include "Views/VLPreferencesPane.h"
#include "Views/VLViewController.h"

#include <QPointer>

// The Accounts pane of the preferences window: the public service's sign-in panel above the
// Enterprise one, each 500 wide. Built in code; its panels are made when the view loads.
class VLAccountsPreferencesViewController : public VLViewController, public VLPreferencesPane {
    Q_OBJECT
public:
    explicit VLAccountsPreferencesViewController(QObject *parent = nullptr);
    // Panels made with this environment (tests).
    explicit VLAccountsPreferencesViewController(VLLoginView::Environment environment, QObject *parent = nullptr);

    QString identifier() const override { return QStringLiteral("AccountsPreferences"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;

    VLDotComLoginView *dotComLoginView() const { return dotCom; }
    VLEnterpriseLoginView *enterpriseLoginView() const { return enterprise; }

protected:
    QWidget *makeView() override;

private:
    std::optional<VLLoginView::Environment> panelEnvironment;
    QPointer<VLDotComLoginView> dotCom;
    QPointer<VLEnterpriseLoginView> enterprise;
};
