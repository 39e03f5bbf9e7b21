// Clang's thread-safety annotations, and a mutex and a scoped lock that carry them, so that a
// clang build with -Wthread-safety checks that a member marked QMS_GUARDED_BY(m) is touched only
// with m held and that a function marked QMS_REQUIRES(m) is called only with m held. Other
// compilers see empty macros.
//
// qms::Mutex is a std::mutex (not recursive); qms::MutexLock holds it for a scope. A condition
// variable waits on a qms::Mutex through std::condition_variable_any.
#pragma once

#include <mutex>

#if defined(__clang__)
#define QMS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QMS_THREAD_ANNOTATION(x)
#endif

#define QMS_CAPABILITY(x) QMS_THREAD_ANNOTATION(capability(x))
#define QMS_SCOPED_CAPABILITY QMS_THREAD_ANNOTATION(scoped_lockable)
#define QMS_GUARDED_BY(x) QMS_THREAD_ANNOTATION(guarded_by(x))
#define QMS_PT_GUARDED_BY(x) QMS_THREAD_ANNOTATION(pt_guarded_by(x))
#define QMS_REQUIRES(...) QMS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QMS_EXCLUDES(...) QMS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QMS_ACQUIRE(...) QMS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QMS_RELEASE(...) QMS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QMS_RETURN_CAPABILITY(x) QMS_THREAD_ANNOTATION(lock_returned(x))
#define QMS_NO_THREAD_SAFETY_ANALYSIS QMS_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace qms {

class QMS_CAPABILITY("mutex") Mutex {
 public:
  void lock() QMS_ACQUIRE() { m_.lock(); }
  void unlock() QMS_RELEASE() { m_.unlock(); }

 private:
  std::mutex m_;
};

class QMS_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) QMS_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() QMS_RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

}  // namespace qms
