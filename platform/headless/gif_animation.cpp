// Animated GIF through giflib: one global table of the 16 colours, and each
// frame only the rectangle that changed, drawn over the frame before.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "console/palette.hpp"
#include "platform/headless/animation.hpp"
#include "platform/headless/recording.hpp"

namespace platform {

namespace {

constexpr long long kLongestDelay = 65535;  // hundredths a frame's delay can say

struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// giflib in memory, so that the file is written whole or not at all.
class GifWriter {
 public:
  GifWriter() : gif_(EGifOpen(&bytes_, &GifWriter::append, &error_)) {}
  ~GifWriter() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  GifFileType* get() { return gif_; }
  // giflib's reason for the last failure.
  std::string fault() const { return GifErrorString(gif_ != nullptr ? gif_->Error : error_); }
  // Ends the file; false when that failed.
  bool close() {
    GifFileType* gif = gif_;
    gif_ = nullptr;
    return EGifCloseFile(gif, &error_) == GIF_OK;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  static int append(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
  }

  std::string bytes_;
  int error_ = 0;
  GifFileType* gif_;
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

}  // namespace

std::string write_gif_animation(const std::string& path, const FrameRecorder& recorder, long long end_ms,
                                const AnimationOptions& options) {
  std::string error;
  const std::vector<AnimationFrame> frames = plan_animation(recorder, end_ms, options, kGifHundredths, error);
  if (!error.empty()) return error;
  const Geometry geometry(options);

  std::array<GifColorType, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = GifColorType{console::kPalette[i].r, console::kPalette[i].g, console::kPalette[i].b};
  }
  const std::unique_ptr<ColorMapObject, MapDeleter> map(
      GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
  GifWriter writer;
  GifFileType* gif = writer.get();
  if (map == nullptr || gif == nullptr) return "giflib has no memory";
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, geometry.width(), geometry.height(), 4, 0, map.get()) != GIF_OK ||
      !put_loop_for_ever(gif)) {
    return writer.fault();
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(geometry.width()));
  FrameWalker walker(recorder);
  for (const AnimationFrame& frame : frames) {
    const Indices& source = walker.picture_of(frame);
    Rect rect = geometry.drawn(frame.rect);
    // A delay says at most 65535 hundredths; a picture standing longer goes on in frames of one unchanged pixel.
    for (long long start = frame.start, delay = 0; start < frame.end; start += delay) {
      delay = std::min(frame.end - start, kLongestDelay);
      if (frame.end - start - delay == 1) --delay;  // so that the rest, too, lasts two
      if (!put_delay(gif, delay) ||
          EGifPutImageDesc(gif, rect.x, rect.y, rect.width, rect.height, false, nullptr) != GIF_OK) {
        return writer.fault();
      }
      for (int y = rect.y; y < rect.y + rect.height; ++y) {
        geometry.row(source, y, rect.x, rect.width, line.data());
        if (EGifPutLine(gif, line.data(), rect.width) != GIF_OK) return writer.fault();
      }
      rect = Rect{rect.x, rect.y, 1, 1};
    }
  }
  if (!writer.close()) return writer.fault();
  return write_bytes(path, writer.bytes());
}

}  // namespace platform
