#pragma once

#include <QString>

// The repository's error domain and the codes the repository model and the connection raise.
extern const QString VLRepositoryErrorDomain;  // "VLRepositoryErrorDomain"

enum VLRepositoryErrorCode {
    VLRepositoryErrorHEADCommitNotFound = 257,
    VLRepositoryErrorMissingRepository = 268,
    VLRepositoryErrorInvalidBranch = 280,
};
