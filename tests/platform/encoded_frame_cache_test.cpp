// The cache of encoded frames: only an equal key finds bytes, and the least
// recently used go first once the budget is spent.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/encoded_frame_cache.hpp"

namespace {

TEST(EncodedFrameCache, FindsOnlyEqualKeysAndDropsTheLeastRecentlyUsedBeyondItsBudget) {
  platform::EncodedFrameCache cache(20);  // two pairs of 4 + 6 bytes
  cache.insert("aaaa", "first!");
  cache.insert("bbbb", "second");
  ASSERT_NE(cache.find("aaaa"), nullptr);
  EXPECT_EQ(*cache.find("aaaa"), "first!");
  EXPECT_EQ(cache.find("aaa"), nullptr);    // a key's beginning is another key
  EXPECT_EQ(cache.find("aaaab"), nullptr);
  cache.insert("cccc", "third!");  // "bbbb" was used least recently
  EXPECT_EQ(cache.find("bbbb"), nullptr);
  ASSERT_NE(cache.find("aaaa"), nullptr);
  ASSERT_NE(cache.find("cccc"), nullptr);
  EXPECT_EQ(*cache.find("cccc"), "third!");
  cache.insert("cccc", "other!");  // the first bytes for a key stay
  EXPECT_EQ(*cache.find("cccc"), "third!");
  cache.insert("dddd", std::string(17, 'x'));  // over the budget alone: kept nowhere, drops nothing
  EXPECT_EQ(cache.find("dddd"), nullptr);
  EXPECT_NE(cache.find("aaaa"), nullptr);
  EXPECT_NE(cache.find("cccc"), nullptr);
}

}  // namespace
