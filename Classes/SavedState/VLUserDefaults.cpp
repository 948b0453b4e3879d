/*
 * Mirrors a fixed set of keys in a preference store as observable properties, kept equal in both
 * directions. The constructor fills each property from the store and then binds it, so later
 * changes on either side reach the other, with a guard that stops a change from bouncing back.
 * Getters read the property and setters change it; neither touches the store directly. The shared
 * instance uses the standard store and registers the bundled defaults first, because the initial
 * values are read during construction. The properties live in a shared state that a running store
 * notification can hold for a moment while the owner is being destroyed.
 */
#include "VLUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

// These strings are the keys in the stored preferences, so changing one leaves the values saved
// under the old key unread.
const QString VantrelAppDelegateDefaultLocalPathKey = QStringLiteral("VantrelAppDelegateDefaultLocalPathKey");
const QString VantrelAppDelegateHasCompletedSetupKey = QStringLiteral("VantrelAppDelegateHasCompletedSetupKey");
const QString VantrelAppDelegateHasInstalledGitKey = QStringLiteral("VantrelAppDelegateHasInstalledGitKey");
const QString VantrelAppDelegateLastRepoOpenKey = QStringLiteral("VantrelAppDelegateLastRepoOpenKey");
const QString VLRememberOpenRepositoryWindowsUponQuit = QStringLiteral("VLRememberOpenRepositoryWindowsUponQuit");
const QString VLOpenRepositoriesInNewWindows = QStringLiteral("VLOpenRepositoriesInNewWindows");
const QString VLAutomaticallySendUsageDataToVantrel = QStringLiteral("VLAutomaticallySendUsageDataToVantrel");
// Here and for the terminal key the stored string differs from the constant's name.
const QString VLCommitAndSyncEnabledKey = QStringLiteral("commitAndSyncEnabled");
const QString VLHasLaunchedDesktop = QStringLiteral("VLHasLaunchedDesktop");
const QString VLTerminalApplicationKey = QStringLiteral("TerminalApplication");

// Holds the properties apart from the owner so that the bindings can refer to them weakly. Their
// first values come from bindToKey().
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
    // Numbers count as booleans, since a store or JSON file may hold them: 1 gives true and 0.0
    // gives false. The string "true" gives nothing, so the caller's absent value applies, as it
    // does for a missing key.
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble() != 0;
    default: return std::nullopt;
    }
}

std::optional<QString> readString(const QVariant &value)
{
    // The type is checked first because toString() would also convert other types, turning the
    // number 5 into "5".
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

QVariant writeBool(const bool &value) { return QVariant(value); }

// A null string removes the key.
QVariant writeString(const QString &value) { return value.isNull() ? QVariant() : QVariant(value); }

// Keeps a change from echoing back to the side it came from: while one side is being updated on a
// thread, updates that this causes on the same thread are not passed back.
struct EchoGuard {
    // The default id stands for no thread and equals no running thread's id, so the guard starts
    // open. While thread A is updating, only changes seen on A are held back; one arriving on B
    // still passes. It is atomic because both threads may look at it.
    std::atomic<std::thread::id> updating{};
    bool isUpdating() const { return updating.load() == std::this_thread::get_id(); }
};

// The property is held through its owner's state, so that a change of the key arriving while the
// owner goes away finds nothing to update instead of a destroyed property.
template <class T>
rx::Disposable bindToKey(const std::shared_ptr<const rx::Property<T>> &property, const std::shared_ptr<UserDefaults> &store,
                         const QString &key, const T &absent, std::optional<T> (*read)(const QVariant &),
                         QVariant (*write)(const T &))
{
    // Shared by the two subscriptions below, since each has to see when the other is at work.
    auto guard = std::make_shared<EchoGuard>();
    // Reads the store anew at each call, falling back to the absent value when the key is missing
    // or has an unusable type.
    auto current = [store, key, absent, read] { return read(store->objectForKey(key)).value_or(absent); };
    // The first value is taken, not written back.
    property->set(current());

    rx::CompoundDisposable binding;
    // A strong pointer in the store's subscription would keep the whole state alive for as long as
    // the subscription.
    std::weak_ptr<const rx::Property<T>> weakProperty = property;
    binding.add(store->changedKeys()
                    .filter([key](const QString &changed) { return changed == key; })
                    .subscribeNext([weakProperty, guard, current](const QString &) {
                        // The notice comes from the write in the other subscription, and the
                        // property already has that value.
                        if (guard->isUpdating())
                            return;
                        const auto strong = weakProperty.lock();
                        if (!strong)
                            return;
                        // Marks this thread for the length of the set, so the property's own
                        // change notice, arriving on it, is not written to the store again.
                        guard->updating.store(std::this_thread::get_id());
                        strong->set(current());
                        guard->updating.store(std::thread::id());
                    }));
    // Ends by itself when the property goes away.
    binding.add(property->changes().subscribeNext([store, key, guard, write](const T &value) {
        if (guard->isUpdating())
            return;
        guard->updating.store(std::this_thread::get_id());
        // The store announces the changed key; the mark makes the subscription above skip it when
        // that happens on this thread.
        store->setObject(write(value), key);
        guard->updating.store(std::thread::id());
    }));
    // Holds both subscriptions; the caller keeps it and disposes of it to cut the two sides apart.
    return binding;
}

}  // namespace

