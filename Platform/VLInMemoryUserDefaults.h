#pragma once

#include "UserDefaults.h"

// The preferences store of test runs: every value lives in memory only, so nothing a run sets
// reaches the preferences on disk or the next run.
//
// Registered defaults and values set at run time are kept apart. Removing a key hides its
// registered default as well; setting an invalid value for it makes the default visible again.
class VLInMemoryUserDefaults final : public UserDefaults {
public:
    VLInMemoryUserDefaults();

    QVariant objectForKey(const QString &key) const override;
    void setObject(const QVariant &value, const QString &key) override;
    void removeObjectForKey(const QString &key) override;
    void registerDefaults(const QVariantMap &defaults) override;

private:
    mutable std::mutex mutex;
    QVariantMap defaults;
    // A key present without a valid value was removed.
    QVariantMap store;
};
