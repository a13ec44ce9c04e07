// The pictures the headless device records for an animation, whatever the
// console's operations drew: drawn one over the other, the captures are the
// picture at the end as the PNG shows it.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/console_operations.hpp"
#include "platform/headless/frame_recorder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzBytes in(data, size);
  platform::HeadlessDevice device({}, 3'600'000 * console::kMillisecond);
  platform::FrameRecorder recorder;
  device.set_frame_recorder(&recorder);
  fuzz::play_operations(in, device);
  recorder.finish(device.now());

  auto replayed = std::make_unique<platform::Indices>();
  for (std::size_t i = 0; i < recorder.captures().size(); ++i) recorder.apply(i, *replayed);
  auto picture = std::make_unique<console::ScreenPicture>();
  console::copy_screen(*picture);
  auto expected = std::make_unique<platform::Indices>();
  console::render_pixels(*picture, true, *expected);
  if (*replayed != *expected) std::abort();
  for (std::size_t i = 1; i < recorder.captures().size(); ++i) {
    if (recorder.captures()[i].ms < recorder.captures()[i - 1].ms) std::abort();
  }
  return 0;
}
