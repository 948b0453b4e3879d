#pragma once

#include <QList>
#include <QString>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <optional>
#include <typeinfo>

// An item that a VLListView shows in one row. Every answer is optional: without an identifier the
// row's cell is the one registered under the item's class name; without a group flag the row is
// a plain row; without an estimate the row is the list's row height until its cell is measured.
// Items are equal when isEqual says so (by default, when they are the same object). No widgets.
class VLListItemViewModel {
public:
    virtual ~VLListItemViewModel() = default;

    virtual std::optional<QString> cellViewIdentifier() const { return std::nullopt; }
    virtual std::optional<bool> isGroupItem() const { return std::nullopt; }
    virtual std::optional<double> underestimatedHeight() const { return std::nullopt; }
    virtual bool isEqual(const VLListItemViewModel &other) const { return this == &other; }

    // The item's class name, as written in the source ("VLCommitDetailViewModel").
    QString className() const
    {
        int status = 0;
        const char *mangled = typeid(*this).name();
        char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
        std::free(demangled);
        return name;
    }
};

using VLListItemPtr = std::shared_ptr<VLListItemViewModel>;

inline bool vl_listItemsEqual(const VLListItemPtr &a, const VLListItemPtr &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

inline bool vl_listItemArraysEqual(const QList<VLListItemPtr> &a, const QList<VLListItemPtr> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!vl_listItemsEqual(a[i], b[i]))
            return false;
    }
    return true;
}
