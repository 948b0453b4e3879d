#pragma once

#include <QString>

// Makes the desktop hand "vantrel-mac:" links to this program: a desktop entry in the user's own
// applications folder that names the running executable and the scheme's MIME type, and the
// default-application entry for that type in the user's mimeapps.list. Nothing is written outside
// the user's folders, and files that already say so are left alone.
class VLDesktopIntegration {
public:
    // The entry's file name, "vantrel.desktop".
    static QString desktopFileName();
    // The entry's text for an executable.
    static QString desktopEntry(const QString &executablePath);
    // The text of mimeapps.list with this program as the scheme's default handler; other lines are kept.
    static QString mimeAppsWithSchemeHandler(const QString &mimeApps);

    // Writes what is missing under the data and configuration folders given (the XDG ones in the
    // program); answers false when a file could not be written. Reads and writes the disk: call it
    // off the main thread.
    static bool registerURLSchemeHandler(const QString &executablePath, const QString &dataHome,
                                         const QString &configHome);
    // The same under the user's XDG folders.
    static bool registerURLSchemeHandler(const QString &executablePath);
};
