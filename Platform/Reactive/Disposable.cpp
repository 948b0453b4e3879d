#include "Disposable.h"

#include <algorithm>

namespace rx {

namespace {

class ActionDisposable final : public detail::DisposableCore {
public:
    explicit ActionDisposable(std::function<void()> action) : action(std::move(action)) {}
    void dispose() override
    {
        // Only the thread that wins beginDisposal touches the action.
        if (!beginDisposal())
            return;
        auto run = std::move(action);
        action = nullptr;
        if (run)
            run();
    }

private:
    std::function<void()> action;
};

class CompoundCore final : public detail::DisposableCore {
public:
    void add(const Disposable &disposable)
    {
        {
            std::lock_guard lock(mutex);
            if (!isDisposed()) {
                members.push_back(disposable);
                return;
            }
        }
        disposable.dispose();
    }

    void remove(const Disposable &disposable)
    {
        std::lock_guard lock(mutex);
        auto found = std::find(members.begin(), members.end(), disposable);
        if (found != members.end()) {
            *found = std::move(members.back());
            members.pop_back();
        }
    }

    size_t count()
    {
        std::lock_guard lock(mutex);
        return members.size();
    }

    void dispose() override
    {
        std::vector<Disposable> taken;
        {
            std::lock_guard lock(mutex);
            if (!beginDisposal())
                return;
            taken.swap(members);
        }
        for (const Disposable &member : taken)
            member.dispose();
    }

private:
    std::mutex mutex;
    std::vector<Disposable> members;
};

class SerialCore final : public detail::DisposableCore {
public:
    void set(const Disposable &disposable)
    {
        Disposable previous;
        {
            std::lock_guard lock(mutex);
            if (!isDisposed()) {
                previous = std::exchange(current, disposable);
            } else {
                previous = disposable;
            }
        }
        previous.dispose();
    }

    Disposable get()
    {
        std::lock_guard lock(mutex);
        return current;
    }

    void dispose() override
    {
        Disposable taken;
        {
            std::lock_guard lock(mutex);
            if (!beginDisposal())
                return;
            taken = std::exchange(current, {});
        }
        taken.dispose();
    }

private:
    std::mutex mutex;
    Disposable current;
};

class PlainCore final : public detail::DisposableCore {
public:
    void dispose() override { beginDisposal(); }
};

}  // namespace

Disposable Disposable::create()
{
    return Disposable(std::make_shared<PlainCore>());
}

Disposable Disposable::create(std::function<void()> action)
{
    return Disposable(std::make_shared<ActionDisposable>(std::move(action)));
}

void Disposable::dispose() const
{
    if (core)
        core->dispose();
}

bool Disposable::isDisposed() const
{
    return core && core->isDisposed();
}

CompoundDisposable::CompoundDisposable() : Disposable(std::make_shared<CompoundCore>())
{}

void CompoundDisposable::add(const Disposable &disposable) const
{
    // A subscription block may hand back the subscriber's own disposable; holding it in itself would
    // only make a reference cycle.
    if (!disposable.isNull() && disposable.core != core)
        static_cast<CompoundCore *>(core.get())->add(disposable);
}

void CompoundDisposable::remove(const Disposable &disposable) const
{
    if (!disposable.isNull())
        static_cast<CompoundCore *>(core.get())->remove(disposable);
}

size_t CompoundDisposable::count() const
{
    return static_cast<CompoundCore *>(core.get())->count();
}

SerialDisposable::SerialDisposable() : Disposable(std::make_shared<SerialCore>())
{}

void SerialDisposable::set(const Disposable &disposable) const
{
    static_cast<SerialCore *>(core.get())->set(disposable);
}

Disposable SerialDisposable::get() const
{
    return static_cast<SerialCore *>(core.get())->get();
}

ScopedDisposable &ScopedDisposable::operator=(ScopedDisposable &&other) noexcept
{
    if (this != &other) {
        held.dispose();
        held = std::exchange(other.held, {});
    }
    return *this;
}

void ScopedDisposable::reset(Disposable disposable)
{
    held.dispose();
    held = std::move(disposable);
}

}  // namespace rx
