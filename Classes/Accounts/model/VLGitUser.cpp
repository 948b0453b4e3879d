/*
 * Makes author identities, asserting that the e-mail is not null (an empty one passes).
 */
#include "VLGitUser.h"

#include "Log.h"

std::shared_ptr<VLGitUser> VLGitUser::gitUserWithEmail(const QString &email, const QString &name)
{
    VL_ASSERT(!email.isNull());
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<VLGitUser>(new VLGitUser(email, name.isEmpty() ? QString() : name));
}
