#include "VLGitHandles.h"

#include <git2/sys/repository.h>

#include <mutex>

void vl_initializeLibgit2()
{
    // libgit2 stays initialised for the rest of the process; shutting it down while another
    // thread might still hold a handle would be unsafe and gains nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        git_libgit2_init();
        // Commits are read once and copied into values of our own: kept in libgit2's cache as well,
        // a history of 50,000 commits held 30 MB of them for as long as its repository stayed open
        // (and a longer one up to the cache's 256 MB). Trees and tags stay cached.
        git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_COMMIT, size_t(0));
    });
}

int vl_gitResolvedTarget(git_oid *out, git_reference *reference)
{
    git_reference *resolved = nullptr;
    const int code = git_reference_resolve(&resolved, reference);
    if (code < 0)
        return code;
    VLGitOwned<git_reference> owned(resolved);
    const git_oid *target = git_reference_target(resolved);
    if (!target) {
        git_error_set_str(GIT_ERROR_REFERENCE, "the reference points to no object");
        return GIT_ENOTFOUND;
    }
    git_oid_cpy(out, target);
    return 0;
}

int vl_gitLoadRepositoryParts(git_repository *repository)
{
    git_buf objects = GIT_BUF_INIT;
    int code = git_repository_item_path(&objects, repository, GIT_REPOSITORY_ITEM_OBJECTS);
    git_odb *odb = nullptr;
    if (code == 0)
        code = git_odb_open(&odb, objects.ptr);
    git_buf_dispose(&objects);
    if (code < 0)
        return code;
    code = git_repository_set_odb(repository, odb);
    git_odb_free(odb);  // the repository holds its own
    if (code < 0)
        return code;
    // These two are only loaded early; one that fails is left to fail where it is used.
    git_refdb *refdb = nullptr;
    if (git_repository_refdb(&refdb, repository) == 0)
        git_refdb_free(refdb);
    git_config *config = nullptr;
    if (git_repository_config(&config, repository) == 0)
        git_config_free(config);
    git_error_clear();
    return 0;
}
