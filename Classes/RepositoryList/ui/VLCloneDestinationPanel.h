#pragma once

#include <QFileDialog>
#include <QString>

class QLabel;

// The save panel that asks where a clone goes: "Clone As:" with the suggested folder name (one that
// cannot name a hidden folder or lead elsewhere, see vl_suggestedCloneFolderName) in the start
// folder, and, for a clone a link asked for, the address being cloned, so the person sees what
// they are bringing onto the disk. A name where a file (or anything else that is no folder)
// already is is refused in the panel, which stays open: the clone would only fail there, and
// nothing that is there is ever replaced. A folder's name opens that folder, as in any save panel.
class VLCloneDestinationPanel : public QFileDialog {
    Q_OBJECT
public:
    // The address is shown when it is not empty.
    VLCloneDestinationPanel(QWidget *parent, const QString &suggestedName, const QString &startFolder,
                            const QString &address = QString());

    // The label showing the address; null when none was given.
    QLabel *addressLabel() const { return addressField; }
    // The last refusal's message, shown in the panel; empty while nothing was refused.
    QLabel *refusalLabel() const { return refusal; }

    void accept() override;

private:
    QLabel *addressField = nullptr;
    QLabel *refusal = nullptr;
};
