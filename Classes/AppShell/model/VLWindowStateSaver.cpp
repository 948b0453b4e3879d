/*
 * Turns window activity, the quit signal and the remember preference into writes of the window
 * list. Each trigger picks the windows afresh, follows their states together and passes changed,
 * non-empty lists to the store.
 */
#include "VLWindowStateSaver.h"

rx::Disposable VLWindowStateSaver::start(const Environment &environment)
{
    const auto windowStates = environment.windowStates;
    // The initial value makes a first save happen without any activity. Quitting is merged after
    // the debounce, so it is not delayed.
    const rx::Signal<rx::Unit> triggers = environment.windowActivity.startWith(rx::Unit{})
                                              .debounce(debounceInterval, environment.scheduler)
                                              .merge(environment.willTerminate);
    const auto store = environment.store;
    return triggers
        .withLatestFrom(environment.rememberOpenWindows, [](const rx::Unit &, bool remember) { return remember; })
        .switchMap([windowStates](bool rememberAll) {
            std::vector<rx::Signal<QVariantMap>> states;
            // Empty states are dropped, so no list is sent until each chosen window has reported a
            // non-empty one.
            for (const rx::Signal<QVariantMap> &state : windowStates(rememberAll))
                states.push_back(state.filter([](const QVariantMap &value) { return !value.isEmpty(); }));
            if (states.empty())
                return rx::Signal<QVariantList>::empty();
            return rx::combineLatest(std::move(states)).map([](const std::vector<QVariantMap> &values) {
                QVariantList list;
                for (const QVariantMap &value : values)
                    list.append(value);
                return list;
            });
        })
        .distinctUntilChanged()
        .filter([](const QVariantList &states) { return !states.isEmpty(); })
        .subscribeNext([store](const QVariantList &states) { store(states); });
}
