#pragma once

// A small copyable callable wrapper: holds any copyable function object that
// can be called with the given arguments, like the standard one, but without
// its header's weight, so that every suite source stays cheap to compile.
// Calling an empty Function is not allowed.
//
// Bodies: none

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace harness {

template <class Signature>
class Function;

template <class R, class... Args>
class Function<R(Args...)> {
  public:
    Function() noexcept = default;
    Function(std::nullptr_t) noexcept {}

    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Function> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>) Function(F&& f) {
        using Stored = std::decay_t<F>;
        if constexpr (stored_inline<Stored>) {
            ::new (static_cast<void*>(storage_)) Stored(std::forward<F>(f));
            ops_ = &inline_ops<Stored>;
        } else {
            ::new (static_cast<void*>(storage_)) Stored*(new Stored(std::forward<F>(f)));
            ops_ = &heap_ops<Stored>;
        }
    }

    Function(const Function& other) : ops_(other.ops_) {
        if (ops_ != nullptr)
            ops_->copy(other.storage_, storage_);
    }
    Function(Function&& other) noexcept { swap(other); }
    Function& operator=(Function other) noexcept {
        swap(other);
        return *this;
    }
    ~Function() {
        if (ops_ != nullptr)
            ops_->destroy(storage_);
    }

    explicit operator bool() const noexcept { return ops_ != nullptr; }

    R operator()(Args... args) const { return ops_->call(storage_, std::forward<Args>(args)...); }

  private:
    // Small trivially copyable callables (function pointers, lambdas that
    // capture a reference or two) live in the Function itself; anything else
    // on the heap.
    static constexpr std::size_t kStorageSize = 2 * sizeof(void*);

    template <class F>
    static constexpr bool stored_inline =
        sizeof(F) <= kStorageSize &&
        alignof(F) <= alignof(void*) && std::is_trivially_copyable_v<F>;

    struct Ops {
        R (*call)(unsigned char* storage, Args&&... args);
        void (*copy)(const unsigned char* from, unsigned char* to);
        void (*destroy)(unsigned char* storage) noexcept;
    };

    template <class F>
    static R invoke(F& f, Args&&... args) {
        if constexpr (std::is_void_v<R>)
            f(std::forward<Args>(args)...);
        else
            return f(std::forward<Args>(args)...);
    }

    template <class F>
    static F& inline_callable(unsigned char* storage) {
        return *std::launder(reinterpret_cast<F*>(storage));
    }
    template <class F>
    static F*& heap_callable(unsigned char* storage) {
        return *std::launder(reinterpret_cast<F**>(storage));
    }

    template <class F>
    static constexpr Ops inline_ops{
        [](unsigned char* storage, Args&&... args) -> R {
            return invoke(inline_callable<F>(storage), std::forward<Args>(args)...);
        },
        [](const unsigned char* from, unsigned char* to) {
            ::new (static_cast<void*>(to)) F(*std::launder(reinterpret_cast<const F*>(from)));
        },
        [](unsigned char*) noexcept {}};

    template <class F>
    static constexpr Ops heap_ops{
        [](unsigned char* storage, Args&&... args) -> R {
            return invoke(*heap_callable<F>(storage), std::forward<Args>(args)...);
        },
        [](const unsigned char* from, unsigned char* to) {
            const F* callable = *std::launder(reinterpret_cast<F* const*>(from));
            ::new (static_cast<void*>(to)) F*(new F(*callable));
        },
        [](unsigned char* storage) noexcept { delete heap_callable<F>(storage); }};

    // Either kind of storage moves by its bytes: a trivially copyable
    // callable or the pointer to one on the heap.
    void swap(Function& other) noexcept {
        for (std::size_t i = 0; i < kStorageSize; ++i)
            std::swap(storage_[i], other.storage_[i]);
        std::swap(ops_, other.ops_);
    }

    alignas(void*) mutable unsigned char storage_[kStorageSize] = {};
    const Ops* ops_ = nullptr;
};

}  // namespace harness
