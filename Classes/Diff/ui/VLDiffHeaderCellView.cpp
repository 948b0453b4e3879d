/*
 * Lays out the diffstat boxes and the bold path in a row and derives both from the cell's item. A
 * single stream of header models feeds the label directly and the boxes through the header's own
 * diffstat stream. The bindings are set up once in the constructor, so reusing the cell only takes
 * a new item.
 */
#include "VLDiffHeaderCellView.h"

#include "Bindings.h"
#include "Diff/VLDiffListItem.h"
#include "VLGraphicalDiffstatView.h"

#include <QHBoxLayout>
#include <QLabel>

VLDiffHeaderCellView::VLDiffHeaderCellView(QWidget *parent) : VLTableCellView(parent)
{
    setAccessibleName(QStringLiteral("Diff header"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    diffstat = new VLGraphicalDiffstatView;
    path = new QLabel;
    // A file's path is the repository's: shown as written.
    path->setTextFormat(Qt::PlainText);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = path->font();
    font.setBold(true);
    path->setFont(font);
    layout->addWidget(diffstat);
    layout->addSpacing(6);
    layout->addWidget(path, 1);

    QPointer<VLDiffHeaderCellView> self(this);
    // An item of another kind, or none, becomes a null header, which clears the label.
    auto headers = objectValue().values().map([](const VLListItemPtr &item) {
        const auto *header = dynamic_cast<const VLDiffHeaderListItem *>(item.get());
        return header ? header->header() : VLDiffHeaderViewModelPtr();
    });
    rx::bind(headers, path, [](QLabel *label, const VLDiffHeaderViewModelPtr &header) {
        label->setText(header ? header->filePath() : QString());
    });
    // switchToLatest leaves the old header's diffstat when the item changes, so a late value of
    // the previous file can't appear in this row.
    auto diffstats = headers
                         .map([](const VLDiffHeaderViewModelPtr &header) {
                             return header ? header->diffstat().values()
                                           : rx::Signal<VLGraphicalDiffstatViewModelPtr>::just(nullptr);
                         })
                         .switchToLatest();
    rx::bind(diffstats, diffstat, &VLGraphicalDiffstatView::setViewModel);
}
