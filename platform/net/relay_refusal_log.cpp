#include "platform/net/relay_refusal_log.hpp"

namespace platform::net {
namespace {

constexpr Millis kMinute = 60'000;

}  // namespace

void RefusalLog::count(std::string_view kind, std::string_view prefix, Millis now) {
  auto found = kinds_.find(kind);
  if (found == kinds_.end()) {
    // The first of a kind is written at once, so that the log shows an attack as it starts.
    found = kinds_.emplace(std::string(kind), Kind{now - kMinute, 0, {}}).first;
  }
  Kind& counted = found->second;
  ++counted.pending;
  counted.prefix = std::string(prefix);
  if (now - counted.written >= kMinute) write(found->first, counted, now);
}

void RefusalLog::flush(Millis now) {
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Kind& counted = it->second;
    if (counted.pending > 0 && now - counted.written >= kMinute) write(it->first, counted, now);
    // A kind quiet for a minute is forgotten, so that its next refusal is written at once.
    it = counted.pending == 0 && now - counted.written >= kMinute ? kinds_.erase(it) : std::next(it);
  }
}

std::optional<Millis> RefusalLog::next_flush() const {
  std::optional<Millis> next;
  for (const auto& [name, counted] : kinds_) {
    const Millis when = counted.written + kMinute;
    if (!next || when < *next) next = when;
  }
  return next;
}

void RefusalLog::write(const std::string& kind, Kind& counted, Millis now) {
  write_("refused " + kind + ": " + std::to_string(counted.pending) + " in the last minute, latest from " +
         counted.prefix);
  counted.pending = 0;
  counted.written = now;
}

}  // namespace platform::net
