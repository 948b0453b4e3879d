#include "AppShell/VLApplicationIdentity.h"
#include "MainWindow/VLMainWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    VLApplyApplicationIdentity(application);

    VLMainWindow window;
    window.show();
    return application.exec();
}
