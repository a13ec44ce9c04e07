#include "platform/headless/frame_recorder.hpp"

#include <algorithm>
#include <cstring>

namespace platform {

using console::kScreenHeight;
using console::kScreenWidth;

namespace {

bool has_blinking_text(const console::ScreenPicture& picture) {
  return picture.mode == console::kTextMode &&
         std::any_of(picture.cells.begin(), picture.cells.end(),
                     [](const console::Cell& c) { return (c.colour & 0x80) != 0; });
}

}  // namespace

namespace {

// Pixels compared eight at a time: most rows of most frames are equal.
using Word = std::uint64_t;
constexpr int kWordPixels = sizeof(Word);
static_assert(kScreenWidth % kWordPixels == 0);

Word word_at(const std::uint8_t* row, int word) {
  Word w;
  std::memcpy(&w, row + static_cast<std::ptrdiff_t>(word) * kWordPixels, sizeof w);
  return w;
}

// A row's `count` pixels into the store from nibble `nibble` on, two to a
// byte, the first in the high half; a row may start in a byte's low half.
void pack_row(const std::uint8_t* row, int count, std::uint8_t* packed, std::size_t& nibble) {
  int x = 0;
  if (nibble % 2 != 0 && count > 0) {
    packed[nibble / 2] = static_cast<std::uint8_t>(packed[nibble / 2] | row[0]);
    x = 1;
  }
  std::uint8_t* out = packed + (nibble + static_cast<std::size_t>(x)) / 2;
  for (; x + 1 < count; x += 2) *out++ = static_cast<std::uint8_t>(row[x] << 4 | row[x + 1]);
  if (x < count) *out = static_cast<std::uint8_t>(row[x] << 4);
  nibble += static_cast<std::size_t>(count);
}

// The other way: `count` pixels from nibble `nibble` on into `row`.
void unpack_row(const std::uint8_t* packed, std::size_t& nibble, int count, std::uint8_t* row) {
  int x = 0;
  if (nibble % 2 != 0 && count > 0) row[x++] = static_cast<std::uint8_t>(packed[nibble / 2] & 0x0F);
  const std::uint8_t* in = packed + (nibble + static_cast<std::size_t>(x)) / 2;
  for (; x + 1 < count; x += 2, ++in) {
    row[x] = static_cast<std::uint8_t>(*in >> 4);
    row[x + 1] = static_cast<std::uint8_t>(*in & 0x0F);
  }
  if (x < count) row[x] = static_cast<std::uint8_t>(*in >> 4);
  nibble += static_cast<std::size_t>(count);
}

}  // namespace

Rect changed_rect(const Indices& a, const Indices& b, const Rect& within) {
  if (within.empty()) return {};
  const int first_word = within.x / kWordPixels;
  const int end_word = (within.x + within.width + kWordPixels - 1) / kWordPixels;
  int top = kScreenHeight, bottom = -1, left = kScreenWidth, right = -1;
  for (int y = within.y; y < within.y + within.height; ++y) {
    const std::uint8_t* row_a = a.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    const std::uint8_t* row_b = b.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    // Most rows are equal, which the library's compare finds fastest.
    const int span_bytes = (end_word - first_word) * kWordPixels;
    if (std::memcmp(row_a + first_word * kWordPixels, row_b + first_word * kWordPixels,
                    static_cast<std::size_t>(span_bytes)) == 0) {
      continue;
    }
    int first = first_word;
    while (first < end_word && word_at(row_a, first) == word_at(row_b, first)) ++first;
    if (first == end_word) continue;
    int last = end_word - 1;
    while (word_at(row_a, last) == word_at(row_b, last)) --last;
    int x0 = first * kWordPixels;
    while (row_a[x0] == row_b[x0]) ++x0;
    int x1 = last * kWordPixels + kWordPixels - 1;
    while (row_a[x1] == row_b[x1]) --x1;
    top = std::min(top, y);
    bottom = y;
    left = std::min(left, x0);
    right = std::max(right, x1);
  }
  if (bottom < 0) return {};
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

Rect bounding(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return Rect{left, top, right - left, bottom - top};
}

FrameRecorder::FrameRecorder()
    : screen_(std::make_unique<console::ScreenPicture>()),
      drawn_(std::make_unique<Indices>()),
      shown_(std::make_unique<Indices>()) {
  // No colour index is 0xFF, so the first capture is the whole picture.
  shown_->fill(0xFF);
  // Room for a long session, so that a round seldom makes the store grow.
  captures_.reserve(4096);
  store_.reserve(std::size_t{4} << 20);
}

void FrameRecorder::time_passes(console::Nanos from, console::Nanos to) {
  // Changes within one millisecond make one picture: the last of them.
  if (dirty_ && to / console::kMillisecond > from / console::kMillisecond) capture(from, blink_on_at(from));
  if (!blinking_) return;
  for (console::Nanos phase = (from / kBlinkHalfPeriod + 1) * kBlinkHalfPeriod; phase <= to;
       phase += kBlinkHalfPeriod) {
    if (blink_pushes_ < 2) {
      const std::size_t before = captures_.size();
      capture(phase, blink_on_at(phase));
      if (captures_.size() > before) {
        ++blink_pushes_;
        quiet_blinks_ = 0;
      } else if (++quiet_blinks_ == 2) {
        blinking_ = false;  // both phases look the same (blinking blanks, say): nothing to show
        return;
      }
      continue;
    }
    // The picture only blinks on: each phase is the one two before, drawn
    // from the same stored pixels, and `shown_` is brought up to date only
    // when a real change needs it.
    const Capture again = captures_[captures_.size() - 2];
    captures_.push_back(Capture{phase / console::kMillisecond, again.rect, again.offset});
    shown_stale_ = true;
    shown_blink_on_ = blink_on_at(phase);
    added();
  }
}

void FrameRecorder::finish(console::Nanos end) {
  if (dirty_ || (blinking_ && !blink_on_at(end))) capture(end, true);
}

void FrameRecorder::capture(console::Nanos t, bool blink_on) {
  if (shown_stale_) {
    console::render_pixels(*screen_, shown_blink_on_, *shown_);
    shown_stale_ = false;
  }
  if (dirty_) {
    console::copy_screen(*screen_);
    dirty_ = false;
    blinking_ = has_blinking_text(*screen_);
    blink_pushes_ = 0;
    quiet_blinks_ = 0;
  }
  // The graphics mode's pixels are the picture as they are.
  const bool graphics = screen_->mode == console::kGraphicsMode;
  if (!graphics) console::render_pixels(*screen_, blink_on, *drawn_);
  const Indices& drawn = graphics ? screen_->pixels : *drawn_;
  const Rect rect = changed_rect(drawn, *shown_);
  if (rect.empty()) return;
  captures_.push_back(Capture{t / console::kMillisecond, rect, store_base_ + store_.size()});
  // The rectangle's pixels row after row, two to a byte, the first in the high half.
  const std::size_t first_byte = store_.size();
  store_.resize(first_byte + (static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) + 1) / 2);
  std::uint8_t* packed = store_.data() + first_byte;
  std::size_t nibble = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(rect.x);
    const std::uint8_t* row = drawn.data() + at;
    std::copy_n(row, rect.width, shown_->data() + at);
    pack_row(row, rect.width, packed, nibble);
  }
  added();
}

