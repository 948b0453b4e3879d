/*
 * Answers questions about commits with shallow clones taken into account, and keeps a dictionary
 * of values per repository in the user defaults. Parent count and first parent both depend on
 * vl_isShallowBoundary, which takes the boundaries from a matching scope on the thread or else
 * reads them afresh. Storing and removing each read the whole dictionary, change that copy and
 * write it back under the repository's key.
 */
#include "VLGitExtensions.h"

#include "UserDefaults.h"
#include "VLGitRevisionWalk.h"

#include <QFile>
#include <QUrl>

#include <string>
#include <unordered_set>

namespace {

// Head of the thread's chain of living scopes, linked through outer.
thread_local const VLGitShallowScope *innermostShallowScope = nullptr;

}  // namespace

VLGitShallowScope::VLGitShallowScope(git_repository *repository, const std::unordered_set<std::string> *boundaries)
    : repository(repository), boundaries(boundaries), outer(innermostShallowScope)
{
    innermostShallowScope = this;
}

VLGitShallowScope::~VLGitShallowScope()
{
    // Correct only when scopes end in the reverse order of their creation and on the same thread,
    // as local variables do.
    innermostShallowScope = outer;
}

bool vl_isShallowBoundary(const git_commit *commit)
{
    for (const VLGitShallowScope *scope = innermostShallowScope; commit && scope; scope = scope->outer) {
        // Repositories are compared by pointer, so a second handle opened on the same folder does
        // not match. The innermost match decides alone.
        if (scope->repository != git_commit_owner(commit))
            continue;
        if (scope->boundaries->empty())
            return false;
        char SHA[GIT_OID_HEXSZ + 1];
        git_oid_tostr(SHA, sizeof SHA, git_commit_id(commit));
        return scope->boundaries->count(SHA) > 0;
    }
    std::unordered_set<std::string> shallow;
    // A null commit skips the loop and stops here before its owner is asked for. Boundaries that
    // cannot be read count as none.
    if (!commit || VLGitRevisionWalk::shallowCommits(&shallow, git_commit_owner(commit)) < 0) {
        git_error_clear();
        return false;
    }
    if (shallow.empty())
        return false;
    char SHA[GIT_OID_HEXSZ + 1];
    git_oid_tostr(SHA, sizeof SHA, git_commit_id(commit));
    return shallow.count(SHA) > 0;
}

unsigned int vl_parentCount(const git_commit *commit)
{
    const unsigned int count = commit ? git_commit_parentcount(commit) : 0;
    // Testing the count first spares a root commit the boundary lookup. A boundary whose object
    // names two parents yields 0.
    return count == 0 || vl_isShallowBoundary(commit) ? 0 : count;
}

VLGitCommitHandle vl_preferredParent(const VLGitCommitHandle &commit)
{
    if (!commit || vl_parentCount(commit.get()) == 0)
        return nullptr;
    git_commit *parent = nullptr;
    if (git_commit_parent(&parent, commit.get(), 0) < 0) {
        git_error_clear();
        return nullptr;
    }
    // The parent belongs to the same repository, which the commit's handle keeps alive.
    return VLGitCommitHandle(parent, [commit](git_commit *pointer) { git_commit_free(pointer); });
}

VLGitTreeHandle vl_treeOfCommit(const VLGitCommitHandle &commit, int *errorCode)
{
    git_tree *tree = nullptr;
    // A null commit gives GIT_EINVALID without a libgit2 call, so no libgit2 message belongs to
    // that code.
    const int code = commit ? git_commit_tree(&tree, commit.get()) : GIT_EINVALID;
    if (errorCode)
        *errorCode = code;
    if (code < 0)
        return nullptr;
    // The tree belongs to the commit's repository, which the commit's handle keeps alive.
    return VLGitTreeHandle(tree, [commit](git_tree *pointer) { git_tree_free(pointer); });
}

QString vl_repositoryKey(git_repository *repository)
{
    const char *workdir = repository ? git_repository_workdir(repository) : nullptr;
    if (!workdir)
        return QString();
    return QUrl::fromLocalFile(QFile::decodeName(workdir)).toString();
}

std::optional<QVariantMap> vl_metadataDictionary(git_repository *repository)
{
    const QString key = vl_repositoryKey(repository);
    if (key.isNull())
        return std::nullopt;
    return UserDefaults::standardUserDefaults()->dictionaryForKey(key);
}

void vl_storeObjectForKey(git_repository *repository, const QVariant &object, const QString &key)
{
    auto dictionary = vl_metadataDictionary(repository);
    if (!dictionary)
        return;
    dictionary->insert(key, object);
    UserDefaults::standardUserDefaults()->setObject(*dictionary, vl_repositoryKey(repository));
}

void vl_removeStoredObjectForKey(git_repository *repository, const QString &key)
{
    auto dictionary = vl_metadataDictionary(repository);
    if (!dictionary)
        return;
    // Removing an absent key changes nothing, yet the dictionary is still written back.
    dictionary->remove(key);
    UserDefaults::standardUserDefaults()->setObject(*dictionary, vl_repositoryKey(repository));
}

QVariant vl_storedObjectForKey(git_repository *repository, const QString &key)
{
    const auto dictionary = vl_metadataDictionary(repository);
    // A repository without a key and an entry that was never stored look the same to the caller.
    return dictionary ? dictionary->value(key) : QVariant();
}
