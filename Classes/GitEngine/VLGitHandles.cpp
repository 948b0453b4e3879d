#include "VLGitHandles.h"

#include <mutex>

void vl_initializeLibgit2()
{
    // libgit2 stays initialised for the rest of the process; shutting it down while another
    // thread might still hold a handle would be unsafe and gains nothing.
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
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
