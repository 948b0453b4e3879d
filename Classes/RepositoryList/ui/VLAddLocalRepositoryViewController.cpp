/*
 * Ties a path field to the view model in one direction and an action button in the other. Typing,
 * the folder dialog and chooseFolder all end in the model's setFileURL, while the model's
 * gitRepository values choose the button's title and its command runs on a click. makeView creates
 * the widgets that viewDidLoad then connects, and chooseFolder and viewDidAppear use the path
 * field, so the view has to be loaded before either is called.
 */
#include "VLAddLocalRepositoryViewController.h"

#include "Bindings/Bindings.h"
#include "Bindings/CommandBinding.h"
#include "Localized.h"
#include "Views/VLPlainText.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

VLAddLocalRepositoryViewController::VLAddLocalRepositoryViewController(
    const VLAddLocalRepositoryViewModelPtr &viewModel, QObject *parent)
    : VLViewController(viewModel, parent), model(viewModel)
{
    VL_ASSERT(viewModel != nullptr);
}

QWidget *VLAddLocalRepositoryViewController::makeView()
{
    auto *view = new QWidget;
    auto *layout = new QGridLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setVerticalSpacing(10);
    auto *label = new QLabel(vl::localized("Local Path"), view);
    path = new QLineEdit(view);
    path->setPlaceholderText(vl::localized("Path to a local folder"));
    path->setAccessibleName(vl::localized("Local Path"));
    label->setBuddy(path);
    browse = new QPushButton(vl::localized("Choose…"), view);
    // Qt takes a single & in a button's text as a shortcut marker, so the title goes through the
    // helper here and on each later change.
    add = new QPushButton(vl_titleWithoutMnemonic(vl::localized("Create & Add Repository")), view);
    add->setDefault(true);
    layout->addWidget(label, 0, 0, 1, 2);
    layout->addWidget(path, 1, 0);
    layout->addWidget(browse, 1, 1);
    // The button sits under the field it acts on; the tab's spare height stays below it.
    layout->addWidget(add, 2, 0, 1, 2, Qt::AlignRight);
    layout->setRowStretch(3, 1);
    return view;
}

void VLAddLocalRepositoryViewController::viewDidLoad()
{
    rx::bind(model->gitRepository().values(), add.data(), [](QPushButton *button, const bool &repository) {
        button->setText(vl_titleWithoutMnemonic(repository ? vl::localized("Add Repository")
                                                           : vl::localized("Create & Add Repository")));
    });
    rx::bindCommand(model->addRepositoryCommand(), add.data(), {.until = model->deallocated()});
    // The connection lasts as long as the field and the button, so it holds the model weakly and
    // does nothing once the model is gone.
    const std::weak_ptr<VLAddLocalRepositoryViewModel> weak = model;
    auto follow = [weak](const QString &text) {
        if (const auto strong = weak.lock())
            strong->setFileURL(text.isEmpty() ? QUrl() : QUrl::fromLocalFile(text));
    };
    QObject::connect(path, &QLineEdit::textChanged, add, follow);
    // textChanged reports only later edits, so the starting text is handed over once by hand.
    follow(path->text());
    QObject::connect(browse, &QPushButton::clicked, add, [this] { browseForRepository(); });
    // The popover is no dialog, so its default button does not take Return by itself.
    QObject::connect(path, &QLineEdit::returnPressed, add, [this] {
        if (add->isEnabled())
            add->click();
    });
}

void VLAddLocalRepositoryViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    path->setFocus(Qt::OtherFocusReason);
}

void VLAddLocalRepositoryViewController::chooseFolder(const QString &folderPath)
{
    // setText emits nothing when the field already shows this path, so the model is set directly
    // as well.
    model->setFileURL(QUrl::fromLocalFile(folderPath));
    path->setText(folderPath);
}

void VLAddLocalRepositoryViewController::browseForRepository()
{
    auto *dialog = new QFileDialog(view()->window(), vl::localized("Choose a Folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and the choice arrives later through this signal; with the field as
    // context, the connection ends if the field is destroyed first.
    QObject::connect(dialog, &QFileDialog::fileSelected, path, [this](const QString &folder) { chooseFolder(folder); });
    dialog->open();
}
