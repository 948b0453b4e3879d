#include "AppShell/VLApplicationIdentity.h"
#include "Dispatch/DispatchQueue.h"
#include "MainWindow/VLMainWindow.h"
#include "SavedState/VLUserDefaults.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    VLApplyApplicationIdentity(application);
    // Default preferences are in place before anything reads them.
    VLUserDefaults::registerDefaultPreferences();

    VLMainWindow window;
    window.show();
    const int status = application.exec();
    // Background work ends (or is dropped) before the window, the application object and the
    // program's statics go away under it.
    vl::shutDownDispatch(5);
    return status;
}
