/*
 * Shows release headers and note lines as rows of a scrollable list. makeView() builds the empty
 * list, then viewDidLoad() registers a factory for each view identifier and hands over the rows,
 * which name their cell views by those identifiers.
 */
#include "VLUpdateListViewController.h"

#include "Updates/VLUpdateListItems.h"
#include "VLUpdateDescriptionItemCellView.h"
#include "VLUpdateSectionHeaderView.h"
#include "Views/VLControlledView.h"
#include "Views/VLListView.h"
#include "Views/VLRowView.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

VLUpdateListViewController::VLUpdateListViewController(QList<VLUpdatePtr> updates, QObject *parent)
    : VLViewController(parent), releases(std::move(updates))
{}

VLUpdateListViewController::~VLUpdateListViewController() = default;

VLListView *VLUpdateListViewController::outlineView()
{
    // The list pointer is null until makeView() has run, so the view is loaded first.
    loadView();
    return list;
}

QWidget *VLUpdateListViewController::makeView()
{
    auto *view = new VLControlledView;
    view->setViewController(this);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    list = new VLListView;
    list->setObjectName(QStringLiteral("outlineView"));
    list->setAccessibleName(QStringLiteral("Release notes"));
    list->setBackgroundColor(Qt::white);
    auto *scrollArea = new QScrollArea;
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidget(list);
    layout->addWidget(scrollArea);
    return view;
}

void VLUpdateListViewController::viewDidLoad()
{
    // The list keeps the factories, so they guard against the controller being gone. A header made
    // then keeps its own opener and scheduler.
    const QPointer<VLUpdateListViewController> guarded = this;
    list->registerCellViewIdentifier(QStringLiteral("VLUpdateSectionHeaderView"), [guarded] {
        auto *header = new VLUpdateSectionHeaderView;
        if (guarded) {
            // Read when a header is created, so a later setLinkOpener() does not reach existing
            // headers. An unset opener leaves the header's default in place.
            if (guarded->openLink)
                header->setLinkOpener(guarded->openLink);
            header->setHoverScheduler(guarded->hoverScheduler);
        }
        return header;
    });
    list->registerCellViewIdentifier(QStringLiteral("VLUpdateDescriptionItemView"),
                                     [] { return new VLUpdateDescriptionItemCellView; });
    list->registerRowViewIdentifier(VLListGroupRowViewIdentifier, [] { return new VLRowView; });
    // Comes after the registrations its rows depend on. Two releases with three lines and one line
    // give six rows, 2 * 30 + 4 * 40 = 220 high by the items' heights.
    list->setItems(vl_updateListItems(releases));
}
