#include "AppShell/VLApplicationFolders.h"
#include "AppShell/VLApplicationIdentity.h"
#include "Dispatch/DispatchQueue.h"
#include "MainWindow/VLMainWindow.h"
#include "SavedState/VLUserDefaults.h"
#include "ServerTrustStore.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    VLApplyApplicationIdentity(application);
    // Default preferences are in place before anything reads them.
    VLUserDefaults::registerDefaultPreferences();
    // Certificates the user chose to trust stay trusted at the next start.
    ServerTrustStore::shared().keepInFile(VLApplicationFolders::applicationSupportURL().toLocalFile() +
                                          QStringLiteral("/trustedCertificates.json"));

    VLMainWindow window;
    window.show();
    const int status = application.exec();
    // A certificate trusted just before quitting is on the disk before the process ends.
    ServerTrustStore::shared().waitUntilSaved();
    // Background work ends (or is dropped) before the window, the application object and the
    // program's statics go away under it.
    vl::shutDownDispatch(5);
    return status;
}
