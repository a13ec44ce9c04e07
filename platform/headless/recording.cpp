#include "platform/headless/recording.hpp"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "console/cp437.hpp"
#include "console/palette.hpp"

namespace platform {

std::string write_bytes(const std::string& path, std::string_view bytes, Existing existing) {
  std::FILE* file = std::fopen(path.c_str(), existing == Existing::keep ? "wbx" : "wb");
  if (file == nullptr) return std::strerror(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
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
  std::string encoded;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "libpng has no memory";
  }
  if (setjmp(png_jmpbuf(png)) != 0) {  // NOLINT: libpng reports errors by longjmp
    png_destroy_write_struct(&png, &info);
    return "libpng could not encode the picture";
  }
  png_set_write_fn(
      png, &encoded,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
      },
      [](png_structp) {});
  describe(png, info);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rows + static_cast<std::size_t>(y) * row_bytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return write_bytes(path, encoded, existing);
}

}  // namespace

std::string write_png(const std::string& path, const console::ScreenPicture& picture, Existing existing) {
  using console::kScreenHeight;
  using console::kScreenWidth;
  auto indices = std::make_unique<std::array<std::uint8_t, kScreenWidth * kScreenHeight>>();
  console::render_pixels(picture, true, *indices);
  return write_png_rows(path, indices->data(), kScreenHeight, kScreenWidth, existing, [](png_structp png, png_infop info) {
    png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, 16> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
      palette[i] = png_color{console::kPalette[i].r, console::kPalette[i].g, console::kPalette[i].b};
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  });
}

std::string write_rgba_png(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba) {
  if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return "the picture's size does not match its pixels";
  }
  return write_png_rows(path, rgba.data(), height, static_cast<std::size_t>(width) * 4, Existing::replace,
                        [&](png_structp png, png_infop info) {
                          png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                                       PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                                       PNG_FILTER_TYPE_DEFAULT);
                        });
}

std::string screen_text(const console::ScreenPicture& picture) {
  std::string out;
  out.reserve(console::kRows * (console::kColumns * 3 + 1));
  for (int row = 1; row <= console::kRows; ++row) {
    for (int column = 1; column <= console::kColumns; ++column) {
      const console::Cell& cell = picture.cell(row, column);
      if (picture.mode == console::kGraphicsMode && cell.graphics) {
        bool lit = false;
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

void ToneLogTimeline::advance_to(std::int64_t tick) {
  for (;;) {
    if (sounding_ && current_.start_tick + current_.tone.length <= tick) {
      sounding_ = false;
    } else if (!sounding_ && next_ < tones_.size() && tones_[next_].start_tick <= tick) {
      current_ = tones_[next_++];
      sounding_ = true;
    } else {
      return;
    }
  }
}

namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string write_wav(const std::string& path, std::span<const console::ToneEvent> tones, console::Nanos end) {
  constexpr int kRate = 48000;
  const auto samples = static_cast<std::size_t>(end / 1000 * kRate / 1'000'000);
  std::vector<std::int16_t> pcm(samples);
  ToneLogTimeline timeline(tones);
  console::SquareWave wave(kRate);
  wave.render(timeline, pcm);

  const auto data_bytes = static_cast<std::uint32_t>(samples * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, kRate, 4);
  put_le(out, kRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, data_bytes, 4);
  for (const std::int16_t s : pcm) put_le(out, static_cast<std::uint16_t>(s), 2);
  return write_bytes(path, out);
}

std::string tone_csv(std::span<const console::ToneEvent> tones) {
  std::string out = "start_tick,divisor,hz,length_ticks\n";
  char line[96];
  for (const console::ToneEvent& e : tones) {
    const int n = std::snprintf(line, sizeof line, "%lld,%u,%.2f,%u\n", static_cast<long long>(e.start_tick),
                                e.tone.divisor, static_cast<double>(console::kTimerHz) / e.tone.divisor, e.tone.length);
    out.append(line, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace platform
