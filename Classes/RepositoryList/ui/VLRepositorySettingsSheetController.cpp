/*
 * Builds the settings dialog once, in the constructor, and then shows and hides that same dialog
 * for each presentation. Values flow one way through the bindings, from the view model into the
 * widgets; edits stay in the widgets until a save reads them back and hands them to the model.
 * Buttons, Escape and a finished save all meet in cancel(), which hides the dialog, deactivates
 * the model and announces the end to whoever presented the sheet. The model's active flag marks
 * whether a presentation is running, so presentOnWindow() has to set it before any ending can
 * count.
 */
#include "VLRepositorySettingsSheetController.h"

#include "Bindings/Bindings.h"
#include "Localized.h"
#include "Style/VLColor.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"
#include "Views/VLBackgroundView.h"
#include "Views/VLSegmentedControl.h"
#include "Views/VLViewExtensions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The text in the attributes' font and colour, escaped, as a span of a rich-text label.
QString span(const QString &text, const VLTextAttributes &attributes)
{
    // Only attributes that are set add a declaration. A bold 13 pixel font in #333333 gives
    // "color:#333333;font-size:13px;font-weight:bold".
    QStringList style;
    if (attributes.foregroundColor)
        style << QStringLiteral("color:%1").arg(attributes.foregroundColor->name());
    if (attributes.font) {
        // pixelSize() is -1 for a font sized in points; the size is then left out and the label's
        // own size applies.
        if (attributes.font->pixelSize() > 0)
            style << QStringLiteral("font-size:%1px").arg(attributes.font->pixelSize());
        if (attributes.font->bold())
            style << QStringLiteral("font-weight:bold");
    }
    // Both texts go into one arg() call, which fills the places in a single pass, so a "%1" inside
    // the shown text stays as it is.
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(style.join(u';'), text.toHtmlEscaped());
}

// Nothing is put between the two parts, so a space between them has to come from the texts
// themselves.
QString labelHTML(const VLRepositorySettingsLabel &label)
{
    return span(label.primary, vl_settingsPrimaryTextAttributes())
        + span(label.secondary, vl_settingsSecondaryTextAttributes());
}

// A tab's view: its caption above its field, with the sheet's margins.
QVBoxLayout *tabLayout(QWidget *view)
{
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);
    return layout;
}

}  // namespace

VLRepositorySettingsSheetController::VLRepositorySettingsSheetController(
    const VLRepositorySettingsViewModelPtr &viewModel, QObject *parent)
    : QObject(parent), model(viewModel)
{
    VL_ASSERT(viewModel != nullptr);
    build();
}

VLRepositorySettingsSheetController::~VLRepositorySettingsSheetController()
{
    // Completes the signal before the dialog goes, so that a presenter still waiting for the end
    // is released. The dialog has no parent from build() and is deleted here; if something else
    // deleted it first, the QPointer is null and the delete does nothing.
    ended.sendCompleted();
    delete dialog;
}

