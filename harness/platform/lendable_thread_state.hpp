#pragma once

// Per-thread state that a thread either owns or borrows.
//
// A thread sets up a State of its own the first time it uses one; at the
// thread's end `at_thread_end` runs on it and it is destroyed. The thread that
// runs a case is lent a State that lives in the case's block instead (a
// Loan), so that running the case neither allocates nor registers anything
// for the thread's end. The pointers that pick the state are trivially
// destructible: looking the state up never sets anything up, which the fatal
// paths rely on.

namespace harness {

template <class State, void (*at_thread_end)(State&) noexcept>
class LendableThreadState {
  public:
    // The state the thread uses, its own set up now if it has none; null
    // once its own was destroyed at the thread's end (and none is lent).
    static State* current() {
        if (State* state = t_in_use)
            return state;
        if (t_own_destroyed)
            return nullptr;
        t_in_use = &t_own.state;
        return t_in_use;
    }

    // The state the thread uses, if any; never sets one up.
    static State* in_use() noexcept { return t_in_use; }

    // Whether the thread's own state was destroyed at its end.
    static bool own_destroyed() noexcept { return t_own_destroyed; }

    // Makes `state` the thread's state until end_loan(); returns the state
    // the thread used before (null: none), which end_loan() takes back.
    static State* lend(State& state) noexcept {
        State* previous = t_in_use;
        t_in_use = &state;
        return previous;
    }

    // Ends a loan: the state used before it comes back, unless that was the
    // thread's own and has been destroyed meanwhile (the loan outlived the
    // thread-exit work that destroys it).
    static void end_loan(State* previous) noexcept {
        if (previous == t_own_address && t_own_destroyed)
            previous = nullptr;
        t_in_use = previous;
    }

  private:
    struct Own {
        State state;

        Own() noexcept { t_own_address = &state; }
        Own(const Own&) = delete;
        Own& operator=(const Own&) = delete;
        ~Own() {
            at_thread_end(state);
            t_own_destroyed = true;
            if (t_in_use == &state)
                t_in_use = nullptr;
        }
    };

    static inline thread_local bool t_own_destroyed = false;
    static inline thread_local State* t_in_use = nullptr;
    // Where the own state is once it was set up; left as it was after its
    // destruction, to recognise a pointer to it.
    static inline thread_local State* t_own_address = nullptr;
    static inline thread_local Own t_own;
};

}  // namespace harness
