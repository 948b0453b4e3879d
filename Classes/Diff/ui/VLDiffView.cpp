/*
 * Chooses the view for a diff model in two steps. subclassForDiff maps the model's dynamic type to
 * a meta-object, and diffViewWithDiff compares that pointer and constructs the matching class. A
 * new kind of diff therefore needs a branch in both.
 */
#include "VLDiffView.h"

#include "Log.h"
#include "Diff/VLBinaryDiffViewModel.h"
#include "VLGitLFSDiffView.h"
#include "Diff/VLGitLFSDiffViewModel.h"
#include "VLImageDiffView.h"
#include "VLTextDiffView.h"
#include "Diff/VLTextDiffViewModel.h"

VLDiffView::VLDiffView(QWidget *parent) : QWidget(parent)
{}

const QMetaObject *VLDiffView::subclassForDiff(const VLDiffViewModelPtr &diff)
{
    if (std::dynamic_pointer_cast<VLBinaryDiffViewModel>(diff))
        return &VLImageDiffView::staticMetaObject;
    if (std::dynamic_pointer_cast<VLTextDiffViewModel>(diff))
        return &VLTextDiffView::staticMetaObject;
    if (std::dynamic_pointer_cast<VLGitLFSDiffViewModel>(diff))
        return &VLGitLFSDiffView::staticMetaObject;
    VL_ASSERT_MSG(false, QStringLiteral("Unknown diff type: %1").arg(quintptr(diff.get()), 0, 16));
    return nullptr;
}

VLDiffView *VLDiffView::diffViewWithDiff(const VLDiffViewModelPtr &diff,
                                         const std::shared_ptr<VLTextDiffLinePicker> &file)
{
    const QMetaObject *kind = subclassForDiff(diff);
    // The static casts here and below rely on subclassForDiff having returned this meta-object
    // only after a dynamic cast to the same model class succeeded.
    if (kind == &VLImageDiffView::staticMetaObject)
        return new VLImageDiffView(std::static_pointer_cast<VLBinaryDiffViewModel>(diff));
    if (kind == &VLTextDiffView::staticMetaObject)
        return new VLTextDiffView(std::static_pointer_cast<VLTextDiffViewModel>(diff), file);
    if (kind == &VLGitLFSDiffView::staticMetaObject)
        return new VLGitLFSDiffView(std::static_pointer_cast<VLGitLFSDiffViewModel>(diff));
    // Reached with a null kind, if execution goes on after the assertion.
    return nullptr;
}
