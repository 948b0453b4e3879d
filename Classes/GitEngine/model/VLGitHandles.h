#pragma once

#include <git2.h>

#include <memory>

// Ownership of libgit2 objects. Every object libgit2 hands out is wrapped at once in one of these
// types, so that it is freed exactly once with its own free function, whatever path the code takes.
//
// Objects that belong to a repository (references, commits, trees, indexes, configurations,
// remotes) are shared handles that also keep their repository alive: libgit2 frees an object's
// memory through its repository, so the repository must outlive it.
//
// A handle is used only on the scheduler of the connection that opened its repository (libgit2
// objects are not safe to use from two threads at once); what leaves a connection is copied into
// plain values (VLGitOID, VLGitBranch, VLGitRemote, …).

// Makes sure libgit2 is initialised; the first call in the process does it, later calls return at
// once. Every code path that calls libgit2 calls this first (the connection does it for its work).
void vl_initializeLibgit2();

// The free function of each libgit2 type, by overload, so that one deleter serves them all.
inline void vl_gitFree(git_repository *object)
{
    git_repository_free(object);
}
inline void vl_gitFree(git_reference *object)
{
    git_reference_free(object);
}
inline void vl_gitFree(git_commit *object)
{
    git_commit_free(object);
}
inline void vl_gitFree(git_tree *object)
{
    git_tree_free(object);
}
inline void vl_gitFree(git_tree_entry *object)
{
    git_tree_entry_free(object);
}
inline void vl_gitFree(git_object *object)
{
    git_object_free(object);
}
inline void vl_gitFree(git_index *object)
{
    git_index_free(object);
}
inline void vl_gitFree(git_config *object)
{
    git_config_free(object);
}
inline void vl_gitFree(git_config_iterator *object)
{
    git_config_iterator_free(object);
}
inline void vl_gitFree(git_remote *object)
{
    git_remote_free(object);
}
inline void vl_gitFree(git_revwalk *object)
{
    git_revwalk_free(object);
}
inline void vl_gitFree(git_submodule *object)
{
    git_submodule_free(object);
}
inline void vl_gitFree(git_diff *object)
{
    git_diff_free(object);
}
inline void vl_gitFree(git_patch *object)
{
    git_patch_free(object);
}
inline void vl_gitFree(git_status_list *object)
{
    git_status_list_free(object);
}
inline void vl_gitFree(git_branch_iterator *object)
{
    git_branch_iterator_free(object);
}
inline void vl_gitFree(git_reference_iterator *object)
{
    git_reference_iterator_free(object);
}
inline void vl_gitFree(git_signature *object)
{
    git_signature_free(object);
}
inline void vl_gitFree(git_blob *object)
{
    git_blob_free(object);
}
inline void vl_gitFree(git_buf *buffer)
{
    git_buf_dispose(buffer);
}
inline void vl_gitFree(git_strarray *array)
{
    git_strarray_dispose(array);
}

struct VLGitFreer {
    template <class T>
    void operator()(T *object) const
    {
        if (object)
            vl_gitFree(object);
    }
};

// Sole ownership, for objects that live within one function.
template <class T>
using VLGitOwned = std::unique_ptr<T, VLGitFreer>;

// Shared ownership, for objects that travel on signals within a connection.
template <class T>
using VLGitShared = std::shared_ptr<T>;

using VLGitRepositoryHandle = VLGitShared<git_repository>;
using VLGitReferenceHandle = VLGitShared<git_reference>;
using VLGitCommitHandle = VLGitShared<git_commit>;
using VLGitTreeHandle = VLGitShared<git_tree>;
using VLGitIndexHandle = VLGitShared<git_index>;
using VLGitConfigHandle = VLGitShared<git_config>;
using VLGitRemoteHandle = VLGitShared<git_remote>;
using VLGitSubmoduleHandle = VLGitShared<git_submodule>;

// Takes ownership of a repository that libgit2 opened.
inline VLGitRepositoryHandle vl_gitShareRepository(git_repository *repository)
{
    return VLGitRepositoryHandle(repository, VLGitFreer());
}

// Loads the parts of a repository that libgit2 would load on first use (the object database, the
// references, the configuration), before the handle is shared between threads.
//
// Two threads using a handle for the first time at once would each load them, losing all copies
// but one; and libgit2 loses the object database it fails to load on first use, which happens when
// the repository's folder goes away while work on it is under way. Loaded here, and on its own
// before it is handed to the repository, the object database is never loaded later, and one that
// cannot be loaded fails the opening instead (< 0, with libgit2's error).
int vl_gitLoadRepositoryParts(git_repository *repository);

// Takes ownership of an object of the repository; the handle keeps the repository alive.
template <class T>
VLGitShared<T> vl_gitShare(T *object, const VLGitRepositoryHandle &owner)
{
    return VLGitShared<T>(object, [owner](T *pointer) {
        if (pointer)
            vl_gitFree(pointer);
    });
}

// An empty git_buf that frees its memory when it goes out of scope.
struct VLGitBuffer {
    git_buf buffer = GIT_BUF_INIT;
    VLGitBuffer() = default;
    VLGitBuffer(const VLGitBuffer &) = delete;
    VLGitBuffer &operator=(const VLGitBuffer &) = delete;
    ~VLGitBuffer() { git_buf_dispose(&buffer); }
    git_buf *get() { return &buffer; }
    const char *data() const { return buffer.ptr ? buffer.ptr : ""; }
};

// Handles of diffs, patches and revision walks. A patch keeps its diff alive, and a walk the
// repository it walks.
class VLGitRevisionWalk;
using VLGitDiffHandle = VLGitShared<git_diff>;
using VLGitPatchHandle = VLGitShared<git_patch>;
using VLGitRevwalkHandle = std::shared_ptr<VLGitRevisionWalk>;

// The commit id a reference finally points to, through symbolic references. A reference that ends
// at no object (a dangling symbolic one) is GIT_ENOTFOUND.
int vl_gitResolvedTarget(git_oid *out, git_reference *reference);
