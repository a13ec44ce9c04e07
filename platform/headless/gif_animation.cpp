// Animated GIF: one global table of the 16 colours, and each frame only the
// rectangle that changed, drawn over the frame before.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/palette.hpp"
#include "platform/headless/animation.hpp"
#include "platform/headless/encoded_frame_cache.hpp"
#include "platform/headless/frame_runs.hpp"
#include "platform/headless/gif_lzw.hpp"
#include "platform/headless/streamed_file.hpp"

namespace platform {

namespace {

constexpr long long kLongestDelay = 65535;  // hundredths a frame's delay can say
// Enough for the distinct frames of many rounds, which repeat in the next:
// keyed by their runs, a frame takes a small part of its pixels.
constexpr std::size_t kCacheBudget = std::size_t{2} << 20;

void put_le16(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The frames as GIF images into a file written as they come.
class GifSink final : public FrameSink {
 public:
  GifSink(std::string path, const AnimationOptions& options)
      : file_(std::move(path)), geometry_(options) {}

  std::string put(const AnimationFrame& frame, const Indices& picture, const Indices&) override {
    if (file_.size() == 0) start();
    Rect rect = geometry_.drawn(frame.rect);
    // A delay says at most 65535 hundredths; a picture standing longer goes on in frames of one unchanged pixel.
    for (long long start = frame.start, delay = 0; start < frame.end; start += delay) {
      delay = std::min(frame.end - start, kLongestDelay);
      if (frame.end - start - delay == 1) --delay;  // so that the rest, too, lasts two
      bytes_.clear();
      // The delay, and the next frame drawn over this one.
      bytes_ += "\x21\xF9\x04\x04";
      put_le16(bytes_, static_cast<int>(delay));
      bytes_ += std::string_view("\xFF\0", 2);
      bytes_ += '\x2C';
      put_le16(bytes_, rect.x);
      put_le16(bytes_, rect.y);
      put_le16(bytes_, rect.width);
      put_le16(bytes_, rect.height);
      bytes_ += '\0';  // the global colours, not interlaced
      // The image's data is the same for the same pixels in the same order.
      key_.assign(reinterpret_cast<const char*>(&rect.width), sizeof rect.width);
      runs_.append(key_, geometry_, picture, nullptr, rect);
      if (const std::string* data = encoded_.find(key_)) {
        bytes_ += *data;
      } else {
        pixels_.clear();
        for_each_run(std::string_view(key_).substr(sizeof rect.width),
                     [this](std::uint8_t value, std::size_t count) { pixels_.insert(pixels_.end(), count, value); });
        const std::size_t data_start = bytes_.size();
        lzw_.begin(bytes_);
        lzw_.put(pixels_.data(), static_cast<int>(pixels_.size()));
        lzw_.end();
        encoded_.insert(key_, bytes_.substr(data_start));
      }
      file_.write(bytes_);
      rect = Rect{rect.x, rect.y, 1, 1};
    }
    return {};
  }

  std::string finish() override {
    if (file_.size() == 0) start();
    file_.write(";");
    return file_.close();
  }

 private:
  // The header: the screen with the 16 colours as its one table, looping for ever.
  void start() {
    std::string out = "GIF89a";
    put_le16(out, geometry_.width());
    put_le16(out, geometry_.height());
    out += "\xB3";  // a global table of 2^4 colours, 4 bits of colour resolution
    out += std::string_view("\0\0", 2);  // background colour 0, square pixels
    for (const console::Rgb& c : console::kPalette) {
      out.push_back(static_cast<char>(c.r));
      out.push_back(static_cast<char>(c.g));
      out.push_back(static_cast<char>(c.b));
    }
    out += "\x21\xFF\x0BNETSCAPE2.0";
    out += std::string_view("\x03\x01\0\0\0", 5);  // loop count 0: for ever
    file_.write(out);
  }

  StreamedFile file_;
  Geometry geometry_;
  FrameRuns runs_;
  std::string key_;                   // the frame's width, then its runs
  std::vector<std::uint8_t> pixels_;  // the frame's colour indices, row after row, to encode
  GifLzw lzw_;
  EncodedFrameCache encoded_{kCacheBudget};
  std::string bytes_;
};

}  // namespace

std::unique_ptr<AnimationStream> gif_animation(const std::string& path, const FrameRecorder& recorder,
                                               const AnimationOptions& options) {
  return std::make_unique<AnimationStream>(recorder, options, kGifHundredths, std::make_unique<GifSink>(path, options));
}

}  // namespace platform