// Runs once, from the constructor. Views are made before the connections and bindings at the end,
// which capture or target them.
void VLRepositorySettingsSheetController::build()
{
    dialog = new QDialog;
    dialog->setWindowTitle(vl::localized("Repository Settings"));
    dialog->setAccessibleName(vl::localized("Repository Settings"));
    dialog->setMinimumWidth(520);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);

    segments = new VLSegmentedControl(dialog);
    segments->setSegmentCount(3);
    segments->setLabel(vl::localized("Remote"), RemoteTab);
    segments->setLabel(vl::localized("Ignored Files"), IgnoredFilesTab);
    segments->setLabel(vl::localized("Git LFS"), GitLFSTab);
    segments->setAccessibleName(vl::localized("Settings"));
    segments->setSelectedSegment(RemoteTab);
    layout->addWidget(segments, 0, Qt::AlignHCenter);

    container = new VLBackgroundView(dialog);
    container->setBorderColor(vl_borderColor().toQColor());
    container->setBorderWidths(QMarginsF(0, 1, 0, 1));
    auto *containerLayout = new QVBoxLayout(container);
    // One pixel above and below keeps the tab clear of the container's top and bottom borders.
    containerLayout->setContentsMargins(0, 1, 0, 1);
    layout->addWidget(container);

    remoteView = new QWidget(container);
    auto *remoteLayout = tabLayout(remoteView);
    // Our own markup around escaped texts.
    remoteLabel = new QLabel(remoteView);
    remoteLabel->setTextFormat(Qt::RichText);
    remoteField = new QLineEdit(remoteView);
    remoteField->setAccessibleName(vl::localized("Primary remote repository"));
    remoteField->setMinimumWidth(440);
    remoteLabel->setBuddy(remoteField);
    remoteLayout->addWidget(remoteLabel);
    remoteLayout->addWidget(remoteField);

    ignoredFilesView = new QWidget(container);
    auto *ignoreLayout = tabLayout(ignoredFilesView);
    const QString ignoreCaption = vl::localized("Ignored files (.gitignore)");
    // The last 12 characters, "(.gitignore)", take the secondary style and the 14 before them,
    // "Ignored files ", the primary one. A translation has to keep a 12-character ending for the
    // split to fall in the same place.
    auto *ignoreLabel =
        new QLabel(span(ignoreCaption.left(ignoreCaption.size() - 12), vl_settingsPrimaryTextAttributes())
                       + span(ignoreCaption.right(12), vl_settingsSecondaryTextAttributes()),
                   ignoredFilesView);
    ignoreLabel->setTextFormat(Qt::RichText);
    ignoreText = new QPlainTextEdit(ignoredFilesView);
    ignoreText->setAccessibleName(ignoreCaption);
    ignoreText->setFont(vl_diffFont());
    ignoreText->setFixedHeight(220);
    ignoreLabel->setBuddy(ignoreText);
    ignoreLayout->addWidget(ignoreLabel);
    ignoreLayout->addWidget(ignoreText);
    // A child not hidden explicitly would appear along with the dialog; setCurrentView() shows the
    // tab when it is chosen.
    ignoredFilesView->hide();

    gitLFSView = new QWidget(container);
    auto *lfsLayout = tabLayout(gitLFSView);
    auto *lfsLabel =
        new QLabel(span(vl::localized("Files stored with Git LFS"), vl_settingsPrimaryTextAttributes()), gitLFSView);
    lfsLabel->setTextFormat(Qt::RichText);
    patterns = new QListWidget(gitLFSView);
    patterns->setAccessibleName(vl::localized("Git LFS patterns"));
    patterns->setFixedHeight(180);
    lfsLabel->setBuddy(patterns);
    lfsLayout->addWidget(lfsLabel);
    lfsLayout->addWidget(patterns);
    auto *lfsButtons = new QHBoxLayout;
    lfsButtons->setSpacing(0);
    auto *addButton = new QPushButton(QStringLiteral("+"), gitLFSView);
    addButton->setAccessibleName(vl::localized("Add pattern"));
    addButton->setFixedWidth(28);
    removePattern = new QPushButton(QStringLiteral("\u2212"), gitLFSView);
    removePattern->setAccessibleName(vl::localized("Remove pattern"));
    removePattern->setFixedWidth(28);
    removePattern->setEnabled(false);
    lfsButtons->addWidget(addButton);
    lfsButtons->addWidget(removePattern);
    lfsButtons->addStretch(1);
    lfsLayout->addLayout(lfsButtons);
    gitLFSView->hide();

    // Puts the first tab in place without moving the focus, which switchToTab() would do.
    setCurrentView(remoteView);

    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    buttons->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(buttons);
    // The dialog is the context of these connections, so they end when it is deleted and the
    // captured controller is not called through them afterwards.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this] { save(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [this] { cancel(); });
    // Escape rejects the dialog.
    QObject::connect(dialog, &QDialog::rejected, dialog, [this] { cancel(); });
    QObject::connect(segments, &VLSegmentedControl::segmentSelected, dialog, [this](int tab) { switchToTab(tab); });
    QObject::connect(addButton, &QPushButton::clicked, dialog, [this] { addPattern(); });
    QObject::connect(removePattern, &QPushButton::clicked, dialog, [this] { removeSelectedPattern(); });
    QObject::connect(patterns, &QListWidget::itemSelectionChanged, dialog,
                     [this] { removePattern->setEnabled(!patterns->selectedItems().isEmpty()); });

    // Each value from the model replaces what the widget holds, including text typed since the
    // last one.
    rx::bind(model->primaryRemoteLabelString().values(), remoteLabel.data(),
             [](QLabel *label, const VLRepositorySettingsLabel &value) { label->setText(labelHTML(value)); });
    rx::bind(model->primaryRemoteURLString().values(), remoteField.data(),
             [](QLineEdit *field, const QString &url) { field->setText(url); });
    rx::bind(model->gitIgnoreContents().values(), ignoreText.data(),
             [](QPlainTextEdit *text, const std::optional<QString> &contents) {
                 // No contents leaves the editor's text as it is, which differs from empty
                 // contents, which clear it.
                 if (contents)
                     text->setPlainText(*contents);
             });
    rx::bind(model->gitLFSPathspecs().values(), patterns.data(), [](QListWidget *list, const QStringList &pathspecs) {
        list->clear();
        list->addItems(pathspecs);
    });
}

