/*
 * Builds the owner, team and billing areas of the publish sheet and ties them to the view model by
 * subscriptions. In bindModel, new servers or owners rebuild the account menu, new teams refill
 * the team box and slide its area, and the billing state slides the plan line. User choices go
 * back to the model through selectAccountMenuItem and selectTeam. The entries list and the menu's
 * actions run in parallel, so one index serves both. An area's maximum height of 0 marks it as
 * collapsed, which both the animation and the team menu rebuild rely on.
 */
#include "VLPushRepositoryOptionsView.h"

#include "APIOrganization.h"
#include "Accounts/VLAccountPopUpMenuItem.h"
#include "Bindings.h"
#include "CommandBinding.h"
#include "Localized.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// Animates only maximumHeight, so the layout squeezes the area while its content stays as it is.
// An interrupted animation loses its `done` along with its end handling, so a caller cannot count
// on `done` running after each call.
void vl_animatePushRepositoryOptionsArea(QWidget *area, bool expand, std::function<void()> done)
{
    VL_ASSERT(area != nullptr);
    // One animation per area at a time: a new direction takes over from where the last one was.
    for (auto *running : area->findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Interrupted, it does not finish: its end would undo the new direction.
        QObject::disconnect(running, nullptr, area, nullptr);
        // Stopping leaves maximumHeight at its current value; DeleteWhenStopped then disposes of
        // the old animation.
        running->stop();
    }
    // The size hint comes from the content and is not cut by the current maximumHeight, so it also
    // holds for a collapsed area.
    const int natural = area->sizeHint().height();
    // Read before show(), while isVisible still tells the old state: a hidden area starts from 0
    // whatever height it last had, and one caught at 30 of 80 goes on from 30.
    const int from = area->isVisible() ? area->height() : 0;
    if (expand)
        area->show();
    auto *animation = new QPropertyAnimation(area, "maximumHeight", area);
    animation->setDuration(VLPushRepositoryOptionsAnimationDuration);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(from);
    animation->setEndValue(expand ? natural : 0);
    const QPointer<QWidget> guarded(area);
    QObject::connect(animation, &QPropertyAnimation::finished, area, [guarded, expand, done = std::move(done)] {
        if (guarded) {
            // After a collapse the area is hidden and also keeps maximumHeight 0, which
            // rebuildTeamMenu reads.
            guarded->setVisible(expand);
            // Expanded, the area follows its content again.
            if (expand)
                guarded->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        // Runs last, so a callback that changes the content finds the area already hidden or free
        // to grow.
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace {

// Gives the same end state as an animated collapse, so a later expansion starts from 0.
void collapseAtOnce(QWidget *area)
{
    area->setMaximumHeight(0);
    area->hide();
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setMinimumWidth(90);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

}  // namespace

VLPushRepositoryOptionsView::VLPushRepositoryOptionsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLPushRepositoryOptionsView"));
    build();
}

VLPushRepositoryOptionsView::~VLPushRepositoryOptionsView()
{
    // The model is shared and may outlive the view, so the subscriptions end while the members
    // their handlers use still exist.
    entitySelection.dispose();
    lifetime.dispose();
}

void VLPushRepositoryOptionsView::build()
{
    accountArea = new QWidget(this);
    accountArea->setObjectName(QStringLiteral("accountContainerView"));
    accountButton = new QPushButton(accountArea);
    accountButton->setAccessibleName(vl::localized("Owner"));
    accounts = new QMenu(accountButton);
    accountButton->setMenu(accounts);
    privateBox = new QCheckBox(vl::localized("Keep this code private"), accountArea);
    privateNote = new QLabel(vl::localized("The plan has no private repositories left."), accountArea);
    privateNote->setWordWrap(true);
    QFont small = privateNote->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    privateNote->setFont(small);
    // Being disabled merely greys the text; whether the note is seen is decided by the binding in
    // bindModel.
    privateNote->setEnabled(false);
    auto *accountRow = new QHBoxLayout;
    accountRow->addWidget(fieldLabel(vl::localized("Owner:"), accountArea));
    accountRow->addWidget(accountButton, 1);
    auto *privateColumn = new QVBoxLayout;
    privateColumn->setSpacing(2);
    privateColumn->addWidget(privateBox);
    privateColumn->addWidget(privateNote);
    auto *privateRow = new QHBoxLayout;
    // Moves the check box past the label column, which is at least 90 wide, to sit roughly under
    // the owner button; the left margin of billingLayout does the same.
    privateRow->addSpacing(96);
    privateRow->addLayout(privateColumn, 1);
    auto *accountLayout = new QVBoxLayout(accountArea);
    accountLayout->setContentsMargins(0, 0, 0, 6);
    accountLayout->addLayout(accountRow);
    accountLayout->addLayout(privateRow);

    teamArea = new QWidget(this);
    teamArea->setObjectName(QStringLiteral("teamContainerView"));
    teamBox = new QComboBox(teamArea);
    teamBox->setAccessibleName(vl::localized("Team"));
    auto *teamLayout = new QHBoxLayout(teamArea);
    teamLayout->setContentsMargins(0, 0, 0, 6);
    teamLayout->addWidget(fieldLabel(vl::localized("Team:"), teamArea));
    teamLayout->addWidget(teamBox, 1);

    billingArea = new QWidget(this);
    billingArea->setObjectName(QStringLiteral("billingContainerView"));
    planLabel = new QLabel(billingArea);
    // The model's text is shown literally, even where it looks like markup.
    planLabel->setTextFormat(Qt::PlainText);
    billingButton = new QPushButton(billingArea);
    // A push button in a dialog is auto-default unless told otherwise, and Enter could then
    // trigger it.
    billingButton->setAutoDefault(false);
    auto *billingLayout = new QHBoxLayout(billingArea);
    billingLayout->setContentsMargins(96, 0, 0, 0);
    billingLayout->addWidget(planLabel, 1);
    billingLayout->addWidget(billingButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(accountArea);
    layout->addWidget(teamArea);
    layout->addWidget(billingArea);

    // activated is emitted for user choices only, so the setCurrentIndex calls in bindModel do not
    // come back as a selection.
    connect(teamBox, &QComboBox::activated, this, [this] { selectTeam(); });

    // Until teams and a public-service owner arrive, both areas are collapsed.
    rebuildTeamMenu({});
    collapseAtOnce(teamArea);
    collapseAtOnce(billingArea);
}

void VLPushRepositoryOptionsView::setViewModel(const VLPushRepositoryOptionsViewModelPtr &viewModel)
{
    VL_ASSERT(viewModel != nullptr);
    VL_ASSERT(model == nullptr);
    // Stored first, because bindModel and the handlers it installs read it.
    model = viewModel;
    bindModel();
}

bool VLPushRepositoryOptionsView::offersEntities() const
{
    return model && !model->entitiesByServer().get().isEmpty();
}

void VLPushRepositoryOptionsView::bindModel()
{
    const rx::Signal<rx::Unit> ended = model->deallocated();
    rx::bindTwoWay(model->isPrivate(), privateBox, &QCheckBox::setChecked, &QCheckBox::toggled, &QCheckBox::isChecked);
    rx::bind(model->privateEnabled().values(), privateBox, &QWidget::setEnabled);
    // The enabled flag is used directly as the hidden flag: true hides the note, false shows it.
    rx::bind(model->privateEnabled().values(), privateNote, &QWidget::setHidden);
    rx::bind(model->availableRepositoriesDescription().values(), planLabel, &QLabel::setText);

    const QPointer<VLPushRepositoryOptionsView> guarded(this);
    // The team pop-up follows the model's choice: "None" is 0, the separator 1, the teams after.
    lifetime.add(
        model->selectedTeam().changes().distinctUntilChanged().subscribeNext([guarded](const APITeamPtr &team) {
            if (!guarded || !guarded->teamBox)
                return;
            // The team at position 0 is item 2, the one at position 3 is item 5. No team, or one
            // that is not in the current list, gives -1 and so selects "None".
            const int index = team ? guarded->model->teams().get().indexOf(team) : -1;
            guarded->teamBox->setCurrentIndex(index < 0 ? 0 : index + 2);
        }));

    lifetime.add(
        model->teams().changes().distinctUntilChanged().subscribeNext([guarded](const QList<APITeamPtr> &teams) {
            // Without offered owners or a chosen one the update is dropped, and the box and area
            // stay as they are.
            if (!guarded || !guarded->offersEntities() || !guarded->model->selectedEntity().get())
                return;
            if (!teams.isEmpty()) {
                guarded->rebuildTeamMenu(teams);
                const APITeamPtr selected = guarded->model->selectedTeam().get();
                const int index = selected ? teams.indexOf(selected) : -1;
                guarded->teamBox->setCurrentIndex(index < 0 ? 0 : index + 2);
                // The box is refilled now and the area opens on the next turn of the event loop;
                // the view may be gone by then, hence the second check.
                QTimer::singleShot(0, guarded, [guarded] {
                    if (guarded)
                        vl_animatePushRepositoryOptionsArea(guarded->teamArea, true);
                });
            } else {
                // The old teams stay in the box while the area slides shut. An expansion that
                // starts meanwhile drops this callback, so it does not empty the box afterwards.
                vl_animatePushRepositoryOptionsArea(guarded->teamArea, false, [guarded, teams] {
                    if (guarded)
                        guarded->rebuildTeamMenu(teams);
                });
            }
        }));

    // Also when only the organizations change (a refresh): the servers stay as they were.
    lifetime.add(rx::combineLatest(model->sortedServers().values().distinctUntilChanged(),
                                   model->entitiesByServer().values().distinctUntilChanged())
                     .subscribeNext([guarded](const std::tuple<QList<APIServer>, VLEntitiesByServer> &state) {
                         if (guarded)
                             guarded->rebuildAccountMenu(std::get<0>(state), std::get<1>(state));
                     }));

    // The plan line belongs to a public-service owner. The owner, the servers' owners and whether
    // billing applies arrive in no set order, so the area follows all three; what it shows when the
    // sheet opens is set at once, later changes slide.
    auto opened = std::make_shared<bool>(false);
    lifetime.add(rx::combineLatest(model->billingInfoEnabled().values(), model->selectedEntity().values(),
                                   model->entitiesByServer().values())
                     .map([](const std::tuple<bool, VLEntityConstPtr, VLEntitiesByServer> &state) {
                         // All three must hold: billing enabled and an owner chosen, but no
                         // servers' owners yet, gives false. Going from one owner to another with
                         // billing still on gives true twice, which distinctUntilChanged reduces
                         // to one, so the area does not move.
                         return std::get<0>(state) && std::get<1>(state) != nullptr && !std::get<2>(state).isEmpty();
                     })
                     .distinctUntilChanged()
                     .subscribeNext([guarded, opened](bool shown) {
                         if (!guarded)
                             return;
                         if (!*opened) {
                             *opened = true;
                             // A first value of false needs no work, because build() left the area
                             // collapsed.
                             if (shown) {
                                 // Both halves of collapseAtOnce have to be undone: shown with
                                 // maximumHeight still 0, the area would take no space.
                                 guarded->billingArea->setMaximumHeight(QWIDGETSIZE_MAX);
                                 guarded->billingArea->show();
                             }
                             return;
                         }
                         vl_animatePushRepositoryOptionsArea(guarded->billingArea, shown);
                     }));

    rx::bindCommand(model->viewBillingInfoCommand(), billingButton, {.until = ended});
    rx::bind(model->viewBillingInfoText().values(), billingButton, &QPushButton::setText);
    lifetime.add(model->viewBillingInfoCommand().executionSignals().flatten().subscribeNext(
        [](const QUrl &page) { QDesktopServices::openUrl(page); }));
}

void VLPushRepositoryOptionsView::rebuildTeamMenu(const QList<APITeamPtr> &teams)
{
    // Refilling does not emit activated, so selectTeam is not called; a caller that wants a team
    // selected has to set the index afterwards.
    teamBox->clear();
    teamBox->addItem(vl::localized("None"));
    teamBox->insertSeparator(1);
    // Each item keeps its team's position in the list.
    for (int position = 0; position < teams.size(); ++position) {
        if (teams[position])
            teamBox->addItem(teams[position]->name(), position);
    }
    // No teams hides the area, but teams alone do not show it: at maximumHeight 0 it stays hidden
    // until the animation opens it.
    teamArea->setVisible(!teams.isEmpty() && teamArea->maximumHeight() > 0);
}

void VLPushRepositoryOptionsView::selectTeam()
{
    if (!model)
        return;
    const QVariant position = teamBox->currentData();
    // "None" carries no data, so its QVariant is invalid and the team becomes null. A position
    // past the end of the current list also yields null.
    model->selectedTeam().set(position.isValid() ? model->teams().get().value(position.toInt()) : nullptr);
}

void VLPushRepositoryOptionsView::rebuildAccountMenu(const QList<APIServer> &servers,
                                                     const VLEntitiesByServer &byServer)
{
    // Taken before the rebuild, since selectAccountMenuItem below may write a different owner to
    // the model.
    const VLEntityConstPtr previous = model->selectedEntity().get();
    // Ends the old subscription, so no change of owner looks up the entries while they are being
    // rebuilt; a new one is made at the end.
    entitySelection.set(rx::Disposable());
    accounts->clear();
    entries.clear();
    selectedAccount = -1;

    // Adds one entry and one action per owner in step, which keeps their indexes equal.
    const auto addEntities = [this](const QList<VLEntityConstPtr> &owners) {
        for (const VLEntityConstPtr &owner : owners) {
            entries.append(owner);
            auto *item = VLAccountPopUpMenuItem::menuItemWithEntity(owner, accountButton, accounts);
            item->setData(QVariant::fromValue(owner));
            const int index = int(entries.size()) - 1;
            // The avatar may arrive after the item was chosen.
            connect(item, &QAction::changed, this, [this, item, index] {
                if (selectedAccount == index)
                    accountButton->setIcon(item->icon());
            });
            connect(item, &QAction::triggered, this, [this, index] {
                // The button shows the choice at once, while the model receives it on the next
                // turn.
                selectAccountItemAtIndex(index);
                // The pop-up finishes its own handling of the click first.
                const QPointer<VLPushRepositoryOptionsView> guarded(this);
                QTimer::singleShot(0, this, [guarded] {
                    if (guarded)
                        guarded->selectAccountMenuItem();
                });
            });
            accounts->addAction(item);
        }
    };
    // Two servers with two owners and one owner give header, owner, owner, header, owner: entries
    // 0 and 3 are null and the last owner is 4. A single server gets no header, so its owners
    // start at 0.
    if (servers.size() >= 2) {
        for (const APIServer &server : servers) {
            const QString title = server.isEnterprise() ? server.baseURL().host() : vl::localized("Vantrel.com");
            QAction *header = accounts->addAction(title);
            header->setEnabled(false);
            entries.append(nullptr);
            addEntities(byServer.value(server));
        }
    } else if (servers.size() == 1) {
        addEntities(byServer.value(servers.first()));
    }

    // A refresh keeps the owner the user chose while it is still offered; else the first owner.
    int chosen = -1;
    // Uses isEqual because a refresh may bring a new object for the same owner. Without a previous
    // owner the loop does not run.
    for (int index = 0; index < entries.size() && previous; ++index) {
        if (entries[index] && entries[index]->isEqual(*previous))
            chosen = index;
    }
    // Runs only if nothing matched and stops at the first owner, which is index 1 when a header
    // with owners leads. With no owners, chosen stays -1 and the model's owner becomes null below.
    for (int index = 0; index < entries.size() && chosen < 0; ++index) {
        if (entries[index])
            chosen = index;
    }
    selectAccountItemAtIndex(chosen);
    selectAccountMenuItem();

    const QPointer<VLPushRepositoryOptionsView> guarded(this);
    // Moves only the selection and writes nothing back, so following the model cannot loop. An
    // owner missing from the entries gives -1, which clears the button while the model keeps that
    // owner.
    entitySelection.set(model->selectedEntity().values().distinctUntilChanged().subscribeNext(
        [guarded](const VLEntityConstPtr &entity) {
            if (!guarded)
                return;
            int index = -1;
            for (int i = 0; i < guarded->entries.size() && entity; ++i) {
                if (guarded->entries[i] == entity)
                    index = i;
            }
            guarded->selectAccountItemAtIndex(index);
        }));
}

// Changes only the button and selectedAccount; the model learns of it through
// selectAccountMenuItem.
void VLPushRepositoryOptionsView::selectAccountItemAtIndex(int index)
{
    const QList<QAction *> items = accounts->actions();
    // value() yields null for a header and for an index past the entries, so both count as nothing
    // selected, like -1.
    if (index < 0 || index >= items.size() || !entries.value(index)) {
        selectedAccount = -1;
        accountButton->setText(QString());
        accountButton->setIcon(QIcon());
        return;
    }
    selectedAccount = index;
    accountButton->setText(items[index]->text());
    accountButton->setIcon(items[index]->icon());
}

void VLPushRepositoryOptionsView::selectAccountMenuItem()
{
    if (!model)
        return;
    const VLEntityConstPtr chosen = selectedAccount >= 0 ? entries.value(selectedAccount) : nullptr;
    // Setting the same owner again would count as a choice and reset the private check box.
    if (chosen != model->selectedEntity().get())
        model->selectedEntity().set(chosen);
}
