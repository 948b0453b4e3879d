#pragma once

#include <QString>
#include <QStringList>

// What "vantrel [path] [--help]" does, apart from starting the application: only the first
// argument counts; "--help" prints the usage; otherwise the path (the working folder when none is
// given, a relative one taken from the working folder, an initial "~" for the home folder) is
// cleaned of ".", ".." and doubled separators and becomes a "vantrel-mac://openRepo/" link. The
// path is not looked at: the application decides what a folder that is no repository means.
struct VLLauncherOutcome {
    int exitStatus = 0;
    QString output;   // for standard output
    QString linkURL;  // to hand to the application; empty when there is none
};

VLLauncherOutcome vl_launcherOutcome(const QStringList &arguments, const QString &workingDirectory,
                                     const QString &homeDirectory);

// "vantrel-mac://openRepo/" and the path percent-escaped as UTF-8 (every byte but the unreserved
// characters and "/"); the application decodes it once.
QString vl_openRepositoryLinkForPath(const QString &path);
