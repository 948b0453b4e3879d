#include "VLCloneDestinationPanel.h"

#include "GitEngine/VLCloneDestination.h"
#include "Localized.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>

#include <sys/stat.h>

namespace {

// At most this many characters of an address are laid out: a link may carry one of any length.
constexpr qsizetype longestAddress = 2000;

}  // namespace

VLCloneDestinationPanel::VLCloneDestinationPanel(QWidget *parent, const QString &suggestedName,
                                                 const QString &startFolder, const QString &address)
    : QFileDialog(parent, vl::localized("Clone"), startFolder)
{
    setObjectName(QStringLiteral("VLCloneDestinationPanel"));
    // The panel's own rows (the address, a refusal) live in its layout.
    setOption(QFileDialog::DontUseNativeDialog);
    // Nothing at the chosen place is replaced: the question would only lead to a failed clone.
    setOption(QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setLabelText(QFileDialog::Accept, vl::localized("Clone"));
    setLabelText(QFileDialog::FileName, vl::localized("Clone As:"));
    selectFile(vl_suggestedCloneFolderName(suggestedName));

    auto *grid = qobject_cast<QGridLayout *>(layout());
    if (!address.isEmpty()) {
        // Cut in the middle to the panel's width; the address (its first 2,000 characters, for one
        // of any length) is in the tool tip and the accessible description.
        addressField = new QLabel(this);
        addressField->setObjectName(QStringLiteral("VLCloneDestinationPanelAddress"));
        addressField->setTextFormat(Qt::PlainText);
        addressField->setTextInteractionFlags(Qt::TextSelectableByMouse);
        addressField->setMinimumWidth(1);
        const QString shown = address.left(longestAddress);
        addressField->setText(QFontMetrics(addressField->font()).elidedText(shown, Qt::ElideMiddle, 560));
        addressField->setToolTip(shown);
        addressField->setAccessibleName(vl::localized("Address"));
        addressField->setAccessibleDescription(shown);
        auto *caption = new QLabel(vl::localized("Cloning:"), this);
        if (grid) {
            const int row = grid->rowCount();
            grid->addWidget(caption, row, 0);
            grid->addWidget(addressField, row, 1, 1, grid->columnCount() - 1);
        }
    }
    refusal = new QLabel(this);
    refusal->setObjectName(QStringLiteral("VLCloneDestinationPanelRefusal"));
    refusal->setTextFormat(Qt::PlainText);
    refusal->setWordWrap(true);
    refusal->hide();
    if (grid)
        grid->addWidget(refusal, grid->rowCount(), 0, 1, grid->columnCount());
}

void VLCloneDestinationPanel::accept()
{
    const QString chosen = selectedFiles().value(0);
    struct stat status {};
    // Something that is no folder is in the way (a folder of that name is opened instead, as the
    // panel always does).
    if (!chosen.isEmpty() && ::lstat(QFile::encodeName(chosen).constData(), &status) == 0
        && !QFileInfo(chosen).isDir()) {
        refusal->setText(vl::localized("“%1” already exists. Choose an empty folder or a new name to clone into.")
                             .arg(QFileInfo(chosen).fileName()));
        refusal->show();
        return;
    }
    refusal->hide();
    QFileDialog::accept();
}
