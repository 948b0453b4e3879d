/*
 * Defines the domain string that vl_gitError gives its errors.
 */
#include "VLGitErrorDomain.h"

const QString VLGitErrorDomain = QStringLiteral("VLGitErrorDomain");
