#pragma once

#include "Commits/VLCommitViewModel.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>
#include <QUrl>

#include <memory>

class VLAvatarViewModel;
class VLCommitListItemModel;
class VLCommitOutlineView;
class VLDisclosureButton;

// Paints the rows of the history list. A commit row: the author's avatar, the summary (with emoji
// images), the attribution line ("3 hours ago by octocat", white with alpha 0.6 on a selected row,
// grey 100/255 otherwise), the disclosure button with the number of files when the commit changed
// two or more (a click expands or collapses the row), and the ring of a commit that is not on the
// remote yet. A file row: the file's name on a light grey background, 32 points high.
//
// Avatars are loaded for the rows painted, at most a few hundred kept. Main thread only.
class VLCommitCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int commitRowHeight = 56;
    static constexpr int fileRowHeight = 32;
    static constexpr int avatarSize = 32;

    VLCommitCellView(VLCommitListItemModel *model, VLCommitOutlineView *outline);
    ~VLCommitCellView() override;

    bool showsDisclosureArrow() const { return arrow; }
    void setShowsDisclosureArrow(bool showsDisclosureArrow) { arrow = showsDisclosureArrow; }

    // Where the row's disclosure button, ring and labels stand; empty rectangles for the parts the
    // row does not show.
    struct Layout {
        QRect avatar;
        QRect summary;
        QRect attribution;
        QRect disclosureButton;
        QRect unsyncedIndicator;
    };
    Layout layoutForRow(const QRect &cell, const VLCommitViewModel &row) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    // The disclosure button of the commit row was clicked.
    void disclosureClicked(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    void paintCommit(QPainter *painter, const QStyleOptionViewItem &option, const VLCommitViewModel &row,
                     bool expanded) const;
    void paintFile(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintSummary(QPainter *painter, const QRect &rect, const VLCommitViewModel &row, const QColor &colour) const;
    QImage avatarFor(const QUrl &url) const;
    QImage emojiImage(const QString &path, const QSize &size) const;

    VLCommitListItemModel *const items;
    VLCommitOutlineView *const outline;
    bool arrow = true;
    std::unique_ptr<VLDisclosureButton> button;
    mutable QHash<QUrl, std::shared_ptr<VLAvatarViewModel>> avatars;
    mutable QList<QUrl> avatarOrder;
    mutable QCache<QString, QImage> emoji{200};
};
