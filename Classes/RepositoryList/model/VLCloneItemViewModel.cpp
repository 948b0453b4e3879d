/*
 * Derives a clone row's name, folder suggestion and icon key once, in the constructor, and opens
 * the repository's web page on request.
 */
#include "VLCloneItemViewModel.h"

#include "GitEngine/VLCloneDestination.h"
#include "Log.h"

#include <QDesktopServices>

VLCloneItemViewModel::VLCloneItemViewModel(const APIRepositoryPtr &repository,
                                           const std::shared_ptr<const APIEntity> &entity)
    : hostedRepository(repository)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(entity != nullptr);
    // In ann's section her own tool shows as "tool", but one owned by team shows as "team/tool".
    name = repository->ownerLogin() == entity->login()
        ? repository->name()
        : QStringLiteral("%1/%2").arg(repository->ownerLogin(), repository->name());
    // The name comes from the server: it suggests no hidden folder and none that leads elsewhere.
    folderName = vl_suggestedCloneFolderName(repository->name());
    iconName = imageNameForRepository(*repository);
}

QString VLCloneItemViewModel::imageNameForRepository(const APIRepository &repository)
{
    // The fork test comes first, so a private fork gets the fork icon.
    const QString kind = repository.isFork()
        ? QStringLiteral("fork")
        : (repository.isPrivate() ? QStringLiteral("private") : QStringLiteral("repo"));
    return QStringLiteral("<VLCloneItemViewModel>-") + kind;
}

bool VLCloneItemViewModel::viewOnVantrel(const std::function<bool(const QUrl &)> &openWebPage) const
{
    const QUrl page = hostedRepository->htmlURL();
    // Any other scheme, such as file, or an empty address returns false before an opener is
    // called.
    if (page.scheme() != QStringLiteral("https") && page.scheme() != QStringLiteral("http"))
        return false;
    return openWebPage ? openWebPage(page) : QDesktopServices::openUrl(page);
}
