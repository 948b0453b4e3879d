/*
 * Searches a folder tree for ".git" folders and tells a delegate about the folder around each one
 * it reports. scanRepositoriesAtURL hands the walk to a low-priority queue, where it goes breadth
 * first through a queue of canonical paths. A set of device and inode pairs keeps a folder from
 * being walked twice, however links lead to it. Results go through report, which posts them to the
 * main thread, so the delegate is called there and not on the scanning queue. The mutex guards the
 * delegate, which is set and read on different threads.
 */
#include "VLRepositoryScanner.h"

#include "Dispatch/DispatchQueue.h"
#include "Log.h"
#include "MainThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

void VLRepositoryScannerDelegate::scannerDidFindRepositoryAtURL(VLRepositoryScanner &, const QUrl &)
{}
void VLRepositoryScannerDelegate::scannerDidFinishScanningURL(VLRepositoryScanner &, const QUrl &)
{}

namespace {

using Identity = std::pair<dev_t, ino_t>;

struct Child {
    QByteArray name;
    unsigned char type;
};

// The immediate children of the folder, in name order; none when it cannot be read.
std::vector<Child> listFolder(const QByteArray &path)
{
    std::vector<Child> children;
    DIR *folder = ::opendir(path.constData());
    if (!folder)
        return children;
    while (const dirent *entry = ::readdir(folder)) {
        // Copied at once, because the next readdir may overwrite the entry.
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        // Some file systems do not give the type with the name. Links are not followed here, so
        // they stay DT_LNK and get the check on their target later. If the call fails the type
        // remains unknown and the scan passes the entry over.
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : DT_REG;
        }
        children.push_back({name, type});
    }
    ::closedir(folder);
    std::sort(children.begin(), children.end(),
              [](const Child &left, const Child &right) { return left.name < right.name; });
    return children;
}

// Follows links and gives the device and inode, which stay the same whichever path leads to the
// folder. Gives nullopt for anything that is not a folder or cannot be reached.
std::optional<Identity> folderIdentity(const QByteArray &path)
{
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return Identity(status.st_dev, status.st_ino);
}

QByteArray canonicalPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return {};
    return QByteArray(resolved);
}

QByteArray childPath(const QByteArray &folder, const QByteArray &name)
{
    // The root folder already ends in a slash: "/" and "a" give "/a", not "//a".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool isInside(const QByteArray &path, const QByteArray &root)
{
    // The added slash keeps "/a/bc" from counting as inside "/a/b". Both paths must be canonical,
    // as this compares text alone.
    return path == root || root == "/" || path.startsWith(root + '/');
}

QByteArray lastComponent(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QUrl fileURL(const QByteArray &path)
{
    return QUrl::fromLocalFile(QFile::decodeName(path));
}

}  // namespace

std::shared_ptr<VLRepositoryScanner> VLRepositoryScanner::scanner()
{
    return std::make_shared<VLRepositoryScanner>(Private());
}

void VLRepositoryScanner::setDelegate(const std::weak_ptr<VLRepositoryScannerDelegate> &delegate)
{
    std::lock_guard lock(mutex);
    weakDelegate = delegate;
}

std::shared_ptr<VLRepositoryScannerDelegate> VLRepositoryScanner::delegate() const
{
    std::lock_guard lock(mutex);
    return weakDelegate.lock();
}

const QStringList &VLRepositoryScanner::skippedNames()
{
    // Allocated once and never freed, so a scan still running while the process exits cannot meet
    // a destroyed list. Names are compared with case, hence both "Build" and "build".
    static const QStringList *const names = new QStringList{
        QStringLiteral("Cache"),   QStringLiteral("Caches"),   QStringLiteral(".svn"),   QStringLiteral("Build"),
        QStringLiteral("build"),   QStringLiteral("Builds"),   QStringLiteral(".Trash"), QStringLiteral("Library"),
        QStringLiteral("Dropbox"), QStringLiteral("Pictures"), QStringLiteral("Music"),  QStringLiteral("Movies")};
    return *names;
}

bool VLRepositoryScanner::shouldSkipURL(const QUrl &URL)
{
    return skippedNames().contains(QFileInfo(URL.toLocalFile()).fileName());
}

void VLRepositoryScanner::scanRepositoriesAtURL(const QUrl &folderURL)
{
    // The block holds a strong reference, so the scanner lives until the scan ends even if its
    // owner lets go of it.
    auto self = shared_from_this();
    vl::DispatchQueue::global(vl::DispatchPriority::Low).async([self, folderURL] {
        self->recursivelyScanRepositoriesAtURL(folderURL);
    });
}

void VLRepositoryScanner::report(void (VLRepositoryScannerDelegate::*call)(VLRepositoryScanner &, const QUrl &),
                                 const QUrl &URL)
{
    auto self = shared_from_this();
    vl::postToMainThread([self, call, URL] {
        // The delegate is looked up when the block runs, not when it is posted, so one replaced or
        // gone by then gets no call. delegate() has released the mutex by the time of the call, so
        // the delegate may call setDelegate from it.
        if (const auto delegate = self->delegate())
            ((*delegate).*call)(*self, URL);
    });
}

void VLRepositoryScanner::recursivelyScanRepositoriesAtURL(const QUrl &folderURL)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray root = canonicalPath(QFile::encodeName(folderURL.toLocalFile()));
    std::deque<QByteArray> queue;
    std::set<Identity> visited;
    // The chosen folder does not pass through visit, so it is scanned even if its own name is
    // hidden or on the skipped list. If it cannot be resolved the queue stays empty and only the
    // finish is reported.
    if (const auto identity = root.isEmpty() ? std::nullopt : folderIdentity(root)) {
        visited.insert(*identity);
        queue.push_back(root);
    }

    // Puts a folder at the end of the queue once per scan, or reports the repository a ".git"
    // folder stands for.
    const auto visit = [&](const QByteArray &path, const QByteArray &name) {
        if (name.startsWith('.') && name != ".git")
            return;
        if (skippedNames().contains(QFile::decodeName(name)))
            return;
        // Marked when queued, not when listed, so two links to one folder cannot both queue it.
        // This also ends loops from links that lead back to a parent.
        const auto identity = folderIdentity(path);
        if (!identity || !visited.insert(*identity).second)
            return;
        // For "/a/b/.git" the report names "/a/b". The ".git" folder is not queued, but the rest
        // of "/a/b" is still walked, so repositories nested in it are found too.
        if (name == ".git")
            report(&VLRepositoryScannerDelegate::scannerDidFindRepositoryAtURL,
                   fileURL(path.left(path.lastIndexOf('/'))));
        else
            queue.push_back(path);
    };

    while (!queue.empty() && !shouldStop()) {
        const QByteArray folder = queue.front();
        queue.pop_front();
        for (const Child &child : listFolder(folder)) {
            if (shouldStop())
                break;
            const QByteArray path = childPath(folder, child.name);
            if (child.type == DT_LNK) {
                // Only to a folder inside the chosen tree, as the folder it leads to.
                const QByteArray target = canonicalPath(path);
                if (!target.isEmpty() && isInside(target, root) && lastComponent(target) != ".git")
                    visit(target, lastComponent(target));
            } else if (child.type == DT_DIR) {
                visit(path, child.name);
            }
        }
    }

    VL_LOG(QStringLiteral("Scan took %1s").arg(timer.nsecsElapsed() / 1e9, 0, 'f', 6));
    // Sent after a stopped scan as well, and with the URL as the caller gave it, while the
    // repositories are reported by canonical path.
    report(&VLRepositoryScannerDelegate::scannerDidFinishScanningURL, folderURL);
}
