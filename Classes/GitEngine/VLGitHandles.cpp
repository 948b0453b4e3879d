#include "VLGitHandles.h"

#include <mutex>

void vl_initializeLibgit2()
{
    // libgit2 stays initialised for the rest of the process; shutting it down while another
    // thread might still hold a handle would be unsafe and gains nothing.
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}
