/*
 * Builds a simple view around a placeholder and fills in the repository's name and folder once,
 * while the view is made; later changes of either are not followed here.
 */
#include "VLRepositoryPlaceholderViewController.h"

#include "GitEngine/VLFileLocation.h"
#include "Views/VLControlledView.h"
#include "Views/VLPlaceholderView.h"

#include <QVBoxLayout>

VLRepositoryPlaceholderViewController::VLRepositoryPlaceholderViewController(std::shared_ptr<rx::ViewModel> viewModel,
                                                                             VLRepositoryPtr repository,
                                                                             QObject *parent)
    : VLViewController(std::move(viewModel), parent), shownRepository(std::move(repository))
{}

QWidget *VLRepositoryPlaceholderViewController::makeView()
{
    auto *view = new VLControlledView;
    view->setViewController(this);
    // A child of the view and deleted with it; the member does not own it and is null until this
    // method has run.
    placeholder = new VLPlaceholderView(true, view);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(placeholder);
    if (shownRepository) {
        placeholder->setPrimaryText(shownRepository->displayName());
        const VLFileLocationPtr location = shownRepository->fileLocation();
        // A repository without a location gets an empty second line. With no repository at all,
        // neither text is set.
        placeholder->setSecondaryText(location ? location->lastSeenFilePathURL().toLocalFile() : QString());
    }
    view->setAccessibleName(tr("Repository"));
    return view;
}
