// The state hash that network games compare after every key: anything a
// player could see differently changes it.
#include "app/net_game.hpp"

#include <gtest/gtest.h>

#include "console/screen.hpp"
#include "game/flow.hpp"
#include "support/console_fixture.hpp"

namespace {

class StateHash : public testing_support::ConsoleTest {};

TEST_F(StateHash, OnePixelOrOneFieldChangesIt) {
  console::set_screen_mode(console::kGraphicsMode);
  console::plot_point(100, 100, 15);  // its cell holds graphics already: the next pixel changes only pixels
  const std::uint64_t before = app::state_hash();
  EXPECT_EQ(app::state_hash(), before) << "the same picture, the same hash";
  console::plot_point(101, 100, 15);
  const std::uint64_t plotted = app::state_hash();
  EXPECT_NE(plotted, before) << "one pixel";
  game::state.sticks_left += 1;
  EXPECT_NE(app::state_hash(), plotted) << "one field of the game";
  game::state.sticks_left -= 1;
}

}  // namespace
