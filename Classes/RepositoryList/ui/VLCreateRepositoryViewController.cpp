/*
 * Builds the form that makes a new repository and ties it to its view model. makeView creates the
 * widgets and viewDidLoad binds them, so the widgets must exist before the bindings are made. What
 * the user types goes to the model, and the model's name and path come back into the fields, which
 * are rewritten only when their text differs. A chosen folder is handed to the model too, never
 * written straight into the path field. One command drives the button, locks the fields and shows
 * the spinner while it executes.
 */
#include "VLCreateRepositoryViewController.h"

#include "Bindings/Bindings.h"
#include "Bindings/CommandBinding.h"
#include "Localized.h"
#include "Style/VLColorCatalog.h"
#include "Views/VLErrorView.h"
#include "Views/VLPlainText.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimer>

namespace {

// The field draws its text in the grey of the folder part; the name at its end gets the text
// colour. A line edit has one colour, so the name's comes as an input method text format, which
// the field keeps (and moves with the text) until the next one replaces it. The format's start
// counts from the cursor.
void colourNamePart(QLineEdit *field, const VLCreateRepositoryLocalPath &path)
{
    // An empty list is a valid result: the event sent below then removes the colour left by an
    // earlier call.
    QList<QInputMethodEvent::Attribute> attributes;
    // The length is capped at the size of the text, so a too large nameLength colours the whole
    // text instead of starting before it.
    const qsizetype length = std::min(path.nameLength, path.text.size());
    // The offsets are counted in path.text, so they would mark the wrong characters if the field
    // held anything else.
    if (length > 0 && field->text() == path.text) {
        QTextCharFormat format;
        format.setForeground(QColor(vl_textColor()));
        // With an eight character text, a name of three and the cursor at the end, the start is 8
        // - 3 - 8 = -3, three characters before the cursor.
        const int start = int(path.text.size() - length) - field->cursorPosition();
        attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, start, int(length), format));
    }
    // With no preedit and no commit string the event changes only the formats; the field's text
    // stays as it is.
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(field, &event);
}

}  // namespace

VLCreateRepositoryViewController::VLCreateRepositoryViewController(const VLCreateRepositoryViewModelPtr &viewModel,
                                                                   QObject *parent)
    : VLViewController(viewModel, parent), model(viewModel)
{
    // viewDidLoad uses the model without a null check, so a view model is a precondition of this
    // class.
    VL_ASSERT(viewModel != nullptr);
}

