#pragma once

#include "MainWindow/VLMainWindowModel.h"
#include "MainWindow/VLMainWindowRepositorySelection.h"
#include "OpenRepository/VLRepositoryViewModel.h"

#include <functional>
#include <memory>

// What a test's main window shows: its list is the selection over the state store (handed to
// `made` when given), and every selected repository's content is the plain placeholder model.
inline VLMainWindowModel::Content
placeholderWindowContent(const std::shared_ptr<VLPersistentStateManager> &stateManager,
                         std::function<void(const std::shared_ptr<VLMainWindowRepositorySelection> &)> made = {})
{
    VLMainWindowModel::Content content;
    content.makeRepositoryList = [stateManager, made](const auto &, const auto &) {
        const auto selection = VLMainWindowRepositorySelection::create(stateManager);
        if (made)
            made(selection);
        return std::static_pointer_cast<VLMainWindowRepositoryList>(selection);
    };
    content.makeOpenRepositoryViewModel = [](const VLRepositoryPtr &) {
        return std::make_shared<VLRepositoryViewModel>();
    };
    content.makeMissingRepositoryViewModel = [](const VLRepositoryPtr &, const auto &, const auto &) {
        return std::make_shared<VLRepositoryViewModel>();
    };
    content.makeCloneProgressViewModel = [](const VLRepositoryPtr &) {
        return std::make_shared<VLRepositoryViewModel>();
    };
    content.uncommittedChangeCount = [](const VLRepositoryViewModelPtr &) { return rx::Signal<int>::just(0); };
    content.followLink = [](const VLRepositoryViewModelPtr &, const VLRepositoryLink &) {
        return rx::Signal<rx::Unit>::empty();
    };
    return content;
}
