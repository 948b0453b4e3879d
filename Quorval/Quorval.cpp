/*
 * Answers with the version string compiled in from VANTREL_VERSION.
 */
#include "Quorval.h"

QString qrv_libraryVersion()
{
    return QStringLiteral(VANTREL_VERSION);
}
