#pragma once

// The shared library Quorval: building and describing error values, and recovery options whose
// choice continues the work that failed.
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAdditions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "QRVErrorRecoveryAttempting.h"
#include "QRVErrorRecoveryOption.h"

#include <QString>

// The shared library's own version, which the program checks against the one it was built with.
QString qrv_libraryVersion();
