/*
 * Holds one default-constructed QLocale that all callers share by reference.
 */
#include "VLNumberFormatterExtensions.h"

const QLocale &vl_sharedDecimalFormatter()
{
    static const QLocale formatter;
    return formatter;
}
