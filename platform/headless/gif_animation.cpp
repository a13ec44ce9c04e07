// Animated GIF through giflib: one global table of the 16 colours, and each
// frame only the rectangle that changed, drawn over the frame before.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "console/palette.hpp"
#include "platform/headless/animation.hpp"
#include "platform/headless/streamed_file.hpp"

namespace platform {

namespace {

constexpr long long kLongestDelay = 65535;  // hundredths a frame's delay can say

struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

bool put_loop_for_ever(GifFileType* gif) {
  static constexpr char kNetscape[] = "NETSCAPE2.0";
  static constexpr std::array<GifByteType, 3> kLoops = {1, 0, 0};  // sub-block 1: loop count 0, for ever
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, kNetscape) == GIF_OK &&
         EGifPutExtensionBlock(gif, static_cast<int>(kLoops.size()), kLoops.data()) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool put_delay(GifFileType* gif, long long hundredths) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  control.DelayTime = static_cast<int>(hundredths);
  std::array<GifByteType, 4> extension{};
  EGifGCBToExtension(&control, extension.data());
  return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension.size()), extension.data()) == GIF_OK;
}

// The frames as GIF images, through giflib, into a file written as they come.
class GifSink final : public FrameSink {
 public:
  GifSink(std::string path, const AnimationOptions& options)
      : file_(std::move(path)), geometry_(options), line_(static_cast<std::size_t>(geometry_.width())) {}
  ~GifSink() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }
  GifSink(const GifSink&) = delete;
  GifSink& operator=(const GifSink&) = delete;

  std::string put(const AnimationFrame& frame, const Indices& picture, const Indices&) override {
    if (gif_ == nullptr) {
      if (const std::string error = start(); !error.empty()) return error;
    }
    Rect rect = geometry_.drawn(frame.rect);
    // A delay says at most 65535 hundredths; a picture standing longer goes on in frames of one unchanged pixel.
    for (long long start = frame.start, delay = 0; start < frame.end; start += delay) {
      delay = std::min(frame.end - start, kLongestDelay);
      if (frame.end - start - delay == 1) --delay;  // so that the rest, too, lasts two
      if (!put_delay(gif_, delay) ||
          EGifPutImageDesc(gif_, rect.x, rect.y, rect.width, rect.height, false, nullptr) != GIF_OK) {
        return fault();
      }
      for (int y = rect.y; y < rect.y + rect.height; ++y) {
        geometry_.row(picture, y, rect.x, rect.width, line_.data());
        if (EGifPutLine(gif_, line_.data(), rect.width) != GIF_OK) return fault();
      }
      rect = Rect{rect.x, rect.y, 1, 1};
    }
    return {};
  }

  std::string finish() override {
    if (gif_ == nullptr) {
      if (const std::string error = start(); !error.empty()) return error;
    }
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error_) != GIF_OK) return GifErrorString(error_);
    return file_.close();
  }

 private:
  std::string start() {
    std::array<GifColorType, 16> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
      colours[i] = GifColorType{console::kPalette[i].r, console::kPalette[i].g, console::kPalette[i].b};
    }
    const std::unique_ptr<ColorMapObject, MapDeleter> map(
        GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
    gif_ = EGifOpen(&file_, &GifSink::append, &error_);
    if (map == nullptr || gif_ == nullptr) return "giflib has no memory";
    EGifSetGifVersion(gif_, true);
    if (EGifPutScreenDesc(gif_, geometry_.width(), geometry_.height(), 4, 0, map.get()) != GIF_OK ||
        !put_loop_for_ever(gif_)) {
      return fault();
    }
    return {};
  }
  // The file's fault, which the writes keep, else giflib's reason.
  std::string fault() {
    const std::string error = file_.close();
    return !error.empty() ? error : GifErrorString(gif_->Error);
  }
  static int append(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<StreamedFile*>(gif->UserData)
        ->write(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
    return length;
  }

  StreamedFile file_;
  Geometry geometry_;
  std::vector<GifPixelType> line_;
  GifFileType* gif_ = nullptr;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<AnimationStream> gif_animation(const std::string& path, const FrameRecorder& recorder,
                                               const AnimationOptions& options) {
  return std::make_unique<AnimationStream>(recorder, options, kGifHundredths, std::make_unique<GifSink>(path, options));
}

}  // namespace platform
