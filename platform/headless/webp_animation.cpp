// Animated WebP, lossless: each frame is the rectangle that changed, drawn
// over the frame before, encoded on its own with libwebp and put into the
// file's RIFF container as it comes, so that the animation is never held
// whole. (libwebp's WebPAnimEncoder finds the same rectangles itself, but by
// comparing every whole frame pixel by pixel, ten times slower than the
// game's run here; libwebpmux would hold every frame until the end.)
#include <sched.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console/palette.hpp"
#include "platform/headless/animation.hpp"
#include "platform/headless/encoded_frame_cache.hpp"
#include "platform/headless/frame_runs.hpp"
#include "platform/headless/streamed_file.hpp"

namespace platform {

namespace {

constexpr long long kLongestDuration = 0xFFFFFF;  // ms a frame's 24 bits can say
constexpr std::uint32_t kTransparent = 0;
constexpr int kTryBlendArea = 64 * 64;
// Enough for the distinct frames of many rounds, which repeat in the next:
// keyed by their runs, a frame takes a small part of its pixels.
constexpr std::size_t kCacheBudget = std::size_t{3} << 20;
constexpr std::size_t kKeyHeader = 1 + sizeof(int);
constexpr char kBlended = 'b', kWhole = 'w';

// Flags of the VP8X chunk.
constexpr std::uint8_t kHasAnimation = 0x02;
constexpr std::uint8_t kHasAlpha = 0x10;

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_chunk_header(std::string& out, std::string_view name, std::size_t size) {
  out += name;
  put_le(out, static_cast<std::uint32_t>(size), 4);
}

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

  // Room for a width x height picture; false without memory. The pixels are
  // allocated anew only when a picture is larger than any before.
  bool resize(int width, int height) {
    if (width > room_width_ || height > room_height_) {
      WebPPictureFree(&picture_);
      WebPPictureInit(&picture_);
      picture_.use_argb = 1;
      picture_.width = room_width_ = std::max(width, room_width_);
      picture_.height = room_height_ = std::max(height, room_height_);
      if (WebPPictureAlloc(&picture_) == 0) return false;
    }
    picture_.width = width;
    picture_.height = height;
    return true;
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
    config.quality = 0;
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
  int room_width_ = 0, room_height_ = 0;
};

// The 16 colours as libwebp takes them, 0xAARRGGBB.
constexpr std::array<std::uint32_t, 16> kArgb = [] {
  std::array<std::uint32_t, 16> argb{};
  for (std::size_t i = 0; i < argb.size(); ++i) {
    const console::Rgb c = console::kPalette[i];
    argb[i] = 0xFF000000U | static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
  }
  return argb;
}();

// A cache key: whether the picture is a blend over the frame before, its width, then its runs.
std::string& start_key(std::string& key, char kind, int width) {
  key.assign(kKeyHeader, '\0');
  key[0] = kind;
  std::memcpy(key.data() + 1, &width, sizeof width);
  return key;
}

// A picture of `width` from the runs of its key; kUnchanged is transparent.
bool fill(FrameEncoder& encoder, int width, int height, std::string_view key) {
  if (!encoder.resize(width, height)) return false;
  int x = 0, y = 0;
  for_each_run(key.substr(kKeyHeader), [&](std::uint8_t value, std::size_t count) {
    const std::uint32_t colour = value == kUnchanged ? kTransparent : kArgb[value];
    while (count > 0) {
      const int n = static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(width - x)));
      std::fill_n(encoder.row(y) + x, n, colour);
      count -= static_cast<std::size_t>(n);
      x += n;
      if (x == width) {
        x = 0;
        ++y;
      }
    }
  });
  return true;
}

// A frame to encode: its place and time, its picture whole and (for a large
// one) blended over the frame before, as keys of runs, and their encodings:
// those the cache had, and those a worker made.
struct FrameJob {
  Rect rect;
  long long duration = 0;
  std::string whole_key, blend_key;  // blend_key empty: whole only
  bool encode_whole = false, encode_blend = false;
  std::string whole_out, blend_out, error;
  bool done = false;
  bool tried_blend() const { return !blend_key.empty(); }
};

