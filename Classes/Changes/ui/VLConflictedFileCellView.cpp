/*
 * Lays out a centred message above two buttons and turns each click into a command of the
 * conflicted file model held as the cell's object value, with that model's file URL as input.
 */
#include "VLConflictedFileCellView.h"

#include "Changes/VLConflictedFileViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

std::shared_ptr<VLConflictedFileViewModel> conflictOf(const VLListItemPtr &item)
{
    return std::dynamic_pointer_cast<VLConflictedFileViewModel>(item);
}

}  // namespace

VLConflictedFileCellView::VLConflictedFileCellView(QWidget *parent) : VLTableCellView(parent)
{
    setAccessibleName(QStringLiteral("Conflicted file"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    title =
        new QLabel(QStringLiteral("This file has merge conflicts. Resolve them in an editor, then commit the file."));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    reveal = new QPushButton(QStringLiteral("Show in File Manager"));
    open = new QPushButton(QStringLiteral("Open in Editor"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(reveal);
    buttons->addWidget(open);
    buttons->addStretch();
    layout->addWidget(title);
    layout->addLayout(buttons);

    // The model is looked up at each click, not captured here, so a cell that has been given
    // another object acts on that one. With no object, or an item of another type, the cast yields
    // null and the click does nothing.
    connect(reveal, &QPushButton::clicked, this, [this] {
        if (auto conflict = conflictOf(objectValue().get()))
            conflict->revealInFinderCommand().execute(conflict->fileURL());
    });
    connect(open, &QPushButton::clicked, this, [this] {
        if (auto conflict = conflictOf(objectValue().get()))
            conflict->openInExternalEditorCommand().execute(conflict->fileURL());
    });
}
