/*
 * Renders screens and tones as PNG, text, WAV and CSV. The PNG writers share an encoder that works
 * in memory and opens the path only when that succeeds, so an encoding error touches no file. The
 * WAV grows in steps: each batch of tones settles the samples before it, ToneLogTimeline walks the
 * log while console::SquareWave renders, and played tones are dropped. Batches must come in order
 * of start, and finish() last, since it writes the header's true sizes.
 */
#include "platform/headless/recording.hpp"

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "console/cp437.hpp"
#include "console/palette.hpp"
#include "platform/headless/png_library.hpp"

namespace platform {

std::string write_bytes(const std::string& path, std::string_view bytes, Existing existing) {
  // With x in the mode fopen itself fails when the file exists, leaving no gap between a check and
  // the creation.
  std::FILE* file = std::fopen(path.c_str(), existing == Existing::keep ? "wbx" : "wb");
  if (file == nullptr) return std::strerror(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  // Kept before fclose, which runs after a failed write too and may change errno.
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written) return std::strerror(error);
  if (!closed) return std::strerror(errno);
  return {};
}

namespace {

// A PNG of `height` rows of `row_bytes` each, made in memory; `describe` sets the header.
template <typename Describe>
std::string write_png_rows(const std::string& path, const std::uint8_t* rows, int height, std::size_t row_bytes,
                           Existing existing, Describe describe) {
  std::string why;
  const PngLibrary* lib = load_png(why);
  if (lib == nullptr) return "libpng could not be loaded (" + why + ")";
  std::string encoded;
  png_structp png = lib->create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // Both pointers are set before setjmp and stay unchanged until the last destroy, so they still
  // hold when libpng jumps back.
  png_infop info = png != nullptr ? lib->create_info_struct(png) : nullptr;
  if (info == nullptr) {
    lib->destroy_write_struct(&png, nullptr);
    return "libpng has no memory";
  }
  // What png_jmpbuf() does, through the loaded library.
  if (setjmp(*lib->set_longjmp_fn(png, longjmp, sizeof(std::jmp_buf))) != 0) {  // NOLINT: libpng reports errors by longjmp
    lib->destroy_write_struct(&png, &info);
    return "libpng could not encode the picture";
  }
  // The first callback appends each encoded piece to `encoded`. The empty flush callback is
  // needed: given null, libpng would use its own, which takes the pointer for a FILE.
  lib->set_write_fn(
      png, &encoded,
      [](png_structp p, png_bytep data, png_size_t size) {
        // A C callback cannot capture `lib`, so the table is fetched again; it has loaded by now.
        std::string loaded_already;
        auto* out = static_cast<std::string*>(load_png(loaded_already)->get_io_ptr(p));
        out->append(reinterpret_cast<const char*>(data), size);
      },
      [](png_structp) {});
  describe(*lib, png, info);
  lib->write_info(png, info);
  for (int y = 0; y < height; ++y) lib->write_row(png, rows + static_cast<std::size_t>(y) * row_bytes);
  lib->write_end(png, info);
  lib->destroy_write_struct(&png, &info);
  return write_bytes(path, encoded, existing);
}

}  // namespace

std::string write_png(const std::string& path, const console::ScreenPicture& picture, Existing existing) {
  using console::kScreenHeight;
  using console::kScreenWidth;
  auto indices = std::make_unique<std::array<std::uint8_t, kScreenWidth * kScreenHeight>>();
  console::render_pixels(picture, true, *indices);
  return write_png_rows(path, indices->data(), kScreenHeight, kScreenWidth, existing, [](const PngLibrary& lib, png_structp png, png_infop info) {
    lib.set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 16> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
      palette[i] = png_color{console::kPalette[i].r, console::kPalette[i].g, console::kPalette[i].b};
    }
    lib.set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  });
}

std::string write_rgba_png(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba) {
  // A 2 x 3 picture must bring 24 bytes; with fewer, the row loop would read past the span.
  if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return "the picture's size does not match its pixels";
  }
  return write_png_rows(path, rgba.data(), height, static_cast<std::size_t>(width) * 4, Existing::replace,
                        [&](const PngLibrary& lib, png_structp png, png_infop info) {
                          lib.set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                                       PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                                       PNG_FILTER_TYPE_DEFAULT);
                        });
}

std::string screen_text(const console::ScreenPicture& picture) {
  std::string out;
  // A code page 437 character takes at most three bytes in UTF-8: 25 * (80 * 3 + 1) = 6025.
  out.reserve(console::kRows * (console::kColumns * 3 + 1));
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const console::Cell& cell = picture.cell(row, column);
      if (picture.mode == console::kGraphicsMode && cell.graphics) {
        bool lit = false;
        // Searches the cell's 8 x 14 pixels for one that is not 0: row 2, column 3 covers y 14 to
        // 27 and x 16 to 23.
        for (int y = (row - 1) * 14; y < row * 14 && !lit; ++y) {
          for (int x = (column - 1) * 8; x < column * 8 && !lit; ++x) lit = picture.pixel(x, y) != 0;
        }
        out += lit ? "\u2592" : " ";
        continue;
      }
      char utf8[4];
      out.append(utf8, console::cp437_to_utf8(cell.character, utf8));
    }
    out += '\n';
  }
  return out;
}

