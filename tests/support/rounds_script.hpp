#pragma once
// A script of several rounds between two people, marked from the first to
// the last shot: the stretch in which nothing may be allocated.
#include <array>
#include <string_view>

namespace testing_support {

inline constexpr std::array<std::string_view, 42> kSeveralRounds = {
    "J",     "shot:start", "N", "Enter", "I",  "1", "1", "1", "1", "1", "1", "N", "Space", "Space",
    "Enter", "D",          "1", "2",     "3",  "4", "5", "1", "2", "3", "E", "4", "2",     "0",
    "2",     "5",          "I", "3",     "Up", "2", "4", "1", "1", "1", "1", "1", "N",     "shot:stop"};

}  // namespace testing_support
