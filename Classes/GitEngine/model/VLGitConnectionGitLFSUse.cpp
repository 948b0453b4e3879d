// Whether a repository uses Git LFS: the lfs filter named in one of its attributes files.

#include "VLGitConnection.h"

#include "VLRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <functional>

namespace {

const QRegularExpression &lfsFilterPattern()
{
    static const auto *const pattern = new QRegularExpression(QStringLiteral("filter\\s*=\\s*lfs"));
    return *pattern;
}

}  // namespace

rx::Signal<bool> VLGitConnection::checkForGitLFSFilterWithURL(const QUrl &URL)
{
    VL_ASSERT(URL.isLocalFile());
    // Nothing is opened until someone subscribes, and each subscription reads the file afresh.
    auto check = rx::Signal<bool>::defer([URL] {
        const QString path = URL.toLocalFile();
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            // errno is copied at once, because a later call could overwrite it before the error is
            // built.
            const int number = errno;
            // A file that does not exist, or whose parent is not a folder, names no filter: the
            // answer is false and not an error. Other failures, such as missing read permission,
            // are reported with the path.
            if (number == ENOENT || number == ENOTDIR)
                return rx::Signal<bool>::just(false);
            return rx::Signal<bool>::error(Error::fromErrno(number, {{ErrorFilePathKey, path}}));
        }
        QFile file;
        // With AutoCloseHandle the QFile closes the descriptor once open has succeeded; when open
        // fails it is closed by hand below.
        if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(descriptor);
            return rx::Signal<bool>::error(Error::fromErrno(EIO, {{ErrorFilePathKey, path}}));
        }
        // The pattern is plain ASCII, so the bytes are searched as they are: a file that is not
        // UTF-8 still answers.
        const QString text = QString::fromLatin1(file.readAll());
        return rx::Signal<bool>::just(lfsFilterPattern().match(text).hasMatch());
    });
    return vl_benchmarkWithSelector(check.subscribeOn(scheduler()), "checkForGitLFSFilterWithURL", shared_from_this());
}

rx::Signal<QUrl> VLGitConnection::gitAttributesURLs()
{
    auto self = shared_from_this();
    // This URL is emitted whether or not the file exists; checkForGitLFSFilterWithURL answers
    // false for a missing one.
    const auto infoAttributes = gitDirectoryURL().map([](const QUrl &gitDirectory) {
        return QUrl::fromLocalFile(QDir(gitDirectory.toLocalFile()).filePath(QStringLiteral("info/attributes")));
    });
    const auto workTreeFiles =
        submodulesByPath().flattenMap([self](const QMap<QString, VLGitSubmoduleHandle> &submodules) {
            const VLFileLocationPtr location = self->owner->fileLocation();
            const QString root = location ? location->fileReferencePath() : QString();
            QSet<QString> submoduleFolders;
            // Submodule paths are relative to the root, so they are made absolute and cleaned in
            // the same way as the walked entries: root "/w" and key "libs/a" give "/w/libs/a".
            // Without that the text comparison in the walk would miss them.
            for (auto it = submodules.begin(); it != submodules.end(); ++it)
                submoduleFolders.insert(QDir::cleanPath(QDir(root).filePath(it.key())));
            return rx::Signal<QUrl>::create([root, submoduleFolders](const rx::SubscriberPtr<QUrl> &subscriber) {
                // An empty root must stop here, since QDir would take an empty path for the
                // current directory.
                if (root.isEmpty()) {
                    subscriber->sendCompleted();
                    return rx::Disposable();
                }
                // Hidden folders are walked too; links are not followed, so no folder is walked twice
                // and nothing outside the work tree is read.
                std::function<void(const QString &)> walk = [&](const QString &folder) {
                    const QFileInfoList entries = QDir(folder).entryInfoList(
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
                    for (const QFileInfo &entry : entries) {
                        // The walk runs synchronously, so this test is what ends it early once the
                        // subscriber has its answer; each level of the recursion returns at its
                        // next entry.
                        if (subscriber->isDisposed())
                            return;
                        if (entry.isDir() && !entry.isSymLink()) {
                            if (!submoduleFolders.contains(QDir::cleanPath(entry.filePath())))
                                walk(entry.filePath());
                        } else if (entry.fileName() == QStringLiteral(".gitattributes")) {
                            subscriber->sendNext(QUrl::fromLocalFile(entry.filePath()));
                        }
                    }
                };
                walk(root);
                subscriber->sendCompleted();
                return rx::Disposable();
            });
        });
    // The work tree is walked only after info/attributes has been delivered, so a match there can
    // spare the whole walk.
    return infoAttributes.concat(workTreeFiles.subscribeOn(scheduler()));
}

rx::Signal<bool> VLGitConnection::usingGitLFS()
{
    auto self = shared_from_this();
    // The files are checked one after another in order. Only true answers pass the filter, and the
    // appended false is reached when none did: false, true gives true, while false, false gives
    // the final false. take(1) ends the search at the first match, and a file that cannot be read
    // fails the whole signal.
    auto uses = gitAttributesURLs()
                    .map([self](const QUrl &url) { return self->checkForGitLFSFilterWithURL(url); })
                    .concat()
                    .filter([](const bool &named) { return named; })
                    .concat(rx::Signal<bool>::just(false))
                    .take(1);
    return vl_benchmarkWithSelector(uses, "usingGitLFS", self);
}
