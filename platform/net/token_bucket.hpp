#pragma once
// A rate limit with a burst: `amount` tokens come back every `period_ms`,
// linearly, up to `capacity`. Integer arithmetic, so that every replay of
// the same clock gives the same answers.
#include <algorithm>
#include <cstdint>

namespace platform::net {

using Millis = std::int64_t;

class TokenBucket {
 public:
  TokenBucket() = default;
  TokenBucket(std::int64_t capacity, std::int64_t amount, Millis period_ms, Millis now)
      : period_(std::max<Millis>(period_ms, 1)),
        amount_(std::max<std::int64_t>(amount, 0)),
        capacity_(std::max<std::int64_t>(capacity, 0) * period_),
        units_(capacity_),
        updated_(now) {}

  // Takes one token if there is one.
  bool take(Millis now) {
    refill(now);
    if (units_ < period_) return false;
    units_ -= period_;
    return true;
  }

  // Whether a token is there, without taking it.
  bool available(Millis now) {
    refill(now);
    return units_ >= period_;
  }

  // Whether the bucket has refilled completely, so that forgetting it changes nothing.
  bool full(Millis now) {
    refill(now);
    return units_ == capacity_;
  }

 private:
  void refill(Millis now) {
    if (now <= updated_) return;
    const std::int64_t elapsed = std::min<std::int64_t>(now - updated_, capacity_ + period_);
    units_ = std::min(capacity_, units_ + elapsed * amount_);
    updated_ = now;
  }

  Millis period_ = 1;
  std::int64_t amount_ = 0;
  std::int64_t capacity_ = 0;
  std::int64_t units_ = 0;
  Millis updated_ = 0;
};

}  // namespace platform::net
