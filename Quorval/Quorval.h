#pragma once

#include <QString>

// The shared library's own version, which the program checks against the one it was built with.
QString qrv_libraryVersion();
