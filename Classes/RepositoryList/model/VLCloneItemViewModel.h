#pragma once

#include "APIEntity.h"
#include "APIRepository.h"
#include "ViewModel.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// One hosted repository in the clone tab: its name ("owner/name" when another account owns it),
// the folder name a clone suggests, and its icon (fork, private or plain).
class VLCloneItemViewModel : public rx::ViewModel {
public:
    // Both are required.
    VLCloneItemViewModel(const APIRepositoryPtr &repository, const std::shared_ptr<const APIEntity> &entity);

    const APIRepositoryPtr &repository() const { return hostedRepository; }
    const QString &displayName() const { return name; }
    const QString &saveName() const { return folderName; }
    // "<VLCloneItemViewModel>-fork", "-private" or "-repo".
    const QString &icon() const { return iconName; }
    static QString imageNameForRepository(const APIRepository &repository);

    // Opens the repository's web page with the given opener (the desktop's browser by default).
    bool viewOnVantrel(const std::function<bool(const QUrl &)> &openWebPage = {}) const;

private:
    const APIRepositoryPtr hostedRepository;
    QString name;
    QString folderName;
    QString iconName;
};
using VLCloneItemViewModelPtr = std::shared_ptr<VLCloneItemViewModel>;
