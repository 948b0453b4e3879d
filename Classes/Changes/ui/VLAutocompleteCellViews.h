#pragma once

#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>
#include <QUrl>

#include <memory>

class VLAvatarViewModel;

// The rows of the completion list, one cell per provider, each drawing the row's item (the model's
// represented object and text) and giving the list's row size. A selected row is drawn on the
// selection gradient with light texts. Made by name with makeCellView.

// A service user: avatar, login and, below it, the display name.
class VLAutocompleteUserTableCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~VLAutocompleteUserTableCellView() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QImage avatarFor(const QUrl &url, QWidget *view) const;
    mutable QHash<QUrl, std::shared_ptr<VLAvatarViewModel>> avatars;
};

// A cached issue: "#" and its number, then its title.
class VLAutocompleteIssueCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// An emoji: its picture and ":abbreviation:".
class VLAutocompleteEmojiCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The cell of the name; null for an unknown name.
std::unique_ptr<QStyledItemDelegate> vl_makeAutocompleteCellView(const QString &cellViewClass);
