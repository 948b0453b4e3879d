/*
 * Flattens depth first by recursion: [1, [2, [3]], []] gives [1, 2, 3], the empty list adding
 * nothing.
 */
#include "VLArrayExtensions.h"

QVariantList vl_flattenedArray(const QVariantList &array)
{
    QVariantList flattened;
    for (const QVariant &element : array) {
        if (element.typeId() == QMetaType::QVariantList)
            flattened.append(vl_flattenedArray(element.toList()));
        else
            flattened.append(element);
    }
    return flattened;
}
