#pragma once

#include "Reactive/Reactive.h"
#include "ViewModel.h"
#include "Views/VLListItemViewModel.h"

#include <QUrl>

#include <memory>

// The item the diff pane shows instead of a diff for a file in conflict: the file and the two
// commands with which the user resolves the conflict outside the program (show the file in the
// file manager, open it in its default application), both run with the file's URL.
class VLConflictedFileViewModel : public rx::ViewModel, public VLListItemViewModel {
public:
    using FileCommand = rx::Command<QUrl, rx::Unit>;

    VLConflictedFileViewModel(const QUrl &fileURL, const FileCommand &revealInFinderCommand,
                              const FileCommand &openInExternalEditorCommand);

    const QUrl &fileURL() const { return url; }
    const FileCommand &revealInFinderCommand() const { return revealCommand; }
    const FileCommand &openInExternalEditorCommand() const { return openCommand; }

    // The height the list assumes for the row until it is measured.
    std::optional<double> underestimatedHeight() const override { return 120.0; }
    // By the file's URL only; the commands take no part.
    bool isEqual(const VLListItemViewModel &other) const override;

private:
    const QUrl url;
    const FileCommand revealCommand;
    const FileCommand openCommand;
};

using VLConflictedFileViewModelPtr = std::shared_ptr<VLConflictedFileViewModel>;
