#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Paths of files in a repository, kept as the bytes git and libgit2 give them. A file name on
// this platform is any bytes but "/" and NUL; two different names may decode to the same text
// (an invalid byte and the replacement character both show as "�"), so text is derived from the
// bytes for showing, never the other way round, and nothing that names a file is rebuilt from it.

// The folder and the repository-relative path joined by "/", byte for byte. No part is
// interpreted: a path starting with ":" (which some text-path helpers take for a resource) or
// holding ".." stays what it says.
QByteArray vl_pathByAppendingPath(const QByteArray &folder, const QByteArray &relativePath);

// The path as text for people: UTF-8, with bytes that are no UTF-8 shown as replacement
// characters. A null path gives a null text.
QString vl_displayPath(const QByteArray &path);

// The file URL of an absolute path whose bytes it keeps (percent-encoded where they are no UTF-8),
// and the path bytes of a file URL: vl_pathOfFileURL(vl_fileURLWithPath(p)) == p for every path.
QUrl vl_fileURLWithPath(const QByteArray &absolutePath);
QByteArray vl_pathOfFileURL(const QUrl &fileURL);