std::int64_t ToneLogTimeline::next_event_tick() const {
  if (sounding_) return current_.start_tick + current_.tone.length;
  return next_ < tones_.size() ? tones_[next_].start_tick : console::kNoTick;
}

// The end is tested before the start, so a tone beginning where another ends follows in the same
// call. A tone due while another sounds waits but keeps its own end: after one from 0 to 10, one
// from 5 to 8 starts and ends within advance_to(10), unheard.
void ToneLogTimeline::advance_to(std::int64_t tick) {
  for (;;) {
    if (sounding_ && current_.start_tick + current_.tone.length <= tick) {
      sounding_ = false;
    } else if (!sounding_ && next_ < tones_.size() && tones_[next_].start_tick <= tick) {
      // A copy, so that the log may drop the tone while it sounds.
      current_ = tones_[next_++];
      sounding_ = true;
    } else {
      return;
    }
  }
}

namespace {

constexpr int kWavRate = 48000;

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The sample in which fine tick `tick` begins.
std::int64_t sample_of_tick(std::int64_t tick) {
  // A fine tick is 2048 timer cycles. Multiplying first leaves one rounding, at the end, so errors
  // do not add up over ticks.
  return tick * 2048 * kWavRate / console::kTimerHz;
}

void append_csv_lines(std::string& out, std::span<const console::ToneEvent> tones) {
  char line[96];
  for (const console::ToneEvent& e : tones) {
    const int n = std::snprintf(line, sizeof line, "%lld,%u,%.2f,%u\n", static_cast<long long>(e.start_tick),
                                e.tone.divisor, static_cast<double>(console::kTimerHz) / e.tone.divisor, e.tone.length);
    out.append(line, static_cast<std::size_t>(n));
  }
}

constexpr std::string_view kCsvHeader = "start_tick,divisor,hz,length_ticks\n";

}  // namespace

WavWriter::WavWriter(std::string path) : file_(std::move(path)), wave_(kWavRate), samples_(std::size_t{1} << 15) {
  log_.reserve(256);
  bytes_.reserve(samples_.size() * 2);
}

std::string WavWriter::header(std::uint32_t data_bytes) const {
  std::string out;
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 of header less 8 is 36.
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, kWavRate, 4);
  put_le(out, kWavRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, data_bytes, 4);
  return out;
}

// A target already reached, or a negative one, renders nothing, but the header is still written
// first.
void WavWriter::render_to(std::int64_t samples) {
  if (file_.size() == 0) file_.write(header(0));  // its sizes follow at the end
  while (wave_.samples_done() < samples) {
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(samples - wave_.samples_done(), static_cast<std::int64_t>(samples_.size())));
    const std::span<std::int16_t> chunk(samples_.data(), count);
    wave_.render(timeline_, chunk);
    bytes_.clear();
    for (const std::int16_t s : chunk) put_le(bytes_, static_cast<std::uint16_t>(s), 2);
    file_.write(bytes_);
  }
  // Dropping only when over half the log is played moves fewer tones than it removes: with 129 of
  // 256 played, 127 move.
  if (const std::size_t played = timeline_.played(); played > log_.size() / 2) {
    log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(played));
    timeline_.moved(log_, played);
  }
}

void WavWriter::add(std::span<const console::ToneEvent> tones) {
  if (tones.empty()) return;
  // The samples before the first new tone's are settled. Those just before it
  // wait: a tone starting on a sample's edge starts in that sample's step, and
  // the file ends at the whole millisecond before the session's end.
  constexpr std::int64_t kWaiting = kWavRate / 1000 + 2;
  render_to(sample_of_tick(tones.front().start_tick) - kWaiting);
  log_.insert(log_.end(), tones.begin(), tones.end());
  // The insert may have moved the log's storage, so the timeline's span is renewed before the next
  // render.
  timeline_.moved(log_, 0);
}

std::string WavWriter::finish(console::Nanos end) {
  // Whole microseconds first, which keeps the product small: 1.5 s is 1500000 µs, 72000 samples
  // and 144000 data bytes.
  const std::int64_t samples = end / 1000 * kWavRate / 1'000'000;
  render_to(samples);
  file_.overwrite(0, header(static_cast<std::uint32_t>(samples * 2)));
  return file_.close();
}

std::string write_wav(const std::string& path, std::span<const console::ToneEvent> tones, console::Nanos end) {
  WavWriter writer(path);
  writer.add(tones);
  return writer.finish(end);
}

ToneCsvWriter::ToneCsvWriter(std::string path) : file_(std::move(path)) {
  // Written at once, so a run without tones still leaves a CSV with its header.
  file_.write(kCsvHeader);
}

void ToneCsvWriter::add(std::span<const console::ToneEvent> tones) {
  std::string lines;
  append_csv_lines(lines, tones);
  file_.write(lines);
}

std::string tone_csv(std::span<const console::ToneEvent> tones) {
  std::string out(kCsvHeader);
  append_csv_lines(out, tones);
  return out;
}

}  // namespace platform
