// Animated WebP, lossless: each frame is the rectangle that changed, drawn
// over the frame before, encoded on its own with libwebp and put together
// with libwebpmux. (libwebp's
// WebPAnimEncoder finds the same rectangles itself, but by comparing every
// whole frame pixel by pixel, ten times slower than the game's run here.)
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <memory>

#include "console/palette.hpp"
#include "platform/headless/animation.hpp"
#include "platform/headless/recording.hpp"

namespace platform {

namespace {

constexpr long long kLongestDuration = 0xFFFFFF;  // ms a frame's 24 bits can say
constexpr std::uint32_t kTransparent = 0;
constexpr int kTryBlendArea = 64 * 64;

struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// Frames go where their offsets, which are stored halved, can say.
Rect on_even_offsets(Rect rect) {
  rect.width += rect.x % 2;
  rect.height += rect.y % 2;
  rect.x -= rect.x % 2;
  rect.y -= rect.y % 2;
  return rect;
}

// One frame's picture, 0xAARRGGBB, encoded lossless.
class FrameEncoder {
 public:
  FrameEncoder() {
    WebPPictureInit(&picture_);
    WebPMemoryWriterInit(&encoded_);
  }
  ~FrameEncoder() {
    WebPPictureFree(&picture_);
    WebPMemoryWriterClear(&encoded_);
  }
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // Room for a width x height picture; false without memory.
  bool resize(int width, int height) {
    WebPPictureFree(&picture_);
    WebPPictureInit(&picture_);
    picture_.use_argb = 1;
    picture_.width = width;
    picture_.height = height;
    return WebPPictureAlloc(&picture_) != 0;
  }
  std::uint32_t* row(int y) { return picture_.argb + static_cast<std::ptrdiff_t>(y) * picture_.argb_stride; }
  // The picture encoded, or empty with the reason in `error`.
  std::string encode(std::string& error) {
    WebPConfig config;
    if (WebPConfigInit(&config) == 0) {
      error = "libwebp is not the version it was built with";
      return {};
    }
    config.lossless = 1;
    // Little effort: these pictures of few colours pack well at any.
    config.method = 1;
    config.quality = 50;
    WebPMemoryWriterClear(&encoded_);
    WebPMemoryWriterInit(&encoded_);
    picture_.writer = WebPMemoryWrite;
    picture_.custom_ptr = &encoded_;
    if (WebPEncode(&config, &picture_) == 0) {
      error = "libwebp could not encode a frame (error " + std::to_string(picture_.error_code) + ")";
      return {};
    }
    return std::string(reinterpret_cast<const char*>(encoded_.mem), encoded_.size);
  }

 private:
  WebPPicture picture_{};
  WebPMemoryWriter encoded_{};
};

}  // namespace

std::string write_webp_animation(const std::string& path, const FrameRecorder& recorder, long long end_ms,
                                 const AnimationOptions& options) {
  std::string error;
  const std::vector<AnimationFrame> frames = plan_animation(recorder, end_ms, options, kMilliseconds, error);
  if (!error.empty()) return error;
  const Geometry geometry(options);
  const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxNew());
  if (mux == nullptr) return "libwebp has no memory";
  const WebPMuxAnimParams looping{0xFF000000U, 0};  // black behind, for ever
  if (WebPMuxSetCanvasSize(mux.get(), geometry.width(), geometry.height()) != WEBP_MUX_OK ||
      WebPMuxSetAnimationParams(mux.get(), &looping) != WEBP_MUX_OK) {
    return "libwebp could not start the animation";
  }

  std::array<std::uint32_t, 16> argb{};
  for (std::size_t i = 0; i < argb.size(); ++i) {
    const console::Rgb c = console::kPalette[i];
    argb[i] = 0xFF000000U | static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
  }
  std::vector<std::uint8_t> now(static_cast<std::size_t>(geometry.width()));
  std::vector<std::uint8_t> before(now.size());
  auto previous = std::make_unique<Indices>();
  FrameWalker walker(recorder);
  FrameEncoder encoder;
  bool first = true;
  for (const AnimationFrame& frame : frames) {
    const Indices& picture = walker.picture_of(frame);
    Rect rect = on_even_offsets(geometry.drawn(frame.rect));
    // A picture standing longer than a duration can say goes on in frames of nothing new.
    for (long long start = frame.start; start < frame.end; start += kLongestDuration) {
      if (!encoder.resize(rect.width, rect.height)) return "libwebp has no memory";
      // The rectangle whole, or blended with what did not change made
      // transparent, whichever is smaller; small ones pack better whole.
      const auto fill = [&](bool blend) {
        for (int y = 0; y < rect.height; ++y) {
          geometry.row(picture, rect.y + y, rect.x, rect.width, now.data());
          if (blend) geometry.row(*previous, rect.y + y, rect.x, rect.width, before.data());
          std::uint32_t* out = encoder.row(y);
          for (int x = 0; x < rect.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(x);
            out[x] = blend && now[i] == before[i] ? kTransparent : argb[now[i]];
          }
        }
      };
      fill(false);
      std::string chosen = encoder.encode(error);
      if (!error.empty()) return error;
      bool blended = false;
      if (!first && rect.width * rect.height >= kTryBlendArea) {
        fill(true);
        std::string blend = encoder.encode(error);
        if (!error.empty()) return error;
        if (blend.size() < chosen.size()) {
          chosen = std::move(blend);
          blended = true;
        }
      }
      WebPMuxFrameInfo info{};
      info.bitstream = WebPData{reinterpret_cast<const std::uint8_t*>(chosen.data()), chosen.size()};
      info.x_offset = rect.x;
      info.y_offset = rect.y;
      info.duration = static_cast<int>(std::min(frame.end - start, kLongestDuration));
      info.id = WEBP_CHUNK_ANMF;
      info.dispose_method = WEBP_MUX_DISPOSE_NONE;
      info.blend_method = blended ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
      if (WebPMuxPushFrame(mux.get(), &info, 1) != WEBP_MUX_OK) return "libwebp could not add a frame";
      first = false;
      *previous = picture;
      rect = Rect{0, 0, 2, 2};
    }
  }
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return "libwebp could not put the animation together";
  std::string result =
      write_bytes(path, std::string_view(reinterpret_cast<const char*>(assembled.bytes), assembled.size));
  WebPDataClear(&assembled);
  return result;
}

}  // namespace platform
