/*
 * Replaces the global operator new and delete with malloc and free, adding to one total shared by
 * all threads while the allocating thread's own flag is set.
 */
#include "support/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_counting = false;  // each thread is counted on its own
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace testing_support {

void count_allocations(bool on) { t_counting = on; }
bool counting_allocations() { return t_counting; }
long allocations_counted() { return g_allocations; }
void reset_allocations() { g_allocations = 0; }

}  // namespace testing_support