// Encodes frames on worker threads, several at once, and hands them back in
// their order; a few dozen frames' keys at most wait, so the memory stays as it is.
class EncoderPool {
 public:
  EncoderPool() {
    // As many as the cores this process may run on, one left for the game.
    cpu_set_t cpus;
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    const int workers = std::clamp(cores - 1, 1, kMostWorkers);
    jobs_.resize(kQueued);
    for (auto& job : jobs_) job = std::make_unique<FrameJob>();
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  }
  ~EncoderPool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;

  // The next job to fill, once the one that held its place has been taken by `take`.
  template <typename Take>
  FrameJob& next(const Take& take) {
    if (submitted_ >= jobs_.size() + taken_) take_oldest(take);
    return *jobs_[submitted_ % jobs_.size()];
  }
  // The job filled by `next`; one with nothing to encode wakes no worker.
  void submit() {
    FrameJob& job = *jobs_[submitted_ % jobs_.size()];
    const bool encodes = job.encode_whole || job.encode_blend;
    {
      const std::lock_guard lock(mutex_);
      job.done = !encodes;
      ++submitted_;
    }
    if (encodes) wake_.notify_one();
  }
  // Hands each job not yet taken to `take`, in order.
  template <typename Take>
  void drain(const Take& take) {
    while (taken_ < submitted_) take_oldest(take);  // both are only written by this thread
  }

 private:
  static constexpr int kMostWorkers = 4;
  static constexpr std::size_t kQueued = 32;

  template <typename Take>
  void take_oldest(const Take& take) {
    FrameJob& job = *jobs_[taken_ % jobs_.size()];
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&] { return job.done; });
    }
    take(job);
    const std::lock_guard lock(mutex_);
    ++taken_;
  }

  void work() {
    FrameEncoder whole, blend;
    for (;;) {
      FrameJob* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || std::max(started_, taken_) < submitted_; });
        if (stopping_) return;
        // Those taken are done, and their places may hold newer jobs.
        started_ = std::max(started_, taken_);
        job = jobs_[started_++ % jobs_.size()].get();
        if (job->done) continue;  // from the cache
      }
      job->error.clear();
      const int width = job->rect.width, height = job->rect.height;
      if (job->encode_whole) {
        job->whole_out = fill(whole, width, height, job->whole_key) ? whole.encode(job->error) : std::string();
      }
      if (job->encode_blend && job->error.empty()) {
        job->blend_out = fill(blend, width, height, job->blend_key) ? blend.encode(job->error) : std::string();
      }
      if (job->error.empty() && ((job->encode_whole && job->whole_out.empty()) ||
                                 (job->encode_blend && job->blend_out.empty()))) {
        job->error = "libwebp has no memory";
      }
      bool waited_for = false;
      {
        const std::lock_guard lock(mutex_);
        job->done = true;
        waited_for = job == jobs_[taken_ % jobs_.size()].get();
      }
      // Only the oldest job's end lets the writer go on.
      if (waited_for) finished_.notify_one();
    }
  }

  std::vector<std::unique_ptr<FrameJob>> jobs_;
  std::size_t submitted_ = 0, started_ = 0, taken_ = 0;  // counted from the first frame
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::vector<std::thread> workers_;
};

// The frames as ANMF chunks of an animated WebP file, written as they come.
class WebpSink final : public FrameSink {
 public:
  WebpSink(std::string path, const AnimationOptions& options) : file_(std::move(path)), geometry_(options) {}

  std::string put(const AnimationFrame& frame, const Indices& picture, const Indices& previous) override {
    if (file_.size() == 0) file_.write(header());
    Rect rect = on_even_offsets(geometry_.drawn(frame.rect));
    const Indices* last = first_ ? nullptr : &previous;  // what the frame is drawn over
    // A picture standing longer than a duration can say goes on in frames of nothing new.
    for (long long start = frame.start; start < frame.end; start += kLongestDuration) {
      FrameJob& job = pool_.next([this](FrameJob& done) { take(done); });
      if (!error_.empty()) return error_;
      job.rect = rect;
      job.duration = std::min(frame.end - start, kLongestDuration);
      // The rectangle whole, or blended with what did not change made
      // transparent, whichever is smaller; small ones pack better whole.
      // libwebp gives equal bytes for equal pictures, so each is looked up
      // in the cache on its own.
      runs_.append(start_key(job.whole_key, kWhole, rect.width), geometry_, picture, nullptr, rect);
      job.blend_key.clear();
      if (last != nullptr && rect.width * rect.height >= kTryBlendArea) {
        runs_.append(start_key(job.blend_key, kBlended, rect.width), geometry_, picture, last, rect);
      }
      job.encode_whole = !cached(job.whole_key, job.whole_out);
      job.encode_blend = job.tried_blend() && !cached(job.blend_key, job.blend_out);
      pool_.submit();
      last = &picture;
      rect = Rect{0, 0, 2, 2};
    }
    first_ = false;
    return error_;
  }

