#pragma once
// Frames already encoded, found again by what they show. A session repeats
// its pictures (the cursor blinking, the same screens every round), and the
// encoders give equal bytes for equal pixels, so an equal frame takes the
// bytes encoded before. The least recently used go beyond a budget of bytes.
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class EncodedFrameCache {
 public:
  // `budget`: the bytes of keys and values kept at most.
  explicit EncodedFrameCache(std::size_t budget) : budget_(budget) {}
  EncodedFrameCache(const EncodedFrameCache&) = delete;
  EncodedFrameCache& operator=(const EncodedFrameCache&) = delete;

  // What was stored for exactly `key`, or null; valid until the next insert.
  const std::string* find(std::string_view key);
  // Keeps `value` for `key`, unless the pair alone is over the budget.
  void insert(std::string key, std::string value);

 private:
  struct Entry {
    std::string key, value;
  };
  std::list<Entry> entries_;  // the most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
  std::size_t budget_;
  std::size_t bytes_ = 0;
};

}  // namespace platform
