/*
 * Answers link requests one at a time: a line of JSON is parsed, checked, carried out and answered
 * with a line of JSON before the next is read. A request with a source makes a link, one with an
 * empty source removes an old one, and both accept only the two destinations the configuration
 * yields. Folders are reached through open descriptors, component by component, so a later call
 * acts on the folder that was opened even if its path has come to mean another. Before linking,
 * the source is walked from the root to see who could change it. Failures become text in the reply
 * and do not end the loop.
 */
#include "VLInstallCLI.h"

#include "AppShell/VLInstallCLIConstants.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes.
class Descriptor {
public:
    // -1 means no descriptor, so the result of a failed open can be wrapped as it is and tested
    // with isValid().
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    // The source is left with -1, so only one object closes the descriptor.
    Descriptor(Descriptor &&other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // The old descriptor passes to the other object, which closes it when destroyed. In the
        // folder walks this keeps the parent open while openat uses it and closes it once the
        // child has taken its place.
        std::swap(fd, other.fd);
        return *this;
    }
    int get() const { return fd; }
    bool isValid() const { return fd >= 0; }

private:
    int fd;
};

QString describe(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

VLInstallCLIReply failure(const QString &text)
{
    return {false, text};
}

// The components of an absolute path; false when it is relative or has an empty, "." or ".."
// component (no path the program sends has one).
bool splitAbsolutePath(const QByteArray &path, QList<QByteArray> *components)
{
    // "/" alone is refused too, so a successful split yields at least one component.
    if (!path.startsWith('/') || path.size() < 2)
        return false;
    // The leading slash is dropped first, as it would give an empty first part. "/opt/app/" splits
    // into "opt", "app" and "" and is refused for its last part.
    const QList<QByteArray> parts = path.mid(1).split('/');
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    *components = parts;
    return true;
}

// Compares whole components, not characters: "/opt/app2/bin" is not inside "/opt/app", though its
// text begins the same way. The paths are compared as written, without resolving links.
bool isInside(const QByteArray &path, const QByteArray &folder)
{
    QList<QByteArray> pathParts;
    QList<QByteArray> folderParts;
    if (!splitAbsolutePath(path, &pathParts) || !splitAbsolutePath(folder, &folderParts))
        return false;
    // A folder is not inside itself; at least one component must be left over.
    if (pathParts.size() <= folderParts.size())
        return false;
    for (qsizetype index = 0; index < folderParts.size(); ++index) {
        if (pathParts.at(index) != folderParts.at(index))
            return false;
    }
    return true;
}

// Opens the prefix (a fixed, root-owned path) and below it each of the components without
// following links, creating missing folders when asked. Sets errno on failure.
Descriptor openFolderBelowPrefix(const QByteArray &prefix, const QList<QByteArray> &components, bool create)
{
    // mkpath reports no reason for its failure, so one is set for callers that describe errno.
    if (create && !QDir().mkpath(QFile::decodeName(prefix))) {
        errno = EACCES;
        return Descriptor();
    }
    // The prefix may itself be a link or lead through one; links are refused only from the first
    // component below it.
    Descriptor folder(::open(prefix.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray &component : components) {
        if (!folder.isValid())
            return Descriptor();
        // EEXIST is the normal case, but it also comes up when a file or a link has the name. The
        // openat below then refuses those through O_DIRECTORY and O_NOFOLLOW.
        if (create && ::mkdirat(folder.get(), component.constData(), 0755) != 0 && errno != EEXIST)
            return Descriptor();
        folder =
            Descriptor(::openat(folder.get(), component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

// The components of the path below the prefix: the folders and, last, the name.
bool componentsBelowPrefix(const QByteArray &path, const QByteArray &prefix, QList<QByteArray> *below)
{
    // "/a/b/c/d" below "/a/b" gives "c" and "d". On success the list is never empty, because
    // isInside asks for a longer path, so callers may take the last component without a check.
    QList<QByteArray> pathParts;
    QList<QByteArray> prefixParts;
    if (!isInside(path, prefix) || !splitAbsolutePath(path, &pathParts) || !splitAbsolutePath(prefix, &prefixParts))
        return false;
    *below = pathParts.mid(prefixParts.size());
    return true;
}

// `why` continues the sentence after the quoted path, so it has to begin with a verb.
QString untrusted(const QByteArray &path, const char *why)
{
    return QStringLiteral("“%1” %2, so the command line tools cannot be linked to it. Install Vantrel for all users "
                          "(“cmake --install” as root) and install the tools from the installed program.")
        .arg(QFile::decodeName(path), QString::fromUtf8(why));
}

// Why an item with this status is not one only root (or the installer's user) can change.
QString untrustedStatusReason(const QByteArray &path, const struct stat &status, uid_t installerUser)
{
    if (status.st_uid != 0 && status.st_uid != installerUser)
        return untrusted(path, "belongs to another user");
    // The group's write bit counts whatever the group is: mode 0755 passes, 0775 does not.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return untrusted(path, "can be changed by other users");
    return {};
}

// Returns an empty string when the source is accepted. For "/opt/app/bin/tool" it checks "/",
// "/opt", "/opt/app", "/opt/app/bin" and then the tool, because whoever can write to one of these
// folders can replace what lies below it.
QString untrustedSourceReasonAtDepth(const QByteArray &path, uid_t installerUser, int depth)
{
    QList<QByteArray> components;
    if (!splitAbsolutePath(path, &components))
        return untrusted(path, "is not a plain absolute path");
    Descriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QByteArray walked = "/";
    const QByteArray name = components.takeLast();
    for (qsizetype index = 0;; ++index) {
        // The status is taken from the open descriptor, so it describes the very folder the next
        // openat starts from. An open that failed in the previous round for another reason than a
        // link is reported here, with `walked` already naming that folder.
        struct stat status {};
        if (!folder.isValid() || ::fstat(folder.get(), &status) != 0)
            return QStringLiteral("%1: %2").arg(QFile::decodeName(walked), describe(errno));
        if (const QString reason = untrustedStatusReason(walked, status, installerUser); !reason.isEmpty())
            return reason;
        // Leaves only after the check above, so the folder that holds the program is checked as
        // well.
        if (index == components.size())
            break;
        const QByteArray &component = components.at(index);
        walked = walked == "/" ? walked + component : walked + '/' + component;
        folder =
            Descriptor(::openat(folder.get(), component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A link on the way could be pointed elsewhere by whoever owns the folder it lies in.
        if (!folder.isValid() && (errno == ELOOP || errno == ENOTDIR))
            return untrusted(walked, "is a symbolic link or no folder");
    }
    const QByteArray program = walked == "/" ? walked + name : walked + '/' + name;
    struct stat status {};
    // The last component is not followed, so a link shows up as a link and reaches the branch
    // below.
    if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return QStringLiteral("%1: %2").arg(QFile::decodeName(program), describe(errno));
    if (S_ISLNK(status.st_mode)) {
        // The link itself can only be replaced by whoever may change its folder (checked above);
        // where it leads is checked as a source of its own. A bundled program may be a link to the
        // system's (git-lfs is).
        char resolved[PATH_MAX];
        // One link is resolved, no more. realpath returns a path free of links, so finding one
        // again on the second pass means that something changed in between.
        if (depth > 0 || ::realpath(program.constData(), resolved) == nullptr)
            return untrusted(program, "is a symbolic link that leads nowhere the installer can check");
        return untrustedSourceReasonAtDepth(QByteArray(resolved), installerUser, depth + 1);
    }
    if (!S_ISREG(status.st_mode))
        return untrusted(program, "is not a program");
    return untrustedStatusReason(program, status, installerUser);
}

VLInstallCLIReply makeLink(const QByteArray &source, const QByteArray &destination,
                           const VLInstallCLIConfiguration &configuration)
{
    // The match is byte for byte, so another spelling of the same place, such as one with "..", is
    // refused.
    if (destination != configuration.launcherDestination() && destination != configuration.gitLFSDestination())
        return failure(QStringLiteral("The tools installer does not write to %1.").arg(QFile::decodeName(destination)));
    struct stat sourceStatus {};
    // Only the place of the source itself has to be inside the install root. lstat does not follow
    // it, so a bundled link counts as present even before its target is checked.
    if (!isInside(source, configuration.installRoot) || ::lstat(source.constData(), &sourceStatus) != 0)
        return failure(QStringLiteral("The tools installer links only programs of the application, not %1.")
                           .arg(QFile::decodeName(source)));
    if (const QString reason = vl_untrustedSourceReason(source, configuration.installerUser); !reason.isEmpty())
        return failure(reason);

    QList<QByteArray> below;
    // Can still fail after the match above: a prefix with an empty, "." or ".." component gives a
    // destination that cannot be split.
    if (!componentsBelowPrefix(destination, configuration.toolsPrefix, &below))
        return failure(QStringLiteral("The tools installer does not write to %1.").arg(QFile::decodeName(destination)));
    const QByteArray name = below.takeLast();
    const Descriptor folder = openFolderBelowPrefix(configuration.toolsPrefix, below, true);
    if (!folder.isValid())
        return failure(describe(errno));
    // Nothing there is the usual case, not worth a line.
    if (::unlinkat(folder.get(), name.constData(), 0) != 0 && errno != ENOENT) {
        // The work goes on after this: if the old item is still there, symlinkat fails with EEXIST
        // and that becomes the reply. The line goes to stderr because the replies have the output
        // to themselves.
        std::fprintf(stderr, "Error removing item at %s: %s\n", destination.constData(), std::strerror(errno));
    }
    // The link holds the source path as requested, not the target that the check may have resolved
    // it to.
    if (::symlinkat(source.constData(), folder.get(), name.constData()) != 0)
        return failure(describe(errno));
    return {true, {}};
}

VLInstallCLIReply removeOldLink(const QByteArray &destination, const VLInstallCLIConfiguration &configuration)
{
    // Only the two tool links: the earlier edition's links elsewhere are not the installer's to judge.
    if (destination != configuration.launcherDestination() && destination != configuration.gitLFSDestination())
        return failure(QStringLiteral("The tools installer does not remove %1.").arg(QFile::decodeName(destination)));
    QList<QByteArray> below;
    if (!componentsBelowPrefix(destination, configuration.toolsPrefix, &below))
        return failure(QStringLiteral("The tools installer does not remove %1.").arg(QFile::decodeName(destination)));
    const QByteArray name = below.takeLast();
    // Nothing is created when removing, so a missing folder is reported as a failure.
    const Descriptor folder = openFolderBelowPrefix(configuration.toolsPrefix, below, false);
    if (!folder.isValid())
        return failure(describe(errno));
    struct stat status {};
    if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(describe(errno));
    const QString refusal =
        QStringLiteral("%1 is not a link of an earlier edition's tools.").arg(QFile::decodeName(destination));
    // A regular file or a folder under the tool's name is left alone.
    if (!S_ISLNK(status.st_mode))
        return failure(refusal);
    QByteArray target(PATH_MAX, '\0');
    // readlinkat adds no terminating zero and returns the length, so the buffer is cut to that
    // length before it is read.
    const ssize_t length = ::readlinkat(folder.get(), name.constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return failure(describe(errno));
    target.truncate(length);
    // One whole component of the target must equal the bundle name; a folder whose name merely
    // contains it does not count.
    if (!target.split('/').contains(QByteArray(VLInstallCLIOldBundleName)))
        return failure(refusal);
    if (::unlinkat(folder.get(), name.constData(), 0) != 0)
        return failure(describe(errno));
    return {true, {}};
}

}  // namespace

QString vl_untrustedSourceReason(const QByteArray &path, uid_t installerUser)
{
    return untrustedSourceReasonAtDepth(path, installerUser, 0);
}

QByteArray VLInstallCLIConfiguration::launcherDestination() const
{
    // Expects a prefix without a trailing slash: a doubled one would make an empty component,
    // which splitAbsolutePath refuses.
    return toolsPrefix + "/bin/" + VLInstallCLILauncherLinkName;
}

QByteArray VLInstallCLIConfiguration::gitLFSDestination() const
{
    return toolsPrefix + "/bin/" + VLInstallCLIGitLFSLinkName;
}

VLInstallCLIConfiguration VLInstallCLIConfiguration::forRunningInstaller()
{
    VLInstallCLIConfiguration configuration;
    configuration.toolsPrefix = VLInstallCLIToolsPrefix;
    const QByteArray override = qgetenv("VANTREL_TOOLS_PREFIX");
    // pkexec sets PKEXEC_UID, so the override is ignored there. In other runs it counts only when
    // it is absolute.
    if (!qEnvironmentVariableIsSet("PKEXEC_UID") && override.startsWith('/'))
        configuration.toolsPrefix = override;
    // "/opt/tools//" becomes "/opt/tools", while "/" alone stays.
    while (configuration.toolsPrefix.size() > 1 && configuration.toolsPrefix.endsWith('/'))
        configuration.toolsPrefix.chop(1);
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // Going up twice drops the program's name and its folder: "/opt/app/bin/installer" gives
    // "/opt/app". Because the executable's path is resolved first, starting it through a link does
    // not move the root.
    configuration.installRoot = QFile::encodeName(QFileInfo(QFileInfo(executable).path()).path());
    configuration.installerUser = ::geteuid();
    return configuration;
}

VLInstallCLIReply vl_handleInstallRequest(const QByteArray &sourcePath, const QByteArray &destinationPath,
                                          const VLInstallCLIConfiguration &configuration)
{
    if (destinationPath.isEmpty())
        return failure(QStringLiteral("The request names no destination."));
    // An empty source is a request to remove, not a mistake, and only the destination has to be
    // given.
    if (sourcePath.isEmpty())
        return removeOldLink(destinationPath, configuration);
    return makeLink(sourcePath, destinationPath, configuration);
}

QByteArray vl_replyLineForRequestLine(const QByteArray &requestLine, const VLInstallCLIConfiguration &configuration)
{
    // A line that is not JSON, or not an object, gives an empty object here. Both values are then
    // undefined, and the line gets the same failure reply as one that lacks a path.
    const QJsonObject request = QJsonDocument::fromJson(requestLine).object();
    const QJsonValue source = request.value(QLatin1String(VLInstallCLISourcePathKey));
    const QJsonValue destination = request.value(QLatin1String(VLInstallCLIDestinationPathKey));
    VLInstallCLIReply reply;
    if (!source.isString() || !destination.isString())
        reply = failure(QStringLiteral("The request lacks a source or a destination path."));
    else
        reply = vl_handleInstallRequest(QFile::encodeName(source.toString()), QFile::encodeName(destination.toString()),
                                        configuration);
    QJsonObject answer{{QLatin1String(VLInstallCLISuccessKey), reply.success}};
    if (!reply.errorString.isEmpty())
        answer.insert(QLatin1String(VLInstallCLIErrorKey), reply.errorString);
    // Compact JSON holds no line break, as those inside strings are escaped, so the newline added
    // here is the only one and marks the end of the reply.
    return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}

int vl_serveInstallRequests(std::FILE *input, std::FILE *output, const VLInstallCLIConfiguration &configuration)
{
    // getline allocates this buffer, enlarges it when needed and reuses it for the next line, so
    // it is freed once, after the loop.
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    // getline returns -1 at the end of the input and on a read error, and both end the loop. A
    // last line without a newline is still served.
    while ((length = ::getline(&line, &capacity, input)) >= 0) {
        const QByteArray reply = vl_replyLineForRequestLine(QByteArray(line, length).trimmed(), configuration);
        std::fwrite(reply.constData(), 1, size_t(reply.size()), output);
        // Output to a pipe is held back until its buffer fills, so without the flush a program
        // waiting for this reply before its next request would wait forever.
        std::fflush(output);
    }
    std::free(line);
    return 0;
}
