#pragma once

#include "Reactive/Subject.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QSettings;

// The preferences store: values the user or the program set, over default values registered at
// run time (which are never written to disk). Values keep their types across runs: a boolean
// reads back as a boolean, a map of numbers as a map of numbers.
//
// This class keeps the values in a settings file through QSettings, strings, numbers and booleans
// as plain text a person can read and edit ("true", "300", "0.5", "/home/me/src"), structures and
// other kinds of value serialized; VLInMemoryUserDefaults keeps them in memory only.
// standardUserDefaults() is the store the whole program shares. Every operation may be called from
// any thread; reads are served from memory and never touch the file.
class UserDefaults {
public:
    // A store kept in the given settings file, which is made when the first value is written.
    explicit UserDefaults(const QString &settingsFilePath);
    virtual ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The store of the process. When the environment variable USE_TEMP_PREFS is set (to any value,
    // the empty string included) the first time this is asked for, it is the in-memory store for
    // the whole run and nothing reaches the preferences on disk; otherwise the settings file of
    // the user's configuration folder.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    // The one in-memory store, made on first use and kept for the process.
    static std::shared_ptr<UserDefaults> inMemoryStandardUserDefaults();
    // Whether USE_TEMP_PREFS asks for throwaway preferences now.
    static bool temporaryPreferencesRequested();
    // The settings file the standard store uses when preferences are kept on disk.
    static QString standardSettingsFilePath();

    // The value set for the key, else its registered default, else an invalid QVariant.
    virtual QVariant objectForKey(const QString &key) const;
    // An invalid QVariant removes the key's value.
    virtual void setObject(const QVariant &value, const QString &key);
    virtual void removeObjectForKey(const QString &key);
    // Adds the entries to the registered defaults, replacing those of the same keys.
    virtual void registerDefaults(const QVariantMap &defaults);

    // Typed reading. A value of another type reads as empty (strings, lists, maps, data, URLs);
    // the numeric readers use the value's own conversion and give 0 or false when there is none.
    QString stringForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;
    QUrl URLForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;

    void setInteger(qint64 value, const QString &key);
    void setFloat(float value, const QString &key);
    void setDouble(double value, const QString &key);
    void setBool(bool value, const QString &key);
    void setURL(const QUrl &value, const QString &key);

    // Sends the key of every change: a value set or removed, or a default registered. It is sent on
    // the thread that made the change, after the change is visible to readers.
    rx::Signal<QString> changedKeys() const { return changes.signal(); }

    // Values reach the settings file on a thread of the store's own, so a change never waits for
    // the disk; this waits until every change made so far is in the file, for readers of the file
    // itself (another process, a person). Going away also writes what is pending.
    void synchronize();

protected:
    // A store without a settings file, for subclasses that keep the values themselves.
    UserDefaults();
    void postChange(const QString &key) const;

private:
    void scheduleWrite(const QString &key, const QVariant &stored);
    void writeChanges();

    mutable std::mutex mutex;
    // The stored values as readers see them: reads never wait for the settings file.
    QVariantMap values;
    QVariantMap registered;
    rx::Subject<QString> changes;

    // The settings file is written by a thread of the store's own, started by the first change and
    // ended (after writing what is pending) when the store goes away; QSettings is used by that
    // thread alone.
    std::unique_ptr<QSettings> settings;
    QVariantMap pendingWrites;  // settings key → stored value, invalid to remove
    std::condition_variable writeWanted;
    std::condition_variable written;
    bool writing = false;
    bool stopping = false;
    std::thread writer;
};
