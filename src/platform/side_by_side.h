// Threads beside the calling one: the library's one use of them (the passes
// of a large file, convert/side_by_side.cc), and the setting that says how
// many it may use. Defined in side_by_side.cc (the setting, on every host),
// side_by_side_threads.cc (every host with threads) and side_by_side_wasi.cc
// (the page's sandbox, which has one thread: none are started there).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

namespace zelk::detail {

// What SetPassThreads (zelk/zelk.h) last set: the threads (0 already made
// the processors' count) and the size from which they are used.
void SetSideBySide(unsigned threads, std::size_t fromBytes);
unsigned SideBySideThreads();
std::size_t SideBySideFrom();

// A callable handed to a call without being copied: nothing is allocated,
// so memory that runs out cannot make waiting or waking throw (a helper
// thread that threw would end the process). Valid during the call only.
template <typename Result>
class CallRef {
 public:
  template <typename Callable>
    requires(!std::is_same_v<std::remove_cvref_t<Callable>, CallRef>)
  CallRef(Callable&& callable)  // NOLINT: a lambda converts as to std::function
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object) -> Result { return (*static_cast<std::remove_reference_t<Callable>*>(object))(); }) {}
  Result operator()() const { return call_(object_); }

 private:
  void* object_;
  Result (*call_)(void*);
};

// Up to `count` threads that each run `work` once; fewer (none) where the
// host cannot start them. The destructor waits for all of them to end.
// `work` must not throw.
class HelperThreads {
 public:
  HelperThreads(unsigned count, const std::function<void()>& work);
  ~HelperThreads();
  unsigned started() const;  // how many are running (or have run)
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

 private:
  struct Threads;
  std::unique_ptr<Threads> threads_;
};

// What the threads share, changed and waited for under one lock: a change
// made in Update is seen by every WaitUntil after it.
class Board {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  // Runs `change` under the lock, then wakes every waiting thread.
  void Update(CallRef<void> change);
  // Returns once `ready` (asked under the lock) is true.
  void WaitUntil(CallRef<bool> ready);

 private:
  struct Lock;
  std::unique_ptr<Lock> lock_;
};

// How many threads the processors of this process run at once; 1 where that
// is not known.
unsigned ProcessorThreads();

}  // namespace zelk::detail
