#include "VLLogInPrompt.h"

#include "Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString localized(const char *text)
{
    return QCoreApplication::translate("VLLogInPrompt", text);
}

// A dialog that asks one thing: a title and a close button, no minimise or maximise button, above
// the windows that asked for it, and as large as its content (so no window manager offers to
// resize or maximise it).
void makeQuestionWindow(QDialog *dialog, QLayout *layout)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowStaysOnTopHint);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Closes the dialog as cancelled once the time is up.
void giveUpAfter(QDialog *dialog, std::chrono::milliseconds timeout)
{
    auto *timer = new QTimer(dialog);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, dialog, &QDialog::reject);
    timer->start(timeout);
}

}  // namespace

VLLogInPrompt::VLLogInPrompt(const QString &title, const QStringList &fields, const QStringList &defaultValues,
                             const QSet<int> &secureFieldIndices, std::chrono::milliseconds timeout)
    : window(std::make_unique<QDialog>()), timeout(timeout)
{
    VL_ASSERT(!title.isNull());
    VL_ASSERT(!fields.isEmpty());

    window->setWindowTitle(localized("Sign In"));
    window->setAccessibleName(localized("Sign In"));

    auto *layout = new QVBoxLayout(window.get());
    makeQuestionWindow(window.get(), layout);
    // Room for a long remote address in the message and the fields.
    layout->addStrut(440);
    auto *header = new QLabel(localized("Sign In"));
    QFont headerFont = header->font();
    headerFont.setBold(true);
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.15);
    header->setFont(headerFont);
    layout->addWidget(header);

    auto *message = new QLabel(title);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    layout->addSpacing(6);

    auto *form = new QFormLayout;
    for (qsizetype index = 0; index < fields.size(); ++index) {
        auto *field = new QLineEdit;
        field->setAccessibleName(fields.at(index));
        if (index < defaultValues.size())
            field->setText(defaultValues.at(index));
        if (secureFieldIndices.contains(int(index)))
            field->setEchoMode(QLineEdit::Password);
        form->addRow(fields.at(index), field);
        textFields.push_back(field);
    }
    layout->addLayout(form);

    rememberBox = new QCheckBox(localized("Remember this password"));
    rememberBox->setChecked(true);
    layout->addWidget(rememberBox);

    auto *buttons = new QDialogButtonBox;
    QPushButton *signIn = buttons->addButton(localized("Sign In"), QDialogButtonBox::AcceptRole);
    buttons->addButton(localized("Cancel"), QDialogButtonBox::RejectRole);
    signIn->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, window.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window.get(), &QDialog::reject);
    layout->addWidget(buttons);

    // The first empty field takes the typing, so a filled-in user name leads to the password.
    for (QLineEdit *field : textFields) {
        if (field->text().isEmpty()) {
            field->setFocus();
            break;
        }
    }
    window->show();
}

VLLogInPrompt::~VLLogInPrompt() = default;

std::optional<QStringList> VLLogInPrompt::show(bool *remember)
{
    giveUpAfter(window.get(), timeout);
    if (window->exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList values;
    for (const QLineEdit *field : textFields)
        values << field->text();
    if (remember)
        *remember = rememberBox->isChecked();
    return values;
}

bool VLLogInPrompt::confirm(const QString &message, std::chrono::milliseconds timeout)
{
    QDialog box;
    // ssh asks whether to trust a server it has not met: no sign-in.
    box.setWindowTitle(localized("Unknown Host"));
    box.setAccessibleName(localized("Unknown Host"));

    auto *layout = new QHBoxLayout(&box);
    makeQuestionWindow(&box, layout);
    auto *icon = new QLabel;
    const int iconSize = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);

    auto *column = new QVBoxLayout;
    auto *text = new QLabel(message);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Wide enough that ssh's fingerprint line stays whole.
    text->setMinimumWidth(560);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    auto *buttons = new QDialogButtonBox;
    QPushButton *connect = buttons->addButton(localized("Connect"), QDialogButtonBox::AcceptRole);
    buttons->addButton(localized("Cancel"), QDialogButtonBox::RejectRole);
    connect->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    column->addWidget(buttons);
    layout->addLayout(column);

    giveUpAfter(&box, timeout);
    return box.exec() == QDialog::Accepted;
}
