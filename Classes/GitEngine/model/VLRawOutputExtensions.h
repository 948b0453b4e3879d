#pragma once

#include "Error.h"

#include <QString>

// The raw output of a failed git run, as the repository's error handling keeps it for the user to
// read: git's own words, credentials redacted.

// User-information key of the raw output (text); its text is its own name.
extern const QString VLRawOutputErrorKey;  // "VLRawOutputErrorKey"

// The text stored under VLRawOutputErrorKey, or a null string.
QString vl_rawOutput(const Error &error);
