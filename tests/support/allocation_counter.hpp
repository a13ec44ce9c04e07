#pragma once
// Counts the heap allocations a thread makes while it has counting on; the
// binary that links allocation_counter.cpp has operator new replaced.
namespace testing_support {

void count_allocations(bool on);  // for the calling thread
bool counting_allocations();
long allocations_counted();
void reset_allocations();

// Not counted while it lives: the other side of a fake connection, which is another thread's work.
class UncountedScope {
 public:
  UncountedScope() : was_(counting_allocations()) { count_allocations(false); }
  ~UncountedScope() { count_allocations(was_); }
  UncountedScope(const UncountedScope&) = delete;
  UncountedScope& operator=(const UncountedScope&) = delete;

 private:
  bool was_;
};

}  // namespace testing_support
