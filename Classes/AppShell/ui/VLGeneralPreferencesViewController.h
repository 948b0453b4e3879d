#pragma once

#include "Views/VLPreferencesPane.h"
#include "Views/VLViewController.h"

#include <QPointer>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
class VLUserDefaults;

// The General pane: where new repositories go and how windows and commits behave. Its controls
// edit the shared preferences directly; it keeps no state of its own.
class VLGeneralPreferencesViewController : public VLViewController, public VLPreferencesPane {
    Q_OBJECT
public:
    explicit VLGeneralPreferencesViewController(std::shared_ptr<VLUserDefaults> userDefaults = {},
                                                QObject *parent = nullptr);

    const std::shared_ptr<VLUserDefaults> &userDefaults() const { return preferences; }

    QString identifier() const override { return QStringLiteral("GeneralPreferences"); }
    // The identifier is fixed.
    void setIdentifier(const QString &) {}
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;

    QLineEdit *defaultLocalPathField() const { return localPath; }
    QCheckBox *rememberWindowsCheckBox() const { return rememberWindows; }
    QCheckBox *newWindowsCheckBox() const { return newWindows; }
    QCheckBox *commitAndSyncCheckBox() const { return commitAndSync; }
    QCheckBox *usageDataCheckBox() const { return usageData; }

    // Answered with nothing: the pane has nothing to start or stop.
    void viewWillAppear(bool) override {}
    void viewDidDisappear(bool) override {}

protected:
    QWidget *makeView() override;

private:
    const std::shared_ptr<VLUserDefaults> preferences;
    QPointer<QLineEdit> localPath;
    QPointer<QPushButton> choosePath;
    QPointer<QCheckBox> rememberWindows;
    QPointer<QCheckBox> newWindows;
    QPointer<QCheckBox> commitAndSync;
    QPointer<QCheckBox> usageData;
};
