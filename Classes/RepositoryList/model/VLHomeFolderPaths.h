#pragma once

#include <QString>

// Paths as the set-up screens show and read them: the home folder written as "~".

// "~" for the home folder, "~/x" for a path inside it; other paths unchanged.
QString vl_pathAbbreviatingHome(const QString &path);
// The reverse: "~" and "~/x" become paths in the home folder; other paths unchanged.
QString vl_pathExpandingTilde(const QString &path);
