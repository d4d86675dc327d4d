#pragma once

// A small copyable callable wrapper: holds any copyable function object that
// can be called with the given arguments, like the standard one, but without
// its header's weight, so that every suite source stays cheap to compile.
// Calling an empty Function is not allowed.

#include <cstddef>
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
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>) Function(F&& f)
        : callable_(new Model<std::decay_t<F>>(std::forward<F>(f))) {}

    Function(const Function& other)
        : callable_(other.callable_ ? other.callable_->clone() : nullptr) {}
    Function(Function&& other) noexcept : callable_(std::exchange(other.callable_, nullptr)) {}
    Function& operator=(Function other) noexcept {
        std::swap(callable_, other.callable_);
        return *this;
    }
    ~Function() { delete callable_; }

    explicit operator bool() const noexcept { return callable_ != nullptr; }

    R operator()(Args... args) const { return callable_->call(std::forward<Args>(args)...); }

  private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args... args) = 0;
        virtual Callable* clone() const = 0;
    };

    template <class F>
    struct Model final : Callable {
        template <class G>
        explicit Model(G&& g) : function(std::forward<G>(g)) {}

        R call(Args... args) override {
            if constexpr (std::is_void_v<R>)
                function(std::forward<Args>(args)...);
            else
                return function(std::forward<Args>(args)...);
        }
        Callable* clone() const override { return new Model(function); }

        F function;
    };

    Callable* callable_ = nullptr;
};

}  // namespace harness
