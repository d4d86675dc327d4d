#pragma once

// Annotations for clang's thread-safety analysis (-Wthread-safety, with
// -Wthread-safety-beta for the lock order): which lock guards which data,
// which function needs or takes which lock, and in which order locks are
// taken. Under clang they become the analysis's attributes; other compilers
// see nothing.

#if defined(__clang__)
#define HARNESS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HARNESS_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks (a capability named `x`, such as "mutex").
#define HARNESS_CAPABILITY(x) HARNESS_THREAD_ANNOTATION(capability(x))

// A type whose objects hold a lock for their lifetime.
#define HARNESS_SCOPED_CAPABILITY HARNESS_THREAD_ANNOTATION(scoped_lockable)

// Data that may be read or written only with lock `x` held.
#define HARNESS_GUARDED_BY(x) HARNESS_THREAD_ANNOTATION(guarded_by(x))

// A pointer whose target may be used only with lock `x` held.
#define HARNESS_PT_GUARDED_BY(x) HARNESS_THREAD_ANNOTATION(pt_guarded_by(x))

// On a lock: the locks it is taken before, or after, when both are held.
#define HARNESS_ACQUIRED_BEFORE(...) HARNESS_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define HARNESS_ACQUIRED_AFTER(...) HARNESS_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// A function that its caller calls with the locks held, or not held.
#define HARNESS_REQUIRES(...) HARNESS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define HARNESS_EXCLUDES(...) HARNESS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// A function that takes the locks, releases them, or takes them when it
// returns the given value.
#define HARNESS_ACQUIRE(...) HARNESS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define HARNESS_RELEASE(...) HARNESS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define HARNESS_TRY_ACQUIRE(...) HARNESS_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// A function after which the analysis takes the lock as held; the lock
// order is not checked for it.
#define HARNESS_ASSERT_CAPABILITY(x) HARNESS_THREAD_ANNOTATION(assert_capability(x))

// A function that returns a reference to lock `x`.
#define HARNESS_RETURN_CAPABILITY(x) HARNESS_THREAD_ANNOTATION(lock_returned(x))

// A function the analysis does not look into; say why where it is used.
#define HARNESS_NO_THREAD_SAFETY_ANALYSIS HARNESS_THREAD_ANNOTATION(no_thread_safety_analysis)
