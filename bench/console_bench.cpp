// Hot paths of the console: the trap check that runs between every two steps
// of the game, an empty keyboard poll on the real-time clock, a whole round.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "console/input.hpp"
#include "console/program.hpp"
#include "game/flow.hpp"
#include "platform/headless/headless_device.hpp"
#include "platform/realtime/realtime_device.hpp"

namespace {

void BM_RelaxedAtomicLoad(benchmark::State& state) {
  static std::atomic<std::uint32_t> flag{0};
  for (auto _ : state) benchmark::DoNotOptimize(flag.load(std::memory_order_relaxed));
}
BENCHMARK(BM_RelaxedAtomicLoad);

void BM_CheckKeyTrapWithNothingPending(benchmark::State& state) {
  platform::RealtimeDevice device;
  console::start_console(device);
  for (auto _ : state) {
    console::check_key_trap();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CheckKeyTrapWithNothingPending);

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A prompt's wait loop on an empty keyboard for two seconds of real time:
// the share of one core it uses. An empty poll sleeps until something wakes
// the device, which another thread does once the two seconds are over.
void BM_EmptyKeyPollLoop(benchmark::State& state) {
  platform::RealtimeDevice device;
  console::start_console(device);
  double cpu = 0;
  double wall = 0;
  long polls = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::thread waker([&device, start] {
      std::this_thread::sleep_until(start + std::chrono::seconds(2));
      device.wake();
    });
    const double cpu_start = thread_cpu_seconds();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      benchmark::DoNotOptimize(console::key_waiting());
      console::check_key_trap();
      ++polls;
    }
    waker.join();
    cpu += thread_cpu_seconds() - cpu_start;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["core_share_percent"] = 100.0 * cpu / wall;
  state.counters["polls_per_second"] = static_cast<double>(polls) / wall;
}
BENCHMARK(BM_EmptyKeyPollLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One round of two people on 3 aus 23 in virtual time, from the intro to the next menu.
void BM_HeadlessRound(benchmark::State& state) {
  const std::vector<std::string_view> words = {"N", "N", "Enter", "3", "3", "3", "3", "3", "3", "3", "1"};
  for (auto _ : state) {
    game::state = game::GameState{};
    platform::HeadlessDevice device(platform::parse_script(words).events);
    device.attach(0);
    try {
      game::run_game();
    } catch (const platform::HeadlessDevice::ScriptDone&) {
    }
  }
}
BENCHMARK(BM_HeadlessRound)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
