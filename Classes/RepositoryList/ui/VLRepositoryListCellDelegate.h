#pragma once

#include <QStyledItemDelegate>

// Paints the sidebar's rows: group headers as small grey titles, entries as icon, owner and name
// (the owner dimmed, the name truncated at its tail), a busy mark while the repository clones or
// syncs, and the keyboard highlight behind a row.
class VLRepositoryListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int groupRowHeight = 24;
    static constexpr int repositoryRowHeight = 26;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
