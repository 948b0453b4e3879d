/*
 * Ties two boolean switches of a text field to keys in the preferences store. The constructor
 * registers the defaults and then binds each property to its key with vl_bindPropertyToBoolKey.
 * From then on a setter changes the property and the binding carries the value to the store, where
 * the getters read it. The destructor ends both bindings.
 */
#include "VLCommitTextPreferencesViewModel.h"

#include "Log.h"

VLCommitTextPreferencesViewModel::VLCommitTextPreferencesViewModel(const QString &preferencesPrefix,
                                                                   std::shared_ptr<UserDefaults> store)
    : prefix(preferencesPrefix), store(std::move(store))
{
    VL_ASSERT_MSG(!preferencesPrefix.isNull(), QStringLiteral("preferencesPrefix != nil"));
    // The parameter of the same name has been moved from and is null by now, so the body has to go
    // through this->store.
    VL_ASSERT(this->store != nullptr);
    const QString spellKey = preferencesKey(prefix, QStringLiteral("SpellCheckingEnabled"));
    const QString grammarKey = preferencesKey(prefix, QStringLiteral("GrammarCheckingEnabled"));
    // This must come before the bindings, which read the store at once: a switch the user never
    // touched is then read as true.
    this->store->registerDefaults({{spellKey, true}, {grammarKey, true}});
    bindings.add(vl_bindPropertyToBoolKey(spellChecking, this->store, spellKey));
    bindings.add(vl_bindPropertyToBoolKey(grammarChecking, this->store, grammarKey));
}

bool VLCommitTextPreferencesViewModel::isSpellCheckingEnabled() const
{
    return store->boolForKey(preferenceKeyForKey(QStringLiteral("SpellCheckingEnabled")));
}

void VLCommitTextPreferencesViewModel::setSpellCheckingEnabled(bool enabled)
{
    // Only the property is set here; the subscription made by the binding writes the store.
    spellChecking->set(enabled);
}

bool VLCommitTextPreferencesViewModel::isGrammarCheckingEnabled() const
{
    return store->boolForKey(preferenceKeyForKey(QStringLiteral("GrammarCheckingEnabled")));
}

void VLCommitTextPreferencesViewModel::setGrammarCheckingEnabled(bool enabled)
{
    grammarChecking->set(enabled);
}

VLCommitTextPreferencesViewModel::~VLCommitTextPreferencesViewModel()
{
    bindings.dispose();
}

QString VLCommitTextPreferencesViewModel::preferencesKey(const QString &preferencesPrefix, const QString &setting)
{
    // The prefix "summary" gives "VLCommitTextPreferencesViewModel.summary.SpellCheckingEnabled".
    // Saved settings are found by this exact text.
    return QStringLiteral("VLCommitTextPreferencesViewModel.%1.%2").arg(preferencesPrefix, setting);
}

rx::Disposable vl_bindPropertyToBoolKey(const std::shared_ptr<const rx::Property<bool>> &property,
                                        const std::shared_ptr<UserDefaults> &store, const QString &key)
{
    VL_ASSERT(property != nullptr);
    VL_ASSERT(store != nullptr);
    // The stored value is taken over before the property is subscribed to, so that loading it does
    // not count as a change to be saved.
    property->set(store->boolForKey(key));
    // Both callbacks hold their targets weakly, so the binding keeps neither the property nor the
    // store alive.
    const std::weak_ptr<const rx::Property<bool>> weakProperty = property;
    const std::weak_ptr<UserDefaults> weakStore = store;
    rx::CompoundDisposable binding;
    binding.add(property->changes().subscribeNext([weakStore, key](const bool &value) {
        if (const auto strong = weakStore.lock())
            strong->setBool(value, key);
    }));
    binding.add(store->changedKeys()
                    .filter([key](const QString &changed) { return changed == key; })
                    .subscribeNext([weakProperty, weakStore, key](const QString &) {
                        const auto property = weakProperty.lock();
                        const auto store = weakStore.lock();
                        // The comparison stops the echo: a set of the property writes the key, the
                        // store reports the key, and the values are then already equal.
                        if (property && store && property->get() != store->boolForKey(key))
                            property->set(store->boolForKey(key));
                    }));
    return binding;
}
