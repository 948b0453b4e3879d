/*
 * Joins the name to the executable's folder; an absolute name comes back unchanged.
 */
#include "VLBundleExtensions.h"

#include "Bundle.h"

#include <QDir>

QString seriouslyFindPathForAlternativeExecutable(const QString &executableName)
{
    return QDir(vl::executableDirectory()).filePath(executableName);
}
