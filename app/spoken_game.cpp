/*
 * Narrates the running game: a console watcher takes a snapshot of it, has news_since compare that
 * with what was told before, and hands the resulting sentences to the sink in order. Sink and
 * record are globals, so one listener is served at a time. tell_news uses the sink unchecked,
 * which holds because the watcher is set only along with a sink.
 */
#include "app/spoken_game.hpp"

#include <cstddef>

#include "console/watcher.hpp"
#include "game/board.hpp"
#include "game/flow.hpp"

namespace app {
namespace {

platform::SpeechSink* g_sink = nullptr;
Told g_told;

void tell_news() {
  const News news = news_since(g_told, view_of_game());
  for (std::size_t i = 0; i < news.count; ++i) g_sink->say(news.sentences[i].text(), news.sentences[i].urgent);
}

int whole(float value) { return static_cast<int>(value); }

}  // namespace

GameView view_of_game() {
  const game::GameState& s = game::state;
  GameView view;
  view.prompt = game::current_prompt();
  view.sticks_left = whole(s.sticks_left);
  view.max_take = whole(s.max_take);
  view.take = whole(s.take);
  view.turn = whole(s.turn);
  view.vs_computer = s.vs_computer != 0;
  view.score_p1 = whole(s.score_p1);
  view.score_p2 = whole(s.score_p2);
  const int preset = whole(s.preset_index);
  // Index 0 and indices past the table leave both preset fields at 0.
  if (preset >= 1 && preset < static_cast<int>(game::presets.size())) {
    view.preset_max_take = whole(game::presets[static_cast<std::size_t>(preset)].max_take);
    view.preset_sticks = whole(game::presets[static_cast<std::size_t>(preset)].stick_count);
  }
  view.tens_digit = s.count_text.empty() ? '?' : s.count_text.front();
  return view;
}

void tell_game_to(platform::SpeechSink* sink) {
  g_sink = sink;
  g_told = Told{};
  console::set_watcher(sink != nullptr ? tell_news : nullptr);
}

}  // namespace app
