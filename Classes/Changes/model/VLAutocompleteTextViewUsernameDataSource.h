#pragma once

#include "APIRepository.h"
#include "Accounts/VLVantrelUserCache.h"
#include "Changes/VLAutocompleteDataSource.h"

// Completes "@login" with the cached service users of the hosted repository's server that have a
// login and a display name and whose login or name contains the typed word (ignoring case and
// accents): logins that begin with the word first, each group in the order a file browser uses
// (digit runs by value: "user2" before "user10"). The typed word is matched in memory and never
// reaches the cache's SQL. Without a hosted repository nobody is offered. A failed read of the
// cache fails the request.
class VLAutocompleteTextViewUsernameDataSource : public VLAutocompleteDataSource {
public:
    VLAutocompleteTextViewUsernameDataSource(VLVantrelUserCachePtr userCache, APIRepositoryPtr vantrelRepository);

    static QString pattern() { return QStringLiteral("(\\A|\\n| )(@)([a-z0-9]*[a-z0-9-]*)"); }
    QString regexPattern() const override { return pattern(); }
    QString cellViewClass() const override { return QStringLiteral("VLAutocompleteUserTableCellView"); }
    rx::Signal<VLAutocompleteItem> completionsForString(const QString &query) const override;

    // Whether the user is offered for the query, and the order of two logins for it.
    static bool userMatches(const APIUser &user, const QString &query);
    static bool loginPrecedes(const QString &a, const QString &b, const QString &query);

private:
    const VLVantrelUserCachePtr userCache;
    const APIRepositoryPtr vantrelRepository;
};
