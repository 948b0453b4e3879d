// Detached commits and index trees: the backup commit that keeps changes before they are
// discarded, built in the connection's in-memory index without touching the index file, HEAD or
// any reference.

#include "VLGitConnection.h"

#include "VLGitError.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

namespace {

// The repository's signature at the current time. Without a configured name or address the
// commit still gets one: the user's login name and login@host, as git makes them.
int repositorySignature(VLGitOwned<git_signature> &out, git_repository *repository)
{
    git_signature *signature = nullptr;
    // This succeeds when both user.name and user.email are configured, so everything below serves
    // only a repository where at least one is missing or unusable.
    if (git_signature_default(&signature, repository) == 0) {
        out.reset(signature);
        return 0;
    }
    // The failure is handled here, so its message is dropped before it can be mistaken for the
    // cause of a later error.
    git_error_clear();

    QByteArray name;
    QByteArray email;
    git_config *config = nullptr;
    // git_config_get_string works only on a snapshot. The strings it returns belong to that
    // snapshot, so they are copied into name and email before ownedConfig frees it at the end of
    // this block.
    if (git_repository_config_snapshot(&config, repository) == 0) {
        VLGitOwned<git_config> ownedConfig(config);
        const char *value = nullptr;
        if (git_config_get_string(&value, config, "user.name") == 0)
            name = value;
        if (git_config_get_string(&value, config, "user.email") == 0)
            email = value;
    }
    git_error_clear();
    // The login stays empty when the user id has no entry in the user database, and a fixed name
    // then takes its place.
    QByteArray login;
    if (const passwd *user = getpwuid(getuid()))
        login = user->pw_name;
    if (login.isEmpty())
        login = "vantrel";
    // Each half falls back on its own: with user.name "Ann" and no user.email, login "ann" and
    // host "mac", the result is Ann with ann@mac. A value of blanks alone counts as missing.
    if (name.trimmed().isEmpty())
        name = login;
    if (email.trimmed().isEmpty()) {
        char host[256] = {};
        // The length is one less than the buffer because gethostname need not terminate a name it
        // cuts short; the last zero byte then ends the string.
        if (gethostname(host, sizeof host - 1) != 0 || !host[0])
            std::strcpy(host, "localhost");
        email = login + '@' + host;
    }
    const int code = git_signature_now(&signature, name.constData(), email.constData());
    if (code < 0)
        return code;
    out.reset(signature);
    return 0;
}

// A path inside the work tree as git writes it: relative, without empty, "." or ".." components.
// libgit2 checks this only for files it finds; a path it does not find would count as deleted, and
// the backup would silently lack a file (an absolute path, for one, is looked for inside the work
// tree).
bool isWorkTreePath(const QByteArray &path)
{
    // A zero byte has to be refused because libgit2 receives a C string and would see only the
    // part before it.
    if (path.isEmpty() || path.startsWith('/') || path.contains('\0'))
        return false;
    // split keeps empty parts, so "a//b" gives "a", "", "b" and "dir/" gives "dir", "", and both
    // are refused. Names that merely contain dots, such as ".gitignore" or "..a", pass.
    const QList<QByteArray> components = path.split('/');
    return std::none_of(components.begin(), components.end(), [](const QByteArray &component) {
        return component.isEmpty() || component == "." || component == "..";
    });
}

}  // namespace

rx::Signal<VLGitCommitHandle> VLGitConnection::createDetachedCommitWithPaths(const QStringList &paths,
                                                                             const QString &message)
{
    QList<QByteArray> bytes;
    for (const QString &path : paths)
        bytes.append(QFile::encodeName(path));
    return createDetachedCommitWithPaths(bytes, message);
}