std::shared_ptr<VLUserDefaults> VLUserDefaults::sharedDefaults()
{
    // A function-local static is made once even when threads race for the first call.
    static const std::shared_ptr<VLUserDefaults> shared = [] {
        // Must precede the construction, which reads every key at once and would otherwise miss
        // the registered values.
        registerDefaultPreferences();
        return std::make_shared<VLUserDefaults>(UserDefaults::standardUserDefaults());
    }();
    return shared;
}

QVariantMap VLUserDefaults::defaultPreferences()
{
    QFile resource(QStringLiteral(":/DefaultDefaults.json"));
    // A resource that cannot be opened, or does not hold a JSON object, gives an empty map; the
    // absent values in the constructor then decide.
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(resource.readAll());
    if (!document.isObject())
        return {};
    return document.object().toVariantMap();
}

void VLUserDefaults::registerDefaultPreferences()
{
    // The flag is used up by the first call that returns, also when it leaves early for throwaway
    // preferences, so later calls register nothing.
    static std::once_flag registered;
    std::call_once(registered, [] {
        const std::shared_ptr<UserDefaults> standard = UserDefaults::standardUserDefaults();
        // Throwaway preferences start empty, as if nothing had been registered.
        if (standard == UserDefaults::inMemoryStandardUserDefaults())
            return;
        standard->registerDefaults(defaultPreferences());
    });
}

VLUserDefaults::VLUserDefaults(std::shared_ptr<UserDefaults> store) : store(std::move(store)), state(std::make_shared<State>())
{
    // The parameter of the same name has been moved from, so the member has to be named through
    // this.
    VL_ASSERT(this->store != nullptr);
    const QString homeVantrel = QDir::home().filePath(QStringLiteral("Vantrel"));
    // Binds one property to its key. The value type comes from the absent value, so false makes a
    // bool binding and QString() a string one; it has to match the type of the member.
    const auto bind = [this](auto State::*member, const QString &key, const auto &absent, auto read, auto write) {
        using T = std::decay_t<decltype(absent)>;
        // Shares the ownership of the state.
        const std::shared_ptr<const rx::Property<T>> property(state, &((*state).*member));
        bindings.add(bindToKey<T>(property, this->store, key, absent, read, write));
    };
    // The third argument is used only while the store has no readable value for the key, and is
    // not written to it. With the home directory /home/me the first one is /home/me/Vantrel.
    bind(&State::defaultLocalPath, VantrelAppDelegateDefaultLocalPathKey, homeVantrel, readString, writeString);
    bind(&State::hasCompletedSetup, VantrelAppDelegateHasCompletedSetupKey, false, readBool, writeBool);
    bind(&State::hasInstalledGitKey, VantrelAppDelegateHasInstalledGitKey, false, readBool, writeBool);
    bind(&State::lastOpenedRepository, VantrelAppDelegateLastRepoOpenKey, QString(), readString, writeString);
    // This and the usage data setting are on when the store says nothing; the other switches are
    // off.
    bind(&State::rememberOpenRepositoryWindowsUponQuit, VLRememberOpenRepositoryWindowsUponQuit, true, readBool, writeBool);
    bind(&State::openRepositoriesInNewWindows, VLOpenRepositoriesInNewWindows, false, readBool, writeBool);
    bind(&State::automaticallySendUsageData, VLAutomaticallySendUsageDataToVantrel, true, readBool, writeBool);
    bind(&State::commitAndSync, VLCommitAndSyncEnabledKey, false, readBool, writeBool);
    bind(&State::hasLaunchedDesktop, VLHasLaunchedDesktop, false, readBool, writeBool);
    bind(&State::terminalApplication, VLTerminalApplicationKey, QString(), readString, writeString);
}

