#pragma once

#include "Views/VLTableCellView.h"

class QLabel;
class QPushButton;

// The list cell shown instead of a diff for a file in conflict: what the user has to do, and two
// buttons that show the file in the file manager and open it in its default application, where the
// conflict is resolved. Main thread only.
class VLConflictedFileCellView : public VLTableCellView {
    Q_OBJECT
public:
    explicit VLConflictedFileCellView(QWidget *parent = nullptr);

    QPushButton *revealButton() const { return reveal; }
    QPushButton *openButton() const { return open; }

protected:
    double measuredHeight() const override { return 120; }

private:
    QLabel *title;
    QPushButton *reveal;
    QPushButton *open;
};
