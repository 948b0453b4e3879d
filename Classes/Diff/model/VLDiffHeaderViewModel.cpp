/*
 * Feeds the diffstat property from a signal moved to the main thread; the destructor disposes the
 * binding, so a longer-lived signal stops updating the item.
 */
#include "VLDiffHeaderViewModel.h"

#include "Extensions/VLSignalExtensions.h"

VLDiffHeaderViewModel::VLDiffHeaderViewModel(QString filePath,
                                             const rx::Signal<VLGraphicalDiffstatViewModelPtr> &diffstatSignal)
    : path(std::move(filePath)), latestDiffstat(nullptr, QStringLiteral("diffstat"))
{
    binding = latestDiffstat.bind(vl_ensureDeliveryOnMainThread(diffstatSignal));
}

VLDiffHeaderViewModel::~VLDiffHeaderViewModel()
{
    binding.dispose();
}
