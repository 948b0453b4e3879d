/*
 * Gives the main window its title and its initial size.
 */
#include "VLMainWindow.h"

VLMainWindow::VLMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vantrel"));
    resize(960, 640);
}
