// The branch, merge and publish commands' work.
#include "VLExistingRepositoryViewModel.h"
