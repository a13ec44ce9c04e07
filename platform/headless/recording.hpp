#pragma once
// What a headless run leaves behind: the screen as a PNG or as text, and the
// speaker as a WAV file or a list of tones.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"
#include "platform/headless/streamed_file.hpp"

namespace platform {

// Each writer returns why the file could not be written whole ("No such file
// or directory"), or an empty string when it was.

// Whether a writer may replace a file that is there.
enum class Existing { replace, keep };

// 640 x 350, 8-bit indexed with the 16-colour palette: each index is a colour number.
std::string write_png(const std::string& path, const console::ScreenPicture& picture,
                      Existing existing = Existing::replace);

// Any picture as 8-bit RGBA, `width` x `height`, rows top to bottom.
std::string write_rgba_png(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba);

// `bytes` as the whole file; with Existing::keep a file that is there is
// left as it is, and the reason is strerror(EEXIST).
std::string write_bytes(const std::string& path, std::string_view bytes, Existing existing = Existing::replace);

// 25 lines of 80 characters in UTF-8; graphics cells as a blank or ▒.
std::string screen_text(const console::ScreenPicture& picture);

// The square wave from tick 0 up to `end`, 48000 Hz mono 16-bit PCM.
std::string write_wav(const std::string& path, std::span<const console::ToneEvent> tones, console::Nanos end);

// start_tick,divisor,hz,length_ticks
std::string tone_csv(std::span<const console::ToneEvent> tones);

// A timeline over a log of tones, for console::SquareWave.
class ToneLogTimeline {
 public:
  explicit ToneLogTimeline(std::span<const console::ToneEvent> tones) : tones_(tones) {}
  std::int64_t next_event_tick() const;
  void advance_to(std::int64_t tick);
  std::uint16_t sounding_divisor() const { return sounding_ ? current_.tone.divisor : std::uint16_t{0}; }
  // How many tones of the log it has passed.
  std::size_t played() const { return next_; }
  // The log moved: grown at its end, or its first `dropped` tones, played ones, gone.
  void moved(std::span<const console::ToneEvent> tones, std::size_t dropped) {
    tones_ = tones;
    next_ -= dropped;
  }

 private:
  std::span<const console::ToneEvent> tones_;
  std::size_t next_ = 0;
  bool sounding_ = false;
  console::ToneEvent current_{};
};

// The WAV file of write_wav, written as the tones come.
class WavWriter {
 public:
  explicit WavWriter(std::string path);
  // The tones that started since the last call, in order.
  void add(std::span<const console::ToneEvent> tones);
  // The sound up to `end`, and the file ended: why it failed, or an empty string.
  std::string finish(console::Nanos end);

 private:
  void render_to(std::int64_t samples);
  std::string header(std::uint32_t data_bytes) const;

  StreamedFile file_;
  std::vector<console::ToneEvent> log_;  // the tones not yet played, and the one sounding
  ToneLogTimeline timeline_{{}};
  console::SquareWave wave_;
  std::vector<std::int16_t> samples_;
  std::string bytes_;
};

// The CSV of tone_csv, written as the tones come.
class ToneCsvWriter {
 public:
  explicit ToneCsvWriter(std::string path);
  void add(std::span<const console::ToneEvent> tones);
  std::string finish() { return file_.close(); }

 private:
  StreamedFile file_;
};

}  // namespace platform