void FrameRecorder::added() {
  if (listener_) listener_();
}

void FrameRecorder::release_before(std::size_t index) {
  // The newest two stay: a picture that only blinks repeats the one two before.
  index = std::min(index, captures_base_ + (captures_.size() >= 2 ? captures_.size() - 2 : 0));
  if (index <= captures_base_) return;
  const auto dropped = static_cast<std::ptrdiff_t>(index - captures_base_);
  // Now and then, in bulk, so that moving what stays costs little.
  if (captures_[static_cast<std::size_t>(dropped)].offset - store_base_ < (std::size_t{1} << 20) &&
      captures_.size() < 8192) {
    return;
  }
  // A repeated blink phase draws pixels stored before it.
  std::size_t oldest = store_base_ + store_.size();
  for (auto c = captures_.begin() + dropped; c != captures_.end(); ++c) oldest = std::min(oldest, c->offset);
  const std::size_t bytes = oldest - store_base_;
  captures_.erase(captures_.begin(), captures_.begin() + dropped);
  captures_base_ = index;
  store_.erase(store_.begin(), store_.begin() + static_cast<std::ptrdiff_t>(bytes));
  store_base_ = oldest;
}

void FrameRecorder::apply(std::size_t index, Indices& canvas) const {
  const Capture& c = captures_[index - captures_base_];
  const std::uint8_t* packed = store_.data() + (c.offset - store_base_);
  std::size_t nibble = 0;
  for (int y = c.rect.y; y < c.rect.y + c.rect.height; ++y) {
    std::uint8_t* row = canvas.data() + static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(c.rect.x);
    unpack_row(packed, nibble, c.rect.width, row);
  }
}

}  // namespace platform