// The store is shared and may outlive this object, so its subscriptions are ended before the
// members go.
VLUserDefaults::~VLUserDefaults() { bindings.dispose(); }

QString VLUserDefaults::defaultLocalPath() const { return state->defaultLocalPath.get(); }
// The binding does the saving: the new value triggers the property's change notice, which writes
// it under the key. The other setters work the same way.
void VLUserDefaults::setDefaultLocalPath(const QString &path) { state->defaultLocalPath.set(path); }
// The reference points into the state, so it must not be used after this object is gone. A set()
// made through it, which is const, reaches the store just as the setter does.
const rx::Property<QString> &VLUserDefaults::defaultLocalPathProperty() const { return state->defaultLocalPath; }

bool VLUserDefaults::hasCompletedSetup() const { return state->hasCompletedSetup.get(); }
void VLUserDefaults::setHasCompletedSetup(bool completed) { state->hasCompletedSetup.set(completed); }
const rx::Property<bool> &VLUserDefaults::hasCompletedSetupProperty() const { return state->hasCompletedSetup; }

bool VLUserDefaults::hasInstalledGitKey() const { return state->hasInstalledGitKey.get(); }
void VLUserDefaults::setHasInstalledGitKey(bool installed) { state->hasInstalledGitKey.set(installed); }
const rx::Property<bool> &VLUserDefaults::hasInstalledGitKeyProperty() const { return state->hasInstalledGitKey; }

QString VLUserDefaults::lastOpenedRepository() const { return state->lastOpenedRepository.get(); }
// A null path removes the key from the store, so the next start reads the absent value, again a
// null string.
void VLUserDefaults::setLastOpenedRepository(const QString &path) { state->lastOpenedRepository.set(path); }
const rx::Property<QString> &VLUserDefaults::lastOpenedRepositoryProperty() const { return state->lastOpenedRepository; }

bool VLUserDefaults::rememberOpenRepositoryWindowsUponQuit() const { return state->rememberOpenRepositoryWindowsUponQuit.get(); }
void VLUserDefaults::setRememberOpenRepositoryWindowsUponQuit(bool remember) { state->rememberOpenRepositoryWindowsUponQuit.set(remember); }
const rx::Property<bool> &VLUserDefaults::rememberOpenRepositoryWindowsUponQuitProperty() const
{
    return state->rememberOpenRepositoryWindowsUponQuit;
}

bool VLUserDefaults::openRepositoriesInNewWindows() const { return state->openRepositoriesInNewWindows.get(); }
void VLUserDefaults::setOpenRepositoriesInNewWindows(bool newWindows) { state->openRepositoriesInNewWindows.set(newWindows); }
const rx::Property<bool> &VLUserDefaults::openRepositoriesInNewWindowsProperty() const { return state->openRepositoriesInNewWindows; }

bool VLUserDefaults::automaticallySendUsageData() const { return state->automaticallySendUsageData.get(); }
void VLUserDefaults::setAutomaticallySendUsageData(bool send) { state->automaticallySendUsageData.set(send); }
const rx::Property<bool> &VLUserDefaults::automaticallySendUsageDataProperty() const { return state->automaticallySendUsageData; }

bool VLUserDefaults::commitAndSync() const { return state->commitAndSync.get(); }
void VLUserDefaults::setCommitAndSync(bool commitAndSync) { state->commitAndSync.set(commitAndSync); }
const rx::Property<bool> &VLUserDefaults::commitAndSyncProperty() const { return state->commitAndSync; }

bool VLUserDefaults::hasLaunchedDesktop() const { return state->hasLaunchedDesktop.get(); }
void VLUserDefaults::setHasLaunchedDesktop(bool launched) { state->hasLaunchedDesktop.set(launched); }
const rx::Property<bool> &VLUserDefaults::hasLaunchedDesktopProperty() const { return state->hasLaunchedDesktop; }

QString VLUserDefaults::terminalApplication() const { return state->terminalApplication.get(); }
// Here too a null string removes the key, while other strings are stored as given, without a check
// that the program exists.
void VLUserDefaults::setTerminalApplication(const QString &program) { state->terminalApplication.set(program); }
const rx::Property<QString> &VLUserDefaults::terminalApplicationProperty() const { return state->terminalApplication; }
