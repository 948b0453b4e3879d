/*
 * Turns the cached users of one server into "@login" completions. completionsForString streams
 * them from the cache, keeps those that userMatches accepts, gathers them and sorts them with
 * loginPrecedes before sending them as items. The collator behind that order is made once for each
 * thread.
 */
#include "VLAutocompleteTextViewUsernameDataSource.h"

#include "Extensions/VLSearchFolding.h"
#include "Log.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

// The order a file browser uses: letters without regard to case, digit runs by value. One per
// thread: a collator may not be shared between threads.
const QCollator &standardCollator()
{
    thread_local const QCollator collator = [] {
        QLocale locale;
        // The C locale does not order digit runs by value and would put "user10" before "user2",
        // so English stands in for it.
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made{locale};
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

}  // namespace

VLAutocompleteTextViewUsernameDataSource::VLAutocompleteTextViewUsernameDataSource(VLVantrelUserCachePtr userCache,
                                                                                   APIRepositoryPtr vantrelRepository)
    : userCache(std::move(userCache)), vantrelRepository(std::move(vantrelRepository))
{
    // this-> is needed: the parameter of the same name has been moved from by now.
    VL_ASSERT_MSG(this->userCache != nullptr, QStringLiteral("userCache != nil"));
}

bool VLAutocompleteTextViewUsernameDataSource::userMatches(const APIUser &user, const QString &query)
{
    // Comes before the query is looked at, so a user lacking a login or a name is left out even
    // for a bare "@", where the empty query accepts everybody else.
    if (user.login().isEmpty() || user.name().isEmpty())
        return false;
    if (query.isEmpty())
        return true;
    const QString folded = vl_foldedForSearch(query);
    return vl_foldedForSearch(user.login()).contains(folded) || vl_foldedForSearch(user.name()).contains(folded);
}

bool VLAutocompleteTextViewUsernameDataSource::loginPrecedes(const QString &a, const QString &b, const QString &query)
{
    // The prefix test minds case, unlike userMatches. For "al", "alice" begins with the query and
    // precedes "Alan", which merely matches; for an empty query neither counts as a prefix and the
    // collator puts "Alan" first.
    const bool aPrefix = !query.isEmpty() && a.startsWith(query, Qt::CaseSensitive);
    const bool bPrefix = !query.isEmpty() && b.startsWith(query, Qt::CaseSensitive);
    if (aPrefix != bPrefix)
        return aPrefix;
    return standardCollator().compare(a, b) < 0;
}

rx::Signal<VLAutocompleteItem>
VLAutocompleteTextViewUsernameDataSource::completionsForString(const QString &query) const
{
    if (!vantrelRepository)
        return rx::Signal<VLAutocompleteItem>::empty();
    // Sorting needs the whole list, so the users are collected first and no item goes out until
    // the cache's signal has completed.
    return userCache->usersForServer(vantrelRepository->server())
        .filter([query](const APIUserPtr &user) { return user && userMatches(*user, query); })
        .collect()
        .flattenMap([query](std::vector<APIUserPtr> users) {
            // Logins that collate alike, such as two differing in case, keep the order in which
            // the cache sent them.
            std::stable_sort(users.begin(), users.end(), [&query](const APIUserPtr &a, const APIUserPtr &b) {
                return loginPrecedes(a->login(), b->login(), query);
            });
            std::vector<VLAutocompleteItem> items;
            items.reserve(users.size());
            for (const APIUserPtr &user : users)
                items.emplace_back(QVariant::fromValue(user), QStringLiteral("@") + user->login());
            return rx::Signal<VLAutocompleteItem>::fromValues(std::move(items));
        });
}
