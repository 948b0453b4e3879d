#pragma once

#include "APIRepository.h"

#include <QString>

// The name of the git remote that points at a hosted repository, used for a fork's parent: the
// repository's owner login. The login comes from the server and becomes a remote name (and so part
// of reference names and configuration keys), so it is checked here: the result is null when there
// is no owner login or when it is not a safe remote name (empty, starting with "-" or ".", holding
// "..", "@{", a slash, a backslash, white space, a control character or one of ~^:?*[, or ending in
// ".lock" or ".").
QString vl_upstreamRemoteName(const APIRepository &repository);
