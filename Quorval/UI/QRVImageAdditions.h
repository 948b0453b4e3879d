#pragma once

#include <QIcon>

// The toolbar icons of the application's General, Accounts and Advanced preference panes, from the
// library's own resources: each a new image of the resource named like the function.
QIcon qrv_preferencesGeneralIcon();
QIcon qrv_preferencesAccountsIcon();
QIcon qrv_preferencesAdvancedIcon();

// The library's image resource of that name, or a null icon.
QIcon qrv_libraryImageNamed(const QString &name);
