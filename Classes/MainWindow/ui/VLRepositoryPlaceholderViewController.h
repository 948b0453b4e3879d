#pragma once

#include "GitEngine/VLRepository.h"
#include "Views/VLViewController.h"

class VLPlaceholderView;

// The content area's view for a selected repository until the repository's own screens are put
// in: the repository's name and folder on a placeholder. Main thread only.
class VLRepositoryPlaceholderViewController : public VLViewController {
    Q_OBJECT
public:
    VLRepositoryPlaceholderViewController(std::shared_ptr<rx::ViewModel> viewModel, VLRepositoryPtr repository,
                                          QObject *parent = nullptr);

    const VLRepositoryPtr &repository() const { return shownRepository; }
    VLPlaceholderView *placeholderView() const { return placeholder; }

protected:
    QWidget *makeView() override;

private:
    const VLRepositoryPtr shownRepository;
    VLPlaceholderView *placeholder = nullptr;
};
