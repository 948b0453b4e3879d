#pragma once

#include "AppShell/VLGitSetupViewController.h"
#include "Views/VLPreferencesPane.h"
#include "Views/VLViewController.h"

#include <QPointer>

#include <functional>

class VLUserDefaults;

// The Advanced pane: the git identity and the command-line tools (the git set-up view, filling
// the pane), read afresh each time the pane is about to appear.
class VLAdvancedPreferencesViewController : public VLViewController, public VLPreferencesPane {
    Q_OBJECT
public:
    // Makes the git set-up view when the pane's view loads; the standard one unless given.
    explicit VLAdvancedPreferencesViewController(
        std::function<VLGitSetupViewController *()> makeSetupViewController = {},
        std::shared_ptr<VLUserDefaults> userDefaults = {}, QObject *parent = nullptr);
    ~VLAdvancedPreferencesViewController() override;

    const std::shared_ptr<VLUserDefaults> &userDefaults() const { return preferences; }
    QString identifier() const override { return QStringLiteral("AdvancedPreferences"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;

    VLGitSetupViewController *setupViewController() const { return setup; }
    QWidget *gitSetupContainerView() const { return container; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    QWidget *makeView() override;

private:
    const std::function<VLGitSetupViewController *()> makeSetup;
    const std::shared_ptr<VLUserDefaults> preferences;
    QPointer<QWidget> container;
    QPointer<VLGitSetupViewController> setup;
};