  std::string finish() override {
    if (file_.size() == 0) file_.write(header());
    pool_.drain([this](FrameJob& done) { take(done); });
    if (!error_.empty()) return error_;
    std::string size;
    put_le(size, static_cast<std::uint32_t>(file_.size() - 8), 4);
    file_.overwrite(4, size);
    file_.overwrite(20, std::string(1, static_cast<char>(flags_)));
    return file_.close();
  }

 private:
  // RIFF, VP8X and ANIM; the sizes and flags known only at the end follow then.
  std::string header() const {
    std::string out;
    put_chunk_header(out, "RIFF", 0);
    out += "WEBP";
    put_chunk_header(out, "VP8X", 10);
    put_le(out, flags_, 4);
    put_le(out, static_cast<std::uint32_t>(geometry_.width() - 1), 3);
    put_le(out, static_cast<std::uint32_t>(geometry_.height() - 1), 3);
    put_chunk_header(out, "ANIM", 6);
    put_le(out, 0xFF000000U, 4);  // black behind
    put_le(out, 0, 2);            // looping for ever
    return out;
  }

  // Whether the cache has the encoding of `key`, copied into `out`: the
  // cache may let it go before the job is taken.
  bool cached(const std::string& key, std::string& out) {
    const std::string* found = encoded_.find(key);
    if (found != nullptr) out = *found;
    return found != nullptr;
  }

  // An encoded frame into the file, the smaller of its two ways.
  void take(FrameJob& job) {
    if (!error_.empty()) return;
    if (!job.error.empty()) {
      error_ = job.error;
      return;
    }
    const bool blended = job.tried_blend() && job.blend_out.size() < job.whole_out.size();
    put_frame(job.rect, job.duration, blended, blended ? job.blend_out : job.whole_out);
    // The job keeps its room for the next.
    if (job.encode_whole) encoded_.insert(job.whole_key, job.whole_out);
    if (job.encode_blend) encoded_.insert(job.blend_key, job.blend_out);
  }

  // One frame: the chunks of the still picture `encoded` with its place and time.
  void put_frame(const Rect& rect, long long duration, bool blended, std::string_view encoded) {
    // The picture's own RIFF header goes, and its VP8X, if any.
    std::string_view image = encoded.substr(12);
    if (image.starts_with("VP8X")) image.remove_prefix(18);
    if (image.starts_with("VP8L") && image.size() > 12 && (static_cast<std::uint8_t>(image[12]) & 0x10) != 0) {
      flags_ |= kHasAlpha;  // the lossless header's alpha bit
    }
    std::string out;
    put_chunk_header(out, "ANMF", 16 + image.size());
    put_le(out, static_cast<std::uint32_t>(rect.x / 2), 3);
    put_le(out, static_cast<std::uint32_t>(rect.y / 2), 3);
    put_le(out, static_cast<std::uint32_t>(rect.width - 1), 3);
    put_le(out, static_cast<std::uint32_t>(rect.height - 1), 3);
    put_le(out, static_cast<std::uint32_t>(duration), 3);
    out.push_back(blended ? '\0' : '\2');  // blending as said; never disposed
    file_.write(out);
    file_.write(image);
  }

  StreamedFile file_;
  Geometry geometry_;
  FrameRuns runs_;
  EncodedFrameCache encoded_{kCacheBudget};
  bool first_ = true;
  std::string error_;
  EncoderPool pool_;  // last, so that its workers end before what they use goes
  std::uint8_t flags_ = kHasAnimation;
};

}  // namespace

std::unique_ptr<AnimationStream> webp_animation(const std::string& path, const FrameRecorder& recorder,
                                                const AnimationOptions& options) {
  return std::make_unique<AnimationStream>(recorder, options, kMilliseconds, std::make_unique<WebpSink>(path, options));
}

}  // namespace platform
