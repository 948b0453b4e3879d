/*
 * Fetches git's raw output from an error's user information.
 */
#include "VLRawOutputExtensions.h"

const QString VLRawOutputErrorKey = QStringLiteral("VLRawOutputErrorKey");

QString vl_rawOutput(const Error &error)
{
    const QVariant value = error.userInfoValue(VLRawOutputErrorKey);
    // Stored empty text is still valid, so it returns unchanged.
    return value.isValid() ? value.toString() : QString();
}
