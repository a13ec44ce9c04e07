#pragma once
// A console started on a headless device, with helpers to press keys by name
// and to read back what the screen shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.hpp"
#include "console/screen.hpp"
#include "platform/headless/headless_device.hpp"

namespace testing_support {

// The bytes of `length` cells of `picture` from (row, column).
inline std::string cells_of(const console::ScreenPicture& picture, int row, int column, int length) {
  std::string out;
  for (int c = column; c < column + length; ++c) out.push_back(static_cast<char>(picture.cell(row, c).character));
  return out;
}

inline std::vector<platform::ScriptEvent> script_of(std::vector<std::string_view> words) {
  auto parsed = platform::parse_script(words);
  EXPECT_EQ(parsed.error, "");
  return parsed.events;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string_view> words = {}, std::uint8_t flags = 0) {
    device_ = std::make_unique<platform::HeadlessDevice>(script_of(std::move(words)));
    device_->set_stop_when_used_up(false);
    device_->attach(flags);
  }
  void SetUp() override { start(); }

  static void press(std::string_view name) {
    const auto key = console::key_from_name(name);
    ASSERT_TRUE(key) << name;
    console::key_pressed(*key);
  }

  static console::ScreenPicture& picture() {
    static auto held = std::make_unique<console::ScreenPicture>();
    console::copy_screen(*held);
    return *held;
  }

  static std::string cells(int row, int column, int length) { return cells_of(picture(), row, column, length); }

  platform::HeadlessDevice& device() { return *device_; }

 private:
  std::unique_ptr<platform::HeadlessDevice> device_;
};

}  // namespace testing_support
