#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <sys/types.h>

// The privileged tools installer's work: it links the two command-line tools into the tools
// folder and removes the links the earlier edition left there. It runs as root through pkexec, so
// it trusts nothing it reads: a link goes only to one of the two allowed destinations and only to
// a source inside the application's install folder that nobody but root can change, and a removal
// touches only one of the two tool links, when its stored target names the earlier edition's
// bundle. Folders are walked with openat without following symbolic links below the prefix, and
// each check and the change it guards use the same folder descriptor, so a link swapped in between
// cannot redirect the change. Paths are bytes, as the file system has them.
//
// pkexec runs any program an administrator authorizes, an installer in a build tree too, so the
// installer itself refuses to link into a folder a user could change: the links it makes stay in
// /usr/local/bin, and whoever runs them later would run what that user put there.
struct VLInstallCLIConfiguration {
    // "/usr/local" when started through pkexec.
    QByteArray toolsPrefix;
    // The folder the sources must lie in: the one holding the installer's own folder.
    QByteArray installRoot;
    // The one user besides root who may own the folders down to a source and the source itself:
    // the user the installer runs as, so root under pkexec.
    uid_t installerUser = 0;

    QByteArray launcherDestination() const;  // <prefix>/bin/vantrel
    QByteArray gitLFSDestination() const;    // <prefix>/bin/git-lfs

    // The configuration of the running installer. Under pkexec (PKEXEC_UID set) the prefix is the
    // fixed one; otherwise, as in tests that start it through a stand-in for pkexec with the
    // user's own rights, an absolute VANTREL_TOOLS_PREFIX replaces it. The install root is the
    // parent of the folder of the executable, with links resolved.
    static VLInstallCLIConfiguration forRunningInstaller();
};

struct VLInstallCLIReply {
    bool success = false;
    QString errorString;  // empty on success
};

// Why the program at the absolute path may not be linked to, or empty when it may: every folder
// from "/" down to it and the program itself must belong to root (or to the installer's user) and
// be writable by no group and no other user, and no folder on the way may be a symbolic link
// (checked without following links). The program itself may be a link, whose target is checked
// the same way.
QString vl_untrustedSourceReason(const QByteArray &path, uid_t installerUser);

// One request: a link from destination to source, or, with an empty source, the removal of an
// earlier edition's link at destination.
VLInstallCLIReply vl_handleInstallRequest(const QByteArray &sourcePath, const QByteArray &destinationPath,
                                          const VLInstallCLIConfiguration &configuration);

// One request line (a JSON object) to one reply line (a JSON object, with its line end).
QByteArray vl_replyLineForRequestLine(const QByteArray &requestLine, const VLInstallCLIConfiguration &configuration);

// Reads request lines until the input ends, answering each on the output; returns the exit status.
int vl_serveInstallRequests(std::FILE *input, std::FILE *output, const VLInstallCLIConfiguration &configuration);
