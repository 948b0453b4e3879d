#pragma once

#include <QString>

// Facts about the running program that an application bundle would carry: its identifier, its
// version and where its resources are.
namespace vl {

QString bundleIdentifier();  // "com.vantrel.Vantrel"
QString bundleVersion();     // the build's version, as in the log prefix

// The folder holding the bundled programs (git, git-lfs) and other resources: $VANTREL_RESOURCES_DIR
// when set, else the "Resources" folder beside the folder of the executable.
QString resourcesPath();

// The folder of the running executable; companion programs are built beside it.
QString executableDirectory();

}  // namespace vl
