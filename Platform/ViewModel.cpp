#include "ViewModel.h"

namespace rx {

ViewModel::ViewModel() = default;

ViewModel::~ViewModel()
{
    deallocatedSubject.sendNext(Unit{});
    deallocatedSubject.sendCompleted();
}

void ViewModel::setActive(bool active) const
{
    // Setting the same state again is no change: followers see transitions only.
    if (activeProperty.get() != active)
        activeProperty.set(active);
}

Signal<Unit> ViewModel::didBecomeActive() const
{
    return activeProperty.changes().filter([](const bool &active) { return active; }).asUnit();
}

Signal<Unit> ViewModel::didBecomeInactive() const
{
    return activeProperty.changes().filter([](const bool &active) { return !active; }).asUnit();
}

}  // namespace rx
