#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rx {

namespace detail {

class DisposableCore {
public:
    virtual ~DisposableCore() = default;
    virtual void dispose() = 0;
    bool isDisposed() const noexcept { return disposed.load(std::memory_order_acquire); }

protected:
    // True for the one caller that actually disposes.
    bool beginDisposal() noexcept { return !disposed.exchange(true, std::memory_order_acq_rel); }

private:
    std::atomic<bool> disposed{false};
};

}  // namespace detail

// Ends a subscription or releases a resource, once. Handles are cheap to copy and share one state.
// A default-constructed handle is null: there is nothing to dispose and it never reads as disposed.
class Disposable {
public:
    Disposable() = default;

    // A plain disposable that only records that it was disposed.
    static Disposable create();
    // Runs the action on the first dispose, on the disposing thread.
    static Disposable create(std::function<void()> action);

    void dispose() const;
    bool isDisposed() const;
    bool isNull() const { return !core; }

    bool operator==(const Disposable &other) const { return core == other.core; }

protected:
    explicit Disposable(std::shared_ptr<detail::DisposableCore> core) : core(std::move(core)) {}
    std::shared_ptr<detail::DisposableCore> core;

    friend class CompoundDisposable;
    friend class SerialDisposable;
};

// Disposes every disposable added to it when it is disposed; one added afterwards is disposed at once.
class CompoundDisposable : public Disposable {
public:
    CompoundDisposable();
    void add(const Disposable &disposable) const;
    void remove(const Disposable &disposable) const;
    // How many disposables it holds now.
    size_t count() const;
};

// Holds one disposable at a time: setting a new one disposes the one it replaces; once the serial
// disposable is disposed, whatever is set is disposed at once.
class SerialDisposable : public Disposable {
public:
    SerialDisposable();
    void set(const Disposable &disposable) const;
    Disposable get() const;
};

// Disposes what it holds when it goes out of scope or is given something else.
class ScopedDisposable {
public:
    ScopedDisposable() = default;
    explicit ScopedDisposable(Disposable disposable) : held(std::move(disposable)) {}
    ScopedDisposable(ScopedDisposable &&other) noexcept : held(std::exchange(other.held, {})) {}
    ScopedDisposable &operator=(ScopedDisposable &&other) noexcept;
    ScopedDisposable(const ScopedDisposable &) = delete;
    ScopedDisposable &operator=(const ScopedDisposable &) = delete;
    ~ScopedDisposable() { held.dispose(); }

    void reset(Disposable disposable = {});
    // Gives up ownership without disposing.
    Disposable release() { return std::exchange(held, {}); }
    const Disposable &get() const { return held; }

private:
    Disposable held;
};

}  // namespace rx
