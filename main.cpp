#include "AppShell/VLApplicationIdentity.h"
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
    return application.exec();
}
