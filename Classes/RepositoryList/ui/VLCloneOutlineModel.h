#pragma once

#include "RepositoryList/VLCloneRepositoryViewModel.h"

#include <QAbstractItemModel>

// The clone tab's sections and rows as a Qt tree model that is never reset after it is made:
// every change of the section list or of one section's rows becomes removals and insertions of
// exactly the rows that went or came (by identity), so expansion, scrolling and the selection of
// rows that stay survive background refreshes. A filter that matches nothing shows one
// no-matches row. Main thread.
class VLCloneOutlineModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role { IconNameRole = Qt::UserRole + 1, ContextRole, SectionRole, NoMatchesRole };

    explicit VLCloneOutlineModel(const VLCloneRepositoryViewModelPtr &viewModel, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    VLCloneItemViewModelPtr itemAtIndex(const QModelIndex &index) const;
    // The section of a header row; none for any other row.
    VLCloneHeaderViewModelPtr sectionAtIndex(const QModelIndex &index) const;
    QModelIndex indexForItem(const VLCloneItemViewModelPtr &item) const;
    // Sections inserted by the latest change, for the view to expand.
    const QList<QModelIndex> &insertedSections() const { return lastInsertedSections; }

Q_SIGNALS:
    void sectionsInserted();

private:
    void applySections(const std::optional<VLCloneSections> &sections);
    void applyRows(const VLCloneHeaderViewModelPtr &section, const QList<VLCloneItemViewModelPtr> &rows);
    void followRows();

    QList<VLCloneHeaderViewModelPtr> shownSections;  // a null entry is the no-matches row
    QHash<const VLCloneHeaderViewModel *, QList<VLCloneItemViewModelPtr>> shownRows;
    QList<QModelIndex> lastInsertedSections;
    rx::CompoundDisposable rowBindings;
};
