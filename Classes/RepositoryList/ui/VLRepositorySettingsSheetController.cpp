#include "VLRepositorySettingsSheetController.h"

#include "Views/VLViewExtensions.h"
#include "Bindings/Bindings.h"
#include "Localized.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString labelHTML(const VLRepositorySettingsLabel &label)
{
    return QStringLiteral("<b>%1</b><span style=\"color:#777\">%2</span>")
        .arg(label.primary.toHtmlEscaped(), label.secondary.toHtmlEscaped());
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
    ended.sendCompleted();
    delete dialog;
}

void VLRepositorySettingsSheetController::build()
{
    dialog = new QDialog;
    dialog->setWindowTitle(vl::localized("Repository Settings"));
    dialog->setMinimumWidth(520);
    auto *layout = new QVBoxLayout(dialog);
    tabWidget = new QTabWidget(dialog);
    layout->addWidget(tabWidget, 1);

    auto *remoteTab = new QWidget;
    auto *remoteLayout = new QVBoxLayout(remoteTab);
    // Our own markup around escaped texts.
    remoteLabel = new QLabel(remoteTab);
    remoteLabel->setTextFormat(Qt::RichText);
    remoteField = new QLineEdit(remoteTab);
    remoteField->setAccessibleName(vl::localized("Primary remote repository"));
    remoteLayout->addWidget(remoteLabel);
    remoteLayout->addWidget(remoteField);
    remoteLayout->addStretch(1);
    tabWidget->addTab(remoteTab, vl::localized("Remote"));

    auto *ignoreTab = new QWidget;
    auto *ignoreLayout = new QVBoxLayout(ignoreTab);
    const QString ignoreCaption = vl::localized("Ignored files (.gitignore)");
    auto *ignoreLabel = new QLabel(QStringLiteral("<b>%1</b><span style=\"color:#777\">%2</span>")
                                       .arg(ignoreCaption.left(ignoreCaption.size() - 12).toHtmlEscaped(),
                                            ignoreCaption.right(12).toHtmlEscaped()),
                                   ignoreTab);
    ignoreLabel->setTextFormat(Qt::RichText);
    ignoreText = new QPlainTextEdit(ignoreTab);
    ignoreText->setAccessibleName(ignoreCaption);
    ignoreLayout->addWidget(ignoreLabel);
    ignoreLayout->addWidget(ignoreText, 1);
    tabWidget->addTab(ignoreTab, vl::localized("Ignored Files"));

    auto *lfsTab = new QWidget;
    auto *lfsLayout = new QVBoxLayout(lfsTab);
    patterns = new QListWidget(lfsTab);
    patterns->setAccessibleName(vl::localized("Git LFS patterns"));
    lfsLayout->addWidget(patterns, 1);
    auto *lfsButtons = new QHBoxLayout;
    auto *addButton = new QPushButton(QStringLiteral("+"), lfsTab);
    addButton->setAccessibleName(vl::localized("Add pattern"));
    removePattern = new QPushButton(QStringLiteral("−"), lfsTab);
    removePattern->setAccessibleName(vl::localized("Remove pattern"));
    removePattern->setEnabled(false);
    lfsButtons->addWidget(addButton);
    lfsButtons->addWidget(removePattern);
    lfsButtons->addStretch(1);
    lfsLayout->addLayout(lfsButtons);
    tabWidget->addTab(lfsTab, vl::localized("Git LFS"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [this] { save(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [this] { cancel(); });
    // Escape rejects the dialog.
    QObject::connect(dialog, &QDialog::rejected, dialog, [this] { cancel(); });
    QObject::connect(addButton, &QPushButton::clicked, dialog, [this] { addPattern(); });
    QObject::connect(removePattern, &QPushButton::clicked, dialog, [this] { removeSelectedPattern(); });
    QObject::connect(patterns, &QListWidget::itemSelectionChanged, dialog,
                     [this] { removePattern->setEnabled(!patterns->selectedItems().isEmpty()); });

    rx::bind(model->primaryRemoteLabelString().values(), remoteLabel.data(),
             [](QLabel *label, const VLRepositorySettingsLabel &value) { label->setText(labelHTML(value)); });
    rx::bind(model->primaryRemoteURLString().values(), remoteField.data(),
             [](QLineEdit *field, const QString &url) { field->setText(url); });
    rx::bind(model->gitIgnoreContents().values(), ignoreText.data(),
             [](QPlainTextEdit *text, const std::optional<QString> &contents) {
                 if (contents)
                     text->setPlainText(*contents);
             });
    rx::bind(model->gitLFSPathspecs().values(), patterns.data(), [](QListWidget *list, const QStringList &pathspecs) {
        list->clear();
        list->addItems(pathspecs);
    });
}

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
    auto *item = new QListWidgetItem(VLRepositorySettingsViewModelPlaceholderPath, patterns);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    patterns->setCurrentItem(item);
    patterns->editItem(item);
}

void VLRepositorySettingsSheetController::removeSelectedPattern()
{
    for (QListWidgetItem *item : patterns->selectedItems())
        delete item;
}

rx::Signal<rx::Unit>
VLRepositorySettingsSheetController::presentOnWindow(QWidget *window, std::function<void(const Error &)> presentError)
{
    hostWindow = window;
    presenter = std::move(presentError);
    model->setActive(true);
    vl_makeSheetOfWindow(dialog, window);
    dialog->open();
    return ended.signal().take(1);
}

void VLRepositorySettingsSheetController::save()
{
    const auto present = presenter;
    model->saveChanges(remoteField->text(), ignoreText->toPlainText(), gitLFSPathspecs())
        .subscribeNext([present](const Error &error) {
            if (!error.isNull() && present)
                present(error);
        });
    cancel();
}

void VLRepositorySettingsSheetController::cancel()
{
    if (!model->isActive())
        return;
    if (dialog)
        dialog->hide();
    hostWindow = nullptr;
    model->setActive(false);
    ended.sendNext(rx::Unit());
}
