#pragma once

#include <QUrl>

// Where the application keeps its own files: the application-support folder (saved state, the
// tutorial repository) and the caches folder (avatars, the user and issue stores).
//
// The base folders are the XDG data and cache locations of the application. When the environment
// variable USE_TEMP_APP_SUPPORT_DIR is set (any value, the empty one included) both are instead one
// fresh folder under the temporary folder, made up once per process, so that a throwaway run
// leaves the user's files alone.
//
// Every operation may be called from any thread.
class VLApplicationFolders {
public:
    // The user's application-support base folder; not created here.
    static QUrl applicationSupportDirectoryURL();
    // The user's caches base folder (the application-support base folder in a throwaway run); not
    // created here.
    static QUrl cacheDirectoryURL();

    // The folder "Vantrel for Mac" in the application-support base folder, made with its missing
    // parents when it does not exist. A failure to make it is logged and the URL returned anyway,
    // so that the caller's own file operation reports the problem.
    static QUrl applicationSupportURL();
    // The folder "Vantrel for Mac" in the caches base folder, made the same way.
    static QUrl applicationCacheURL();

    // Whether RUNNING_UNIT_TESTS is set (any value).
    static bool isRunningUnitTests();
    // Whether USE_TEMP_APP_SUPPORT_DIR is set (any value).
    static bool usesTemporaryApplicationSupportDirectory();
};
