/*
 * A list in order of use owns the entries, and a hash index views their keys.
 */
#include "platform/headless/encoded_frame_cache.hpp"

namespace platform {

const std::string* EncodedFrameCache::find(std::string_view key) {
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Relinks the node without copying, so the index's iterator stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return &found->second->value;
}

void EncodedFrameCache::insert(std::string key, std::string value) {
  const std::size_t size = key.size() + value.size();
  if (size > budget_ || index_.contains(key)) return;
  while (bytes_ + size > budget_) {
    const Entry& oldest = entries_.back();
    bytes_ -= oldest.key.size() + oldest.value.size();
    // Must precede pop_back, since the index's key views this entry's string.
    index_.erase(oldest.key);
    entries_.pop_back();
  }
  entries_.push_front(Entry{std::move(key), std::move(value)});
  index_.emplace(entries_.front().key, entries_.begin());
  bytes_ += size;
}

}  // namespace platform
