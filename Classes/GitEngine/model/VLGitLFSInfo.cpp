/*
 * Holds what is known about one Git LFS pointer and converts it to and from a variant map, with a
 * hash over the same four values.
 */
#include "VLGitLFSInfo.h"

#include "Log.h"

#include <QHash>

VLGitLFSInfo::VLGitLFSInfo(const QByteArray &pointerData, qint64 size, bool local, const QUrl &fileURL)
    : pointer(pointerData), objectSize(size), local(local), url(fileURL)
{
    VL_ASSERT(!pointerData.isNull());
}

QVariantMap VLGitLFSInfo::archive() const
{
    QVariantMap map{{QStringLiteral("size"), objectSize},
                    {QStringLiteral("local"), local},
                    {QStringLiteral("pointerData"), pointer}};
    // An absent key reads back as an empty URL, so nothing is lost.
    if (!url.isEmpty())
        map.insert(QStringLiteral("fileURL"), url);
    return map;
}

std::optional<VLGitLFSInfo> VLGitLFSInfo::unarchive(const QVariantMap &archive)
{
    const QVariant pointer = archive.value(QStringLiteral("pointerData"));
    // Only the pointer is required; a missing size becomes 0 and a missing local flag false.
    if (pointer.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return VLGitLFSInfo(pointer.toByteArray(), archive.value(QStringLiteral("size")).toLongLong(),
                        archive.value(QStringLiteral("local")).toBool(),
                        archive.value(QStringLiteral("fileURL")).toUrl());
}

size_t qHash(const VLGitLFSInfo &info, size_t seed)
{
    // Objects that compare equal must hash equal.
    return qHashMulti(seed, info.pointerData(), info.size(), info.isLocal(), info.fileURL());
}
