#pragma once

#include <QStyledItemDelegate>

#include <cstdint>

enum class VLGitFileStatus : std::uint64_t;

class VLChangedFileTableModel;

// Paints the rows of the changes pane's file table (the inclusion check box, the file's status mark
// and name with the new name of a rename, the diffstat boxes) and turns a click on a check box into the file's
// selection command: a box that is on excludes the file, any other (off or mixed) includes it whole.
// Main thread only.
class VLChangedFileItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    VLChangedFileItemDelegate(VLChangedFileTableModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the check box of a row of that rectangle stands.
    static QRect checkBoxRect(const QRect &cell);
    // Where the status mark of a row's name cell of that rectangle stands, and its colour: a
    // rounded square in the status's colour with a white sign (plus, dot, minus, arrow; a dark
    // exclamation mark on a conflict's yellow).
    static QRect statusMarkRect(const QRect &cell);
    static QColor statusColor(VLGitFileStatus status);
    static void drawStatusMark(QPainter &painter, const QRect &rect, VLGitFileStatus status);
    // Includes or excludes the file of the row as a click on its box would.
    void toggleRow(int row) const;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    VLChangedFileTableModel *const table;
};
