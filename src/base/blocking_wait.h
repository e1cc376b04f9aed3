#pragma once
// Waits that may last, told to the pool whose thread waits. A pool of a few threads that serve
// short tasks (the async runtime's workers) names itself on each of its threads; a wait for a
// lock that someone else holds, perhaps for a long write, tells the pool before it sleeps, so the
// pool can keep enough threads awake for its other tasks. A thread of no such pool waits as is.

namespace mt::base {

class BlockingWaitObserver {
  public:
    virtual ~BlockingWaitObserver() = default;
    virtual void wait_begins() = 0;
    virtual void wait_ends() = 0;
};

// The pool the calling thread serves, if any.
inline thread_local BlockingWaitObserver* blocking_wait_observer = nullptr;

// Marks a wait for as long as it lives.
class BlockingWait {
  public:
    BlockingWait() : observer_(blocking_wait_observer) {
        if (observer_ != nullptr) observer_->wait_begins();
    }
    ~BlockingWait() {
        if (observer_ != nullptr) observer_->wait_ends();
    }
    BlockingWait(const BlockingWait&) = delete;
    BlockingWait& operator=(const BlockingWait&) = delete;

  private:
    BlockingWaitObserver* observer_;
};

// Takes `mutex`, marking the wait when another thread holds it.
template <class Mutex>
void lock_marking_wait(Mutex& mutex) {
    if (mutex.try_lock()) return;
    BlockingWait wait;
    mutex.lock();
}

}  // namespace mt::base
