/*
 * Joins the names for display once, at construction, and replaces a null diffstat signal with an
 * empty one, so that diffstatSignal() always returns a usable signal.
 */
#include "VLChangedFileViewModel.h"

namespace {

QString fullDisplayNameOf(const QString &fileName, const std::optional<QString> &renamedFileName)
{
    if (!renamedFileName)
        return fileName;
    return fileName + QStringLiteral(" \u2192 ") + *renamedFileName;
}

}  // namespace

VLChangedFileViewModel::VLChangedFileViewModel(const QString &fileName, const std::optional<QString> &renamedFileName,
                                               const rx::Signal<VLGraphicalDiffstatViewModelPtr> &diffstatSignal)
    : name(fileName), renamedName(renamedFileName), displayName(fullDisplayNameOf(fileName, renamedFileName)),
      diffstat(diffstatSignal.isNull() ? rx::Signal<VLGraphicalDiffstatViewModelPtr>::empty() : diffstatSignal)
{}

bool VLChangedFileViewModel::isEqual(const VLChangedFileViewModel &other) const
{
    // The pointer test spares comparing a row with itself; new names match when both are absent or
    // both are equal.
    return this == &other || (name == other.name && renamedName == other.renamedName);
}
