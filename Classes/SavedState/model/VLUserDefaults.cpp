#include "VLUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>
#include <optional>

const QString VantrelAppDelegateDefaultLocalPathKey = QStringLiteral("VantrelAppDelegateDefaultLocalPathKey");
const QString VantrelAppDelegateHasCompletedSetupKey = QStringLiteral("VantrelAppDelegateHasCompletedSetupKey");
const QString VantrelAppDelegateHasInstalledGitKey = QStringLiteral("VantrelAppDelegateHasInstalledGitKey");
const QString VantrelAppDelegateLastRepoOpenKey = QStringLiteral("VantrelAppDelegateLastRepoOpenKey");
const QString VLRememberOpenRepositoryWindowsUponQuit = QStringLiteral("VLRememberOpenRepositoryWindowsUponQuit");
const QString VLOpenRepositoriesInNewWindows = QStringLiteral("VLOpenRepositoriesInNewWindows");
const QString VLAutomaticallySendUsageDataToVantrel = QStringLiteral("VLAutomaticallySendUsageDataToVantrel");
const QString VLCommitAndSyncEnabledKey = QStringLiteral("commitAndSyncEnabled");
const QString VLHasLaunchedDesktop = QStringLiteral("VLHasLaunchedDesktop");
const QString VLTerminalApplicationKey = QStringLiteral("TerminalApplication");

struct VLUserDefaults::State {
    rx::Property<QString> defaultLocalPath;
    rx::Property<bool> hasCompletedSetup;
    rx::Property<bool> hasInstalledGitKey;
    rx::Property<QString> lastOpenedRepository;
    rx::Property<bool> rememberOpenRepositoryWindowsUponQuit;
    rx::Property<bool> openRepositoriesInNewWindows;
    rx::Property<bool> automaticallySendUsageData;
    rx::Property<bool> commitAndSync;
    rx::Property<bool> hasLaunchedDesktop;
    rx::Property<QString> terminalApplication;
};

namespace {

// A value of another type than the property's reads as absent.
std::optional<bool> readBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0;
    default:
        return std::nullopt;
    }
}

std::optional<QString> readString(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

QVariant writeBool(const bool &value)
{
    return QVariant(value);
}

// A null string removes the key.
QVariant writeString(const QString &value)
{
    return value.isNull() ? QVariant() : QVariant(value);
}

// Keeps one property and one key of the store equal. Either side may be changed on any thread at
// any time, and the notices of changes can arrive late and on other threads (a signal's values are
// delivered by whichever thread is draining it), so a notice carries no value: every notice runs
// the same sync, which compares both sides' current values with the value they last agreed on and
// copies the side that moved to the other. A stale notice therefore never copies an old value back.
// When both moved at once the store wins, as if the property had been set first.
//
// Syncs of one binding run one at a time; a notice that arrives while another thread syncs only
// marks the binding dirty, and that thread syncs again before it lets go. No thread ever waits for
// another here, so bindings of different keys changed on different threads cannot block each other.
template <class T>
struct KeyBinding {
    std::weak_ptr<const rx::Property<T>> property;
    std::shared_ptr<UserDefaults> store;
    QString key;
    T absent;
    std::optional<T> (*read)(const QVariant &);
    QVariant (*write)(const T &);

    std::recursive_mutex gate;  // recursive: a sync's own writes send notices on the same thread
    std::atomic<bool> dirty{false};
    T agreed{};

    T stored() const { return read(store->objectForKey(key)).value_or(absent); }

    void changed()
    {
        dirty.store(true);
        while (dirty.load()) {
            if (!gate.try_lock())
                return;  // the thread holding it sees the mark after letting go
            dirty.store(false);
            sync();
            gate.unlock();
        }
    }

private:
    void sync()
    {
        const auto strong = property.lock();
        if (!strong)
            return;
        const T current = strong->get();
        const T inStore = stored();
        if (current == inStore) {
            agreed = current;
        } else if (inStore == agreed) {
            agreed = current;
            store->setObject(write(current), key);
        } else {
            agreed = inStore;
            strong->set(inStore);
        }
    }
};

// The property is held through its owner's state, so that a change of the key arriving while the
// owner goes away finds nothing to update instead of a destroyed property.
template <class T>
rx::Disposable bindToKey(const std::shared_ptr<const rx::Property<T>> &property,
                         const std::shared_ptr<UserDefaults> &store, const QString &key, const T &absent,
                         std::optional<T> (*read)(const QVariant &), QVariant (*write)(const T &))
{
    auto binding = std::make_shared<KeyBinding<T>>();
    binding->property = property;
    binding->store = store;
    binding->key = key;
    binding->absent = absent;
    binding->read = read;
    binding->write = write;
    // The first value is taken, not written back.
    binding->agreed = binding->stored();
    property->set(binding->agreed);

    rx::CompoundDisposable subscriptions;
    subscriptions.add(store->changedKeys()
                          .filter([key](const QString &changed) { return changed == key; })
                          .subscribeNext([binding](const QString &) { binding->changed(); }));
    // Ends by itself when the property goes away.
    subscriptions.add(property->changes().subscribeNext([binding](const T &) { binding->changed(); }));
    return subscriptions;
}

}  // namespace

