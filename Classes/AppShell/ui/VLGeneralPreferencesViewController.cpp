/*
 * Builds a form in which the path field and the check boxes are each bound in both directions to a
 * property of the preferences. An edit reaches the store without a save step, and a change in the
 * store shows in the control. The folder button writes to the store alone and leaves it to the
 * binding to update the field.
 */
#include "VLGeneralPreferencesViewController.h"

#include "Bindings/Bindings.h"
#include "Localized.h"
#include "QRVImageAdditions.h"
#include "SavedState/VLUserDefaults.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Setter, signal and getter together make the binding. toggled also reports changes made from
// code, but setChecked emits nothing when the box already has that value, so an echo from the
// property ends there.
QCheckBox *boundCheckBox(const QString &title, const rx::Property<bool> &property, QWidget *parent)
{
    auto *box = new QCheckBox(title, parent);
    rx::bindTwoWay(property, box, &QCheckBox::setChecked, &QCheckBox::toggled, &QCheckBox::isChecked);
    return box;
}

}  // namespace

// Without a store of the caller's the pane edits the shared one, so preferences is set before
// makeView binds to it.
VLGeneralPreferencesViewController::VLGeneralPreferencesViewController(std::shared_ptr<VLUserDefaults> userDefaults,
                                                                       QObject *parent)
    : VLViewController(parent), preferences(userDefaults ? std::move(userDefaults) : VLUserDefaults::sharedDefaults())
{}

QString VLGeneralPreferencesViewController::toolbarItemLabel() const
{
    return vl::localized("General");
}

QIcon VLGeneralPreferencesViewController::toolbarItemImage() const
{
    return qrv_preferencesGeneralIcon();
}

QWidget *VLGeneralPreferencesViewController::makeView()
{
    auto *view = VLViewController::makeView();
    view->setObjectName(QStringLiteral("GeneralPreferences"));

    localPath = new QLineEdit(view);
    localPath->setObjectName(QStringLiteral("defaultLocalPath"));
    localPath->setAccessibleName(vl::localized("Default location for new repositories"));
    localPath->setMinimumWidth(280);
    // The store is written on Return or when the field loses focus, so a half-typed path does not
    // get into it.
    rx::bindTwoWay(preferences->defaultLocalPathProperty(), localPath.data(), &QLineEdit::setText,
                   &QLineEdit::editingFinished, &QLineEdit::text);
    choosePath = new QPushButton(vl::localized("Choose…"), view);
    // In a dialog, Return in the path field would otherwise press this button and open the folder
    // chooser.
    choosePath->setAutoDefault(false);
    const std::shared_ptr<VLUserDefaults> store = preferences;
    connect(choosePath, &QPushButton::clicked, this, [this, store] {
        // The folder chooser does not expand "~", so a leading one is replaced here: with the home
        // folder /home/me, "~/src" opens at "/home/me/src". Other paths are used as they are.
        const QString start = QDir::fromNativeSeparators(store->defaultLocalPath());
        const QString chosen =
            QFileDialog::getExistingDirectory(this->view(), vl::localized("Default Location"),
                                              start.startsWith(u'~') ? QDir::homePath() + start.mid(1) : start);
        // A cancelled dialog returns an empty string, and the stored path is kept.
        if (!chosen.isEmpty())
            store->setDefaultLocalPath(chosen);
    });
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(localPath, 1);
    pathRow->addWidget(choosePath);

    rememberWindows = boundCheckBox(vl::localized("Reopen repository windows when Vantrel starts"),
                                    preferences->rememberOpenRepositoryWindowsUponQuitProperty(), view);
    newWindows = boundCheckBox(vl::localized("Open repositories in new windows"),
                               preferences->openRepositoriesInNewWindowsProperty(), view);
    commitAndSync = boundCheckBox(vl::localized("Sync after every commit"), preferences->commitAndSyncProperty(), view);
    usageData = boundCheckBox(vl::localized("Send usage data to help improve Vantrel"),
                              preferences->automaticallySendUsageDataProperty(), view);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    form->addRow(vl::localized("Repositories:"), pathRow);
    form->addRow(vl::localized("Windows:"), rememberWindows);
    // The empty label puts this box in the field column, under the same "Windows:" heading as the
    // one above.
    form->addRow(QString(), newWindows);
    form->addRow(vl::localized("Commits:"), commitAndSync);
    form->addRow(vl::localized("Privacy:"), usageData);

    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addLayout(form);
    layout->addStretch(1);
    return view;
}