// The resulting tree is HEAD's tree with the given paths brought to their work tree state. With a
// and b in HEAD, and paths a (edited) and b (deleted), it holds only the new a. Changes to paths
// not listed are left out, even if they are staged.
rx::Signal<VLGitCommitHandle> VLGitConnection::createDetachedCommitWithPaths(const QList<QByteArray> &paths,
                                                                             const QString &message)
{
    VL_ASSERT(!paths.isEmpty());
    VL_ASSERT(!message.isNull());
    auto self = shared_from_this();

    // A repository without a readable HEAD commit starts from an empty tree and has no parent.
    const auto headCommit = HEADCommit().catchTo(rx::Signal<VLGitCommitHandle>::just(nullptr));
    const auto commit =
        rx::zip(headCommit, indexHandle())
            .flattenMap([self, paths, message](const std::tuple<VLGitCommitHandle, VLGitIndexHandle> &both) {
                const auto &[head, index] = both;
                // Entries staged earlier must go first, or they would end up in the backup when
                // there is no HEAD tree to replace them.
                auto filled = self->clearIndex(index);
                if (head) {
                    // The steps are chained with then because they emit no values and each relies
                    // on the index as the one before left it.
                    filled = filled.then([self, head, index] {
                        return self
                            ->withRepository<VLGitTreeHandle>([head](const VLGitRepositoryHandle &repository) {
                                git_tree *tree = nullptr;
                                const int code = git_commit_tree(&tree, head.get());
                                if (code < 0)
                                    return rx::Signal<VLGitTreeHandle>::error(vl_gitError(code));
                                return rx::Signal<VLGitTreeHandle>::just(vl_gitShare(tree, repository));
                            })
                            .flattenMap(
                                [self, index](const VLGitTreeHandle &tree) { return self->addTree(tree, index); });
                    });
                }
                const auto withPaths = filled.then([self, paths, index] {
                    // Deferred so that the loop runs on subscription, after HEAD's tree is in the
                    // index. The first path that fails ends the loop, and no tree or commit is
                    // made.
                    return rx::Signal<rx::Unit>::defer([paths, index] {
                               for (const QByteArray &bytes : paths) {
                                   if (!isWorkTreePath(bytes)) {
                                       // No libgit2 call has failed at this point, so the message
                                       // is set by hand to accompany the code.
                                       git_error_set_str(GIT_ERROR_INVALID,
                                                         (QByteArray("invalid path: '") + bytes + '\'').constData());
                                       return rx::Signal<rx::Unit>::error(vl_gitError(GIT_EINVALIDSPEC));
                                   }
                                   // This stores the file's content as a blob in the object
                                   // database and takes ignored files too, so an ignored path that
                                   // is listed is still backed up.
                                   int code = git_index_add_bypath(index.get(), bytes.constData());
                                   if (code == GIT_ENOTFOUND) {
                                       // Gone from the work tree: the backup has no such file.
                                       git_error_clear();
                                       // A path that is in neither the work tree nor the index is
                                       // no error here; the removal then changes nothing.
                                       code = git_index_remove_bypath(index.get(), bytes.constData());
                                   }
                                   if (code < 0)
                                       return rx::Signal<rx::Unit>::error(vl_gitError(code));
                               }
                               return rx::Signal<rx::Unit>::empty();
                           })
                        .subscribeOn(self->serialScheduler);
                });
                return withPaths.then([self, index] { return self->writeTreeOfIndex(index); })
                    .flattenMap([self, head, message](const VLGitTreeHandle &tree) {
                        // Stays empty without a HEAD commit, which makes the backup a root commit.
                        std::vector<VLGitCommitHandle> parents;
                        if (head)
                            parents.push_back(head);
                        return self->createDetachedCommitWithTree(tree, message, parents);
                    });
            })
            .doFinished([self] { self->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
    return vl_benchmarkWithSelector(commit, "createDetachedCommitWithPaths", self);
}

// Works from the given tree alone and doesn't look at the index. The order of parents becomes the
// parent order of the commit.
rx::Signal<VLGitCommitHandle>
VLGitConnection::createDetachedCommitWithTree(const VLGitTreeHandle &tree, const QString &message,
                                              const std::vector<VLGitCommitHandle> &parents)
{
    VL_ASSERT(tree != nullptr);
    VL_ASSERT(!message.isNull());
    const auto commit =
        withRepository<VLGitCommitHandle>([tree, message, parents](const VLGitRepositoryHandle &repository) {
            // One signature serves as both author and committer, so the two carry the same name
            // and time.
            VLGitOwned<git_signature> signature;
            int code = repositorySignature(signature, repository.get());
            if (code < 0)
                return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
            // These are borrowed pointers; the handles captured in parents keep the commits alive
            // during the call.
            std::vector<const git_commit *> parentCommits;
            for (const VLGitCommitHandle &parent : parents)
                parentCommits.push_back(parent.get());
            git_oid oid;
            // No reference to update: the commit is reachable only through its id.
            code =
                git_commit_create(&oid, repository.get(), nullptr, signature.get(), signature.get(), nullptr,
                                  message.toUtf8().constData(), tree.get(), parentCommits.size(), parentCommits.data());
            if (code < 0)
                return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
            git_commit *created = nullptr;
            // Creation yields only an id, so the commit is looked up to get an object that can be
            // handed out.
            code = git_commit_lookup(&created, repository.get(), &oid);
            if (code < 0)
                return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
            return rx::Signal<VLGitCommitHandle>::just(vl_gitShare(created, repository));
        });
    return vl_benchmarkWithSelector(commit, "createDetachedCommitWithTree", shared_from_this());
}

// Empties the index in memory only; the index file would change only through git_index_write.
rx::Signal<rx::Unit> VLGitConnection::clearIndex(const VLGitIndexHandle &index)
{
    VL_ASSERT(index != nullptr);
    // The calls that change the index run on serialScheduler, since a git_index must not be
    // changed from several threads at once.
    return rx::Signal<rx::Unit>::defer([index] {
               const int code = git_index_clear(index.get());
               if (code < 0)
                   return rx::Signal<rx::Unit>::error(vl_gitError(code));
               return rx::Signal<rx::Unit>::empty();
           })
        .subscribeOn(serialScheduler);
}

rx::Signal<rx::Unit> VLGitConnection::addTree(const VLGitTreeHandle &tree, const VLGitIndexHandle &index)
{
    VL_ASSERT(tree != nullptr);
    VL_ASSERT(index != nullptr);
    return rx::Signal<rx::Unit>::defer([tree, index] {
               // Despite the method's name this replaces the whole content of the index instead of
               // merging into it, so paths have to be added afterwards or they would be lost.
               const int code = git_index_read_tree(index.get(), tree.get());
               if (code < 0)
                   return rx::Signal<rx::Unit>::error(vl_gitError(code));
               return rx::Signal<rx::Unit>::empty();
           })
        .subscribeOn(serialScheduler);
}

rx::Signal<VLGitTreeHandle> VLGitConnection::writeTreeOfIndex(const VLGitIndexHandle &index)
{
    VL_ASSERT(index != nullptr);
    return withRepository<VLGitTreeHandle>([index](const VLGitRepositoryHandle &repository) {
        git_oid oid;
        // Writes tree objects to the object database and leaves the index file alone. It fails
        // while the index holds conflict entries.
        int code = git_index_write_tree(&oid, index.get());
        if (code < 0)
            return rx::Signal<VLGitTreeHandle>::error(vl_gitError(code));
        git_tree *tree = nullptr;
        code = git_tree_lookup(&tree, repository.get(), &oid);
        if (code < 0)
            return rx::Signal<VLGitTreeHandle>::error(vl_gitError(code));
        return rx::Signal<VLGitTreeHandle>::just(vl_gitShare(tree, repository));
    });
}