std::shared_ptr<VLUserDefaults> VLUserDefaults::sharedDefaults()
{
    static const std::shared_ptr<VLUserDefaults> shared = [] {
        registerDefaultPreferences();
        return std::make_shared<VLUserDefaults>(UserDefaults::standardUserDefaults());
    }();
    return shared;
}

QVariantMap VLUserDefaults::defaultPreferences()
{
    QFile resource(QStringLiteral(":/DefaultDefaults.json"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(resource.readAll());
    if (!document.isObject())
        return {};
    return document.object().toVariantMap();
}

void VLUserDefaults::registerDefaultPreferences()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        const std::shared_ptr<UserDefaults> standard = UserDefaults::standardUserDefaults();
        // Throwaway preferences start empty, as if nothing had been registered.
        if (standard == UserDefaults::inMemoryStandardUserDefaults())
            return;
        standard->registerDefaults(defaultPreferences());
    });
}

VLUserDefaults::VLUserDefaults(std::shared_ptr<UserDefaults> store)
    : store(std::move(store)), state(std::make_shared<State>())
{
    VL_ASSERT(this->store != nullptr);
    const QString homeVantrel = QDir::home().filePath(QStringLiteral("Vantrel"));
    const auto bind = [this](auto State::*member, const QString &key, const auto &absent, auto read, auto write) {
        using T = std::decay_t<decltype(absent)>;
        // Shares the ownership of the state.
        const std::shared_ptr<const rx::Property<T>> property(state, &((*state).*member));
        bindings.add(bindToKey<T>(property, this->store, key, absent, read, write));
    };
    bind(&State::defaultLocalPath, VantrelAppDelegateDefaultLocalPathKey, homeVantrel, readString, writeString);
    bind(&State::hasCompletedSetup, VantrelAppDelegateHasCompletedSetupKey, false, readBool, writeBool);
    bind(&State::hasInstalledGitKey, VantrelAppDelegateHasInstalledGitKey, false, readBool, writeBool);
    bind(&State::lastOpenedRepository, VantrelAppDelegateLastRepoOpenKey, QString(), readString, writeString);
    bind(&State::rememberOpenRepositoryWindowsUponQuit, VLRememberOpenRepositoryWindowsUponQuit, true, readBool,
         writeBool);
    bind(&State::openRepositoriesInNewWindows, VLOpenRepositoriesInNewWindows, false, readBool, writeBool);
    bind(&State::automaticallySendUsageData, VLAutomaticallySendUsageDataToVantrel, true, readBool, writeBool);
    bind(&State::commitAndSync, VLCommitAndSyncEnabledKey, false, readBool, writeBool);
    bind(&State::hasLaunchedDesktop, VLHasLaunchedDesktop, false, readBool, writeBool);
    bind(&State::terminalApplication, VLTerminalApplicationKey, QString(), readString, writeString);
}

