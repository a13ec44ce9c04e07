#pragma once
// The relay's trace of abuse: at most one line per kind of refusal a minute,
// with how many there were and the latest one's prefix (no contents, no
// whole addresses), so that a flood leaves a trace but not a flood of lines.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/token_bucket.hpp"

namespace platform::net {

class RefusalLog {
 public:
  explicit RefusalLog(std::function<void(const std::string&)> write) : write_(std::move(write)) {}

  // `prefix` as log_prefix() gives it.
  void count(std::string_view kind, std::string_view prefix, Millis now);
  // Writes the counts whose minute is over.
  void flush(Millis now);
  // When flush() has something to write; null when nothing is counted.
  std::optional<Millis> next_flush() const;

 private:
  struct Kind {
    Millis written = 0;     // the last line's time
    long long pending = 0;  // counted since
    std::string prefix;
  };
  void write(const std::string& kind, Kind& counted, Millis now);

  std::function<void(const std::string&)> write_;
  std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace platform::net
