// The console's public operations in any order with any arguments, on the
// headless device: each call does its job or ends in the console's error
// stop (a ProgrammingError), never undefined behaviour, a crash or a hang.
#include <cstdint>

#include "fuzz/console_operations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzBytes in(data, size);
  // An hour of virtual time at most: tones and steps cannot hold a run up.
  platform::HeadlessDevice device({}, 3'600'000 * console::kMillisecond);
  fuzz::play_operations(in, device);
  return 0;
}
