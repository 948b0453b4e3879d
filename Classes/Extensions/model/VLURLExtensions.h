#pragma once

#include <QUrl>

// Identity of file locations by the paths they name.

// Whether both URLs name the same file path (exactly, case-sensitive, a trailing slash ignored).
// False when the receiver is not a file URL.
bool vl_isEqualToFileURL(const QUrl &url, const QUrl &other);

// A hash consistent with vl_isEqualToFileURL.
size_t vl_fileURLHash(const QUrl &url);