VLUserDefaults::~VLUserDefaults()
{
    bindings.dispose();
}

QString VLUserDefaults::defaultLocalPath() const
{
    return state->defaultLocalPath.get();
}
void VLUserDefaults::setDefaultLocalPath(const QString &path)
{
    state->defaultLocalPath.set(path);
}
const rx::Property<QString> &VLUserDefaults::defaultLocalPathProperty() const
{
    return state->defaultLocalPath;
}

bool VLUserDefaults::hasCompletedSetup() const
{
    return state->hasCompletedSetup.get();
}
void VLUserDefaults::setHasCompletedSetup(bool completed)
{
    state->hasCompletedSetup.set(completed);
}
const rx::Property<bool> &VLUserDefaults::hasCompletedSetupProperty() const
{
    return state->hasCompletedSetup;
}

bool VLUserDefaults::hasInstalledGitKey() const
{
    return state->hasInstalledGitKey.get();
}
void VLUserDefaults::setHasInstalledGitKey(bool installed)
{
    state->hasInstalledGitKey.set(installed);
}
const rx::Property<bool> &VLUserDefaults::hasInstalledGitKeyProperty() const
{
    return state->hasInstalledGitKey;
}

QString VLUserDefaults::lastOpenedRepository() const
{
    return state->lastOpenedRepository.get();
}
void VLUserDefaults::setLastOpenedRepository(const QString &path)
{
    state->lastOpenedRepository.set(path);
}
const rx::Property<QString> &VLUserDefaults::lastOpenedRepositoryProperty() const
{
    return state->lastOpenedRepository;
}

bool VLUserDefaults::rememberOpenRepositoryWindowsUponQuit() const
{
    return state->rememberOpenRepositoryWindowsUponQuit.get();
}
void VLUserDefaults::setRememberOpenRepositoryWindowsUponQuit(bool remember)
{
    state->rememberOpenRepositoryWindowsUponQuit.set(remember);
}
const rx::Property<bool> &VLUserDefaults::rememberOpenRepositoryWindowsUponQuitProperty() const
{
    return state->rememberOpenRepositoryWindowsUponQuit;
}

bool VLUserDefaults::openRepositoriesInNewWindows() const
{
    return state->openRepositoriesInNewWindows.get();
}
void VLUserDefaults::setOpenRepositoriesInNewWindows(bool newWindows)
{
    state->openRepositoriesInNewWindows.set(newWindows);
}
const rx::Property<bool> &VLUserDefaults::openRepositoriesInNewWindowsProperty() const
{
    return state->openRepositoriesInNewWindows;
}

bool VLUserDefaults::automaticallySendUsageData() const
{
    return state->automaticallySendUsageData.get();
}
void VLUserDefaults::setAutomaticallySendUsageData(bool send)
{
    state->automaticallySendUsageData.set(send);
}
const rx::Property<bool> &VLUserDefaults::automaticallySendUsageDataProperty() const
{
    return state->automaticallySendUsageData;
}

bool VLUserDefaults::commitAndSync() const
{
    return state->commitAndSync.get();
}
void VLUserDefaults::setCommitAndSync(bool commitAndSync)
{
    state->commitAndSync.set(commitAndSync);
}
const rx::Property<bool> &VLUserDefaults::commitAndSyncProperty() const
{
    return state->commitAndSync;
}

bool VLUserDefaults::hasLaunchedDesktop() const
{
    return state->hasLaunchedDesktop.get();
}
void VLUserDefaults::setHasLaunchedDesktop(bool launched)
{
    state->hasLaunchedDesktop.set(launched);
}
const rx::Property<bool> &VLUserDefaults::hasLaunchedDesktopProperty() const
{
    return state->hasLaunchedDesktop;
}

QString VLUserDefaults::terminalApplication() const
{
    return state->terminalApplication.get();
}
void VLUserDefaults::setTerminalApplication(const QString &program)
{
    state->terminalApplication.set(program);
}
const rx::Property<QString> &VLUserDefaults::terminalApplicationProperty() const
{
    return state->terminalApplication;
}