void VLRepositorySettingsSheetController::switchToTab(int tab)
{
    VL_ASSERT_MSG(tab >= RemoteTab && tab <= GitLFSTab, QStringLiteral("Unknown tab: %1").arg(tab));
    // After a click the control already shows the tab; a call from code has to bring it along.
    if (segments->selectedSegment() != tab)
        segments->setSelectedSegment(tab);
    QWidget *view = tab == RemoteTab ? remoteView.data()
        : tab == IgnoredFilesTab     ? ignoredFilesView.data()
                                     : gitLFSView.data();
    QWidget *field = tab == RemoteTab ? static_cast<QWidget *>(remoteField.data())
        : tab == IgnoredFilesTab      ? static_cast<QWidget *>(ignoreText.data())
                                      : static_cast<QWidget *>(patterns.data());
    setCurrentView(view);
    // With the Tab reason a line edit selects its whole text, as when it is reached from the
    // keyboard.
    field->setFocus(Qt::TabFocusReason);
}

void VLRepositorySettingsSheetController::setCurrentView(QWidget *view)
{
    if (view == current)
        return;
    // Only the shown tab is in the container's layout, so the sheet takes that tab's size.
    if (current) {
        container->layout()->removeWidget(current);
        current->hide();
    }
    // The first call, from build(), finds no current view and only adds the new one.
    current = view;
    container->layout()->addWidget(view);
    view->show();
}

// Trims each row and drops blank ones, keeping order and duplicates: "*.psd ", " " and "*.zip"
// give "*.psd" and "*.zip". save() takes its patterns from here.
QStringList VLRepositorySettingsSheetController::gitLFSPathspecs() const
{
    QStringList list;
    for (int row = 0; row < patterns->count(); ++row) {
        const QString text = patterns->item(row)->text().trimmed();
        if (!text.isEmpty())
            list.append(text);
    }
    return list;
}

void VLRepositorySettingsSheetController::addPattern()
{
    // Giving the list as parent appends the row. A row left unedited keeps the placeholder and is
    // returned by gitLFSPathspecs() like the others.
    auto *item = new QListWidgetItem(VLRepositorySettingsViewModelPlaceholderPath, patterns);
    // List items are not editable by default, and editItem() needs the flag.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    patterns->setCurrentItem(item);
    patterns->editItem(item);
}

void VLRepositorySettingsSheetController::removeSelectedPattern()
{
    // Deleting an item takes it out of the list widget. selectedItems() returns a list of its own,
    // so the loop is not disturbed by the removals.
    for (QListWidgetItem *item : patterns->selectedItems())
        delete item;
}

rx::Signal<rx::Unit>
VLRepositorySettingsSheetController::presentOnWindow(QWidget *window, std::function<void(const Error &)> presentError)
{
    hostWindow = window;
    presenter = std::move(presentError);
    // cancel() ignores an inactive model, so this comes before the dialog opens and can be
    // dismissed.
    model->setActive(true);
    vl_makeSheetOfWindow(dialog, window);
    dialog->open();
    // open() does not block, so the caller gets the signal while the sheet is up. The subject
    // lasts as long as the controller; take(1) turns the next ending into this presentation's
    // completion.
    return ended.signal().take(1);
}

void VLRepositorySettingsSheetController::save()
{
    // A copy for the callback, so a write that fails after the sheet has closed still reaches the
    // presenter of this presentation and does not need the controller.
    const auto present = presenter;
    model->saveChanges(remoteField->text(), ignoreText->toPlainText(), gitLFSPathspecs())
        .subscribeNext([present](const Error &error) {
            if (!error.isNull() && present)
                present(error);
        });
    // Closes without waiting for the writes, and only after the fields have been read and the
    // model, still active, has been given them.
    cancel();
}

void VLRepositorySettingsSheetController::cancel()
{
    // Lets each presentation end once, however many routes lead here: a second call finds the
    // model inactive and sends nothing.
    if (!model->isActive())
        return;
    if (dialog)
        dialog->hide();
    hostWindow = nullptr;
    model->setActive(false);
    // Sent last, so a subscriber finds the dialog hidden and the model already inactive.
    ended.sendNext(rx::Unit());
}
