#pragma once

#include "VLGitHandles.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <string>
#include <unordered_set>

// Extension operations on libgit2 objects, for the connection's scheduler (where the objects live).

// Whether a shallow clone ends at the commit (".git/shallow" lists it). git shows such a commit as
// a root, whatever parents its object names: the repository lacks them, or holds them only by
// chance (a complete clone made shallow by a fetch keeps its older objects).
bool vl_isShallowBoundary(const git_commit *commit);
// The number of parents git gives the commit: none for a shallow boundary, else its own. The ids
// of those parents are git_commit_parent_id's.
unsigned int vl_parentCount(const git_commit *commit);

// While one lives on a thread, the shallow boundaries of its repository are those it was given
// (a walk's, read once when the walk was made) instead of ".git/shallow" read again for every
// commit asked about: a walk of 50,000 commits read it 50,000 times. Scopes nest.
class VLGitShallowScope {
public:
    VLGitShallowScope(git_repository *repository, const std::unordered_set<std::string> *boundaries);
    ~VLGitShallowScope();
    VLGitShallowScope(const VLGitShallowScope &) = delete;
    VLGitShallowScope &operator=(const VLGitShallowScope &) = delete;

private:
    friend bool vl_isShallowBoundary(const git_commit *commit);
    git_repository *repository;
    const std::unordered_set<std::string> *boundaries;
    const VLGitShallowScope *outer;
};
// The commit's first parent, the one its changes are shown against; null for a root commit and a
// shallow boundary (or when the parent cannot be read).
VLGitCommitHandle vl_preferredParent(const VLGitCommitHandle &commit);
// The commit's tree; null when it cannot be read, with libgit2's error code in errorCode.
VLGitTreeHandle vl_treeOfCommit(const VLGitCommitHandle &commit, int *errorCode = nullptr);

// A dictionary of the application's own per-repository values, kept in the standard preferences
// under the repository's key. Reading, changing and writing back take no lock: two writers at the
// same time can lose an entry.

// The absolute string of the file URL of the repository's working folder; a null string for a
// repository without one (a bare repository).
QString vl_repositoryKey(git_repository *repository);
// A copy of the stored dictionary (empty when none is stored); nothing without a key.
std::optional<QVariantMap> vl_metadataDictionary(git_repository *repository);
// Sets the entry and writes the whole dictionary back; nothing happens without a key.
void vl_storeObjectForKey(git_repository *repository, const QVariant &object, const QString &key);
void vl_removeStoredObjectForKey(git_repository *repository, const QString &key);
// The entry, or an invalid value.
QVariant vl_storedObjectForKey(git_repository *repository, const QString &key);