// The grid has two columns. Only the path row uses them separately, for the field and the chooser
// button; everything else spans both. The widgets belong to the returned view, so the QPointer
// members turn null when it is destroyed.
QWidget *VLCreateRepositoryViewController::makeView()
{
    auto *view = new QWidget;
    auto *layout = new QGridLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setVerticalSpacing(6);
    auto *nameLabel = new QLabel(vl::localized("Name"), view);
    nameField = new QLineEdit(view);
    nameField->setAccessibleName(vl::localized("Name"));
    nameField->setPlaceholderText(vl::localized("Repository name"));
    nameLabel->setBuddy(nameField);
    nameError = new VLErrorView(view);
    auto *pathLabel = new QLabel(vl::localized("Local Path"), view);
    pathField = new QLineEdit(view);
    pathField->setAccessibleName(vl::localized("Local Path"));
    pathLabel->setBuddy(pathField);
    chooseButton = new QPushButton(vl::localized("Choose…"), view);
    pathError = new VLErrorView(view);
    generalError = new VLErrorView(view);
    createButton = new QPushButton(vl::localized("Create Repository"), view);
    createButton->setDefault(true);
    spinner = new QLabel(vl::localized("Creating…"), view);
    spinner->setVisible(false);

    layout->addWidget(nameLabel, 0, 0, 1, 2);
    layout->addWidget(nameField, 1, 0, 1, 2);
    layout->addWidget(nameError, 2, 0, 1, 2);
    layout->addWidget(pathLabel, 3, 0, 1, 2);
    layout->addWidget(pathField, 4, 0);
    layout->addWidget(chooseButton, 4, 1);
    layout->addWidget(pathError, 5, 0, 1, 2);
    layout->addWidget(generalError, 6, 0, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(spinner);
    buttons->addWidget(createButton);
    layout->addLayout(buttons, 7, 0, 1, 2);
    // The button sits under the fields it acts on; the tab's spare height stays below it.
    layout->setRowStretch(8, 1);
    return view;
}

void VLCreateRepositoryViewController::viewDidLoad()
{
    // The path field shows the model's path (the folder part in the placeholder colour) and
    // writes what the user types back; the name field is bound both ways.
    const std::weak_ptr<VLCreateRepositoryViewModel> weak = model;
    // textEdited reports the user's edits but not setText, so a value written by the binding below
    // does not travel back to the model. The weak pointer keeps the connection from extending the
    // model's life.
    QObject::connect(nameField, &QLineEdit::textEdited, nameField, [weak](const QString &text) {
        if (const auto strong = weak.lock())
            strong->setName(text);
    });
    rx::bind(model->name().values(), nameField.data(), [](QLineEdit *field, const QString &name) {
        // Writing equal text would still move the cursor to the end, which would disturb someone
        // typing in the middle of the name.
        if (field->text() != name)
            field->setText(name);
    });
    rx::bind(model->localPath().values(), pathField.data(),
             [](QLineEdit *field, const VLCreateRepositoryLocalPath &path) {
                 if (field->text() != path.text)
                     field->setText(path.text);
                 field->setToolTip(vl_plainToolTip(path.text));
                 // This must follow setText and run even when the text is unchanged, because the
                 // length of the name part can change alone and the format's start depends on
                 // where the cursor is now.
                 colourNamePart(field, path);
             });
    QObject::connect(pathField, &QLineEdit::textEdited, pathField, [weak](const QString &text) {
        if (const auto strong = weak.lock())
            strong->setLocalPathText(text);
    });
    QPalette palette = pathField->palette();
    palette.setColor(QPalette::Text, QColor(vl_createRepositoryPlaceholderTextColor()));
    pathField->setPalette(palette);

    rx::bindCommand(model->createRepositoryCommand(), createButton.data(), {.until = model->deallocated()});
    rx::bind(model->createRepositoryCommand().executing(), nameField.data(),
             [](QLineEdit *field, const bool &executing) { field->setEnabled(!executing); });
    rx::bind(model->createRepositoryCommand().executing(), pathField.data(),
             [](QLineEdit *field, const bool &executing) { field->setEnabled(!executing); });
    // The spinner shows only for a creation that takes longer than half a second.
    auto running = std::make_shared<bool>(false);
    // The flag is shared with the pending timers, which read it when they fire. A creation that
    // ends after 300 ms has already set it to false, so the timer at 500 ms leaves the label
    // hidden.
    rx::bind(model->createRepositoryCommand().executing(), spinner.data(),
             [running](QLabel *label, const bool &executing) {
                 *running = executing;
                 if (!executing)
                     label->setVisible(false);
                 else
                     QTimer::singleShot(500, label, [label, running] { label->setVisible(*running); });
             });

    // The popover is no dialog, so its default button does not take Return by itself.
    for (QLineEdit *field : {nameField.data(), pathField.data()}) {
        // Return goes through the button's click, so it runs the same command as the mouse and
        // obeys the same enabled state.
        QObject::connect(field, &QLineEdit::returnPressed, createButton, [this] {
            if (createButton->isEnabled())
                createButton->click();
        });
    }

    configureErrorView(nameError, model->nameValidationError());
    configureErrorView(pathError, model->localPathValidationError());
    configureErrorView(generalError, model->createRepositoryError());
    // The dialog starts in the model's current folder. open() returns at once and the choice
    // arrives later through fileSelected; cancelling leaves the model unchanged. The dialog
    // deletes itself when closed.
    QObject::connect(chooseButton, &QPushButton::clicked, pathField, [this] {
        auto *dialog = new QFileDialog(view()->window(), vl::localized("Choose a Folder"),
                                       model->directoryURL().get().toLocalFile());
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::fileSelected, pathField,
                         [this](const QString &folder) { chooseDirectory(folder); });
        dialog->open();
    });
}

// A null error hides the view, and a hidden widget takes no space in the grid, so the fields close
// up when there is no problem to show.
void VLCreateRepositoryViewController::configureErrorView(VLErrorView *errorView,
                                                          const rx::ReadOnlyProperty<Error> &errors)
{
    rx::bind(errors.values(), errorView, [](VLErrorView *view, const Error &error) {
        view->setError(error);
        view->setVisible(!error.isNull());
    });
}

// The argument is a plain local path, not a URL; fromLocalFile does the conversion, including
// characters such as a hash sign.
void VLCreateRepositoryViewController::chooseDirectory(const QString &folderPath)
{
    model->setDirectoryURL(QUrl::fromLocalFile(folderPath));
}

void VLCreateRepositoryViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    nameField->setFocus(Qt::OtherFocusReason);
}
