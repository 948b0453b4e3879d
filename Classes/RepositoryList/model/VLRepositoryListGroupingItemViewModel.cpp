/*
 * Titles a sidebar group from its kind and compares groups by kind and entries, leaving the entry
 * comparison to the items themselves.
 */
#include "VLRepositoryListGroupingItemViewModel.h"

#include "RepositoryList/VLRepositoryListItemViewModel.h"

#include <QCoreApplication>

VLRepositoryListGroupingItemViewModel::VLRepositoryListGroupingItemViewModel(
    int group, const QList<VLRepositoryListItemViewModelPtr> &repositoryListItems)
    : kind(group), items(repositoryListItems)
{}

QString VLRepositoryListGroupingItemViewModel::displayName() const
{
    switch (kind) {
    case VLRepositoryListGroupVantrel:
        return QCoreApplication::translate("Localizable", "Vantrel");
    case VLRepositoryListGroupEnterprise:
        return QCoreApplication::translate("Localizable", "Enterprise");
    // The kind is a plain int, so values outside the enumeration also get this title.
    default:
        return QCoreApplication::translate("Localizable", "Other");
    }
}

bool VLRepositoryListGroupingItemViewModel::isEqual(const VLRepositoryListGroupingItemViewModel &other) const
{
    // Comparing the sizes first lets the loop index both lists with i; two empty groups of one
    // kind are equal.
    if (kind != other.kind || items.size() != other.items.size())
        return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i]->isEqual(*other.items[i]))
            return false;
    }
    return true;
}
