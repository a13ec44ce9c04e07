// The recording's times: whole milliseconds since the key before, never back in time.
#include "platform/realtime/session_recorder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/clock.hpp"
#include "console/keys.hpp"

namespace {

TEST(SessionRecorder, AKeyStampedBeforeTheKeyBeforeComesWithIt) {
  const auto path = std::filesystem::temp_directory_path() / ("recorder-" + std::to_string(::getpid()) + ".txt");
  {
    platform::SessionRecorder recorder;
    ASSERT_EQ(recorder.start(path.string(), "heading", 0), "");
    const console::KeyPress j = *console::typed_key(U'j');
    const console::KeyPress n = *console::typed_key(U'n');
    recorder.key(j, 1'200 * console::kMillisecond + 900'000);  // read late: stamped when read
    recorder.key(n, 1'150 * console::kMillisecond);             // stamped by its event, before j's reading
    recorder.key(j, 1'500 * console::kMillisecond);
    EXPECT_EQ(recorder.finish(), "");
  }
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  std::filesystem::remove(path);
  EXPECT_EQ(text.str(), "# heading\n+1200 j\n+0 n\n+300 j\n");
}

}  // namespace
