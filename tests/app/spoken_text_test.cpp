// The sentences told from the game's views: each prompt's, and what a run of
// views (a move stick by stick, a set-up, a round's end) gives.
#include "app/spoken_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::GameView;
using game::Prompt;

// The common starting view: 23 sticks, at most 3, with the same numbers as the preset. The serial
// tells one asking from the next, so the same prompt with a higher serial counts as asked again.
// The turn is -1 for player 2 and 1 for anyone else, including the 0 of prompts that ask no
// player.
GameView at(Prompt prompt, std::uint32_t serial, int player = 0) {
  GameView view;
  view.prompt = {prompt, player, serial};
  view.sticks_left = 23;
  view.max_take = 3;
  view.turn = player == 2 ? -1 : 1;
  view.preset_max_take = 3;
  view.preset_sticks = 23;
  return view;
}

// All the sentences of the views, one after another, "!" before urgent ones.
std::vector<std::string> told_of(const std::vector<GameView>& views, app::Told told = {}) {
  // news_since compares each view with the state in told and brings that state up to date, so the
  // views have to be passed in the order they were shown. The state is this function's own copy: a
  // caller can use the same starting point for another run.
  std::vector<std::string> out;
  for (const GameView& view : views) {
    const app::News news = app::news_since(told, view);
    // Only the first count entries of the sentences are news.
    for (std::size_t i = 0; i < news.count; ++i) {
      out.push_back((news.sentences[i].urgent ? "!" : "") + std::string(news.sentences[i].text()));
    }
  }
  return out;
}

// One step from a view already told to a new one. The one sentence in said is all that may come of
// it.
struct PromptCase {
  const char* name;
  GameView before;
  GameView now;
  const char* said;
};

// Changes a copy and returns it, so the base view can be used for further cases. The change is a
// plain function pointer, which means the lambdas passed here can't capture anything.
GameView with(GameView view, void (*change)(GameView&)) {
  change(view);
  return view;
}

TEST(SpokenText, EachPromptSaysWhatItAsksAndWhatTheBoardHolds) {
  // A default view as the one before stands for nothing told yet. The refusals hang on what came
  // before: a move asked after another move with a new serial begins with "Nicht erlaubt", while
  // the same move after no prompt doesn't. The limit told is the smaller of the maximum and the
  // sticks less one, so 3 sticks with a maximum of 3 give "höchstens 2".
  const PromptCase cases[] = {
      {"intro", {}, at(Prompt::intro, 1),
       "Flammikorn. Wer das letzte Holz nehmen muss, verliert. Gegen den Computer spielen? J für ja, N für nein"},
      {"menu", {}, at(Prompt::menu, 1), "N für ein normales Spiel, E für ein eigenes Spiel, Q zum Beenden"},
      {"preset box opened", at(Prompt::none, 1), at(Prompt::preset_box, 2),
       "Normales Spiel 3 aus 23: 23 Hölzer, höchstens 3 nehmen. Leertaste zeigt das nächste, Eingabetaste spielt "
       "dieses"},
      {"own game's limit", {}, at(Prompt::own_max_take, 1),
       "Eigenes Spiel: wie viele Hölzer darf ein Zug höchstens nehmen? 3 bis 8"},
      {"own game's count after its limit", with(at(Prompt::own_max_take, 1), [](GameView& v) { v.max_take = 5; }),
       with(at(Prompt::own_tens, 2), [](GameView& v) { v.max_take = 5; }),
       "Höchstens 5. Wie viele Hölzer, 23 bis 60? Die erste Ziffer"},
      {"own game's count refused", at(Prompt::own_units, 3),
       with(at(Prompt::own_tens, 4), [](GameView& v) { v.sticks_left = 15; }),
       "15 geht nicht. Wie viele Hölzer, 23 bis 60? Die erste Ziffer"},
      {"own game's second digit", at(Prompt::own_tens, 2),
       with(at(Prompt::own_units, 3), [](GameView& v) { v.tens_digit = '4'; }), "4, jetzt die zweite Ziffer"},
      {"who begins", {}, at(Prompt::who_begins, 1), "Wer soll beginnen? I für dich, D für den Computer"},
      {"a move", at(Prompt::none, 1), at(Prompt::move, 2, 1), "Spieler 1 ist am Zug: 23 Hölzer, höchstens 3 nehmen"},
      {"the second player's move", at(Prompt::none, 1), at(Prompt::move, 2, 2),
       "Spieler 2 ist am Zug: 23 Hölzer, höchstens 3 nehmen"},
      {"a move where the last stick limits the take", at(Prompt::none, 1),
       with(at(Prompt::move, 2, 1), [](GameView& v) { v.sticks_left = 3; }),
       "Spieler 1 ist am Zug: 3 Hölzer, höchstens 2 nehmen"},
      {"the smallest board", at(Prompt::none, 1),
       with(at(Prompt::move, 2, 2), [](GameView& v) { v.sticks_left = 2; }),
       "Spieler 2 ist am Zug: 2 Hölzer, höchstens 1 nehmen"},
      {"a move asked again after a refused key", at(Prompt::move, 1, 1), at(Prompt::move, 2, 1),
       "Nicht erlaubt. Spieler 1 ist am Zug: 23 Hölzer, höchstens 3 nehmen"},
  };
  for (const PromptCase& c : cases) {
    app::Told told;
    told.seen = c.before;
    // The board counts as already told with the new view's sticks. Otherwise a case that goes from
    // 23 sticks to 3 would also carry a change of the board, and the prompt would not be the only
    // news.
    told.board = told.move_from = c.now.sticks_left;
    // The comparison is with a list of exactly one sentence, so an extra one fails as much as a
    // wrong one.
    EXPECT_EQ(told_of({c.now}, told), std::vector<std::string>{c.said}) << c.name;
  }
}

TEST(SpokenText, ThePresetBoxTellsOnlyTheNextGameWhileBrowsing) {
  const GameView opened = at(Prompt::preset_box, 1);
  // Space shows the next game while the box is still asked, and the box is asked again.
  const GameView shown = with(at(Prompt::preset_box, 1), [](GameView& v) {
    v.preset_max_take = 4;
    v.preset_sticks = 30;
  });
  // Only the serial differs from the view before, as the game shown stays 4 from 30.
  const GameView asked_again = with(shown, [](GameView& v) { v.prompt.serial = 2; });
  const GameView refused_key = with(shown, [](GameView& v) { v.prompt.serial = 3; });
  const auto said = told_of({opened, shown, asked_again, refused_key});
  // Four views give three sentences: the opening, the short one for the changed game, and a single
  // full one for the two repeated askings. The check stops the test here on a wrong count, since
  // the lines below index into the list.
  ASSERT_EQ(said.size(), 3U);
  EXPECT_EQ(said[1], "4 aus 30: 30 Hölzer, höchstens 4 nehmen");
  // rfind from position 0 can match only at the start, so this tests the beginning of the sentence
  // and leaves the key help after it open.
  EXPECT_EQ(said[2].rfind("Normales Spiel 4 aus 30: 30 Hölzer, höchstens 4 nehmen. ", 0), 0U) << said[2];
}

// A key a one-key prompt refuses names the keys it takes, once a key; the
// preset box and a move are asked again instead, as their cases above show.
TEST(SpokenText, ARefusedKeyNamesTheKeysThePromptTakes) {
  const struct {
    Prompt prompt;
    const char* said;
  } cases[] = {
      {Prompt::intro, "Nur J oder N"},       {Prompt::menu, "Nur N, E oder Q"}, {Prompt::who_begins, "Nur I oder D"},
      {Prompt::own_max_take, "Nur 3 bis 8"}, {Prompt::own_tens, "Nur 2 bis 6"}, {Prompt::own_units, "Nur 0 bis 9"},
  };
  // The refused count goes up with each refused key while the serial stays the same, which is how
  // a refusal differs from a prompt asked again.
  auto refused = [](GameView view, std::uint32_t keys) {
    view.prompt.refused = keys;
    return view;
  };
  for (const auto& c : cases) {
    const GameView asked = at(c.prompt, 1);
    app::Told told;
    told.seen = asked;
    told.board = told.move_from = asked.sticks_left;
    // Starting from the prompt already told, the counts 0, 1, 1, 2 give two sentences. The first
    // view and the repeated 1 bring nothing; only a rise of the count does.
    EXPECT_EQ(told_of({asked, refused(asked, 1), refused(asked, 1), refused(asked, 2)}, told),
              (std::vector<std::string>{c.said, c.said}))
        << c.said;
  }
  // Asked anew, the prompt's count starts again: its own sentence, no refusal.
  const GameView before = with(at(Prompt::intro, 1), [](GameView& v) { v.prompt.refused = 3; });
  app::Told told;
  told.seen = before;
  told.board = told.move_from = before.sticks_left;
  EXPECT_EQ(told_of({at(Prompt::menu, 2)}, told),
            std::vector<std::string>{"N für ein normales Spiel, E für ein eigenes Spiel, Q zum Beenden"});
  // Nothing for the ones that ask again.
  for (const Prompt prompt : {Prompt::preset_box, Prompt::move, Prompt::none}) {
    // A move needs a player to address; the other prompts take 0.
    const GameView asked = at(prompt, 1, prompt == Prompt::move ? 1 : 0);
    // The variable still holds the state of the check before it, so each prompt starts from a
    // fresh one.
    told = app::Told{};
    told.seen = asked;
    told.board = told.move_from = asked.sticks_left;
    EXPECT_EQ(told_of({refused(asked, 1)}, told), std::vector<std::string>{}) << static_cast<int>(prompt);
  }
}

// The views of a move as the game shows it: the take chosen, then one stick after another.
std::vector<GameView> move_of(GameView view, int take) {
  // Gives take + 2 views. A take of 3 from 23 shows 23, 22, 21, 20 and 20 again.
  std::vector<GameView> views;
  view.prompt.prompt = Prompt::none;
  // The take is set while the board is still full, so the sentence can be told at once with the
  // count to come: 23 less 3 is 20. The views that follow must not tell it again.
  view.take = take;
  views.push_back(view);
  for (int k = 0; k < take; ++k) {
    view.sticks_left -= 1;
    views.push_back(view);
  }
  // The finished board is shown a second time, to check that an unchanged view adds no sentence.
  views.push_back(view);
  return views;
}

// The views are built from one another, each changing only the fields that matter to its case. A
// win is told when a score goes up; the turn then says who won, and vs_computer decides whether
// the second side is called "Computer" or "Spieler 2".
TEST(SpokenText, MovesAndRoundEnds) {
  GameView last_round = with(at(Prompt::none, 0), [](GameView& v) { v.sticks_left = 1; });
  GameView menu = with(at(Prompt::menu, 1), [](GameView& v) { v.sticks_left = 1; });
  GameView board = with(at(Prompt::none, 1), [](GameView& v) { v.vs_computer = true; });
  GameView computer = with(board, [](GameView& v) { v.turn = -1; });
  GameView last = with(computer, [](GameView& v) { v.sticks_left = 2; });
  // The turn stays at -1 from the view it is copied from, so the computer, which has just taken,
  // is the winner.
  GameView won = with(last, [](GameView& v) {
    v.sticks_left = 1;
    v.take = 1;
    v.score_p2 = 1;
  });
  // Scores of 2 and 3 are both above zero and differ, so swapped scores would show in the
  // sentence.
  GameView player2_won = with(won, [](GameView& v) {
    v.vs_computer = false;
    v.score_p1 = 2;
    v.score_p2 = 3;
  });
  GameView player1_won = with(won, [](GameView& v) {
    v.turn = 1;
    v.score_p1 = 1;
    v.score_p2 = 0;
  });
  // These two differ from the won views in one score only. The take and the sticks are equal, so
  // the win is the only thing left to tell.
  GameView before_player2_won = with(player2_won, [](GameView& v) { v.score_p2 = 2; });
  GameView before_player1_won = with(player1_won, [](GameView& v) { v.score_p1 = 0; });
  struct Case {
    const char* name;
    std::vector<GameView> views;
    std::vector<std::string> said;
  };
  // Takes the first list by value and appends to it, so calls can be nested to string several
  // moves together.
  auto joined = [](std::vector<GameView> a, const std::vector<GameView>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  GameView own_rejected = with(at(Prompt::own_units, 1), [](GameView& v) { v.sticks_left = 65; });
  GameView own_taken = with(at(Prompt::own_units, 1), [](GameView& v) { v.sticks_left = 30; });
  // A board that grows from 1 stick to 23 is a set-up and not a move, and a typed count going from
  // 65 to 30 is no move either, though sticks go down. In the two moves the second starts at 21
  // with the turn changed, so it is told as the computer's, ending at 20. The computer's last take
  // comes first with the score still 0, and the win follows once the score is 1.
  const Case cases[] = {
      {"a set-up fills the board silently", {last_round, menu, board}, {"N für ein normales Spiel, E für ein eigenes Spiel, Q zum Beenden"}},
      {"an own game's count refused and typed again", {last_round, menu, own_rejected, own_taken, with(own_taken, [](GameView& v) {
                                                         v.prompt.prompt = Prompt::none;
                                                       })},
       {"N für ein normales Spiel, E für ein eigenes Spiel, Q zum Beenden"}},
      {"a move, told once as it starts", joined({board}, move_of(board, 3)), {"Spieler 1 nimmt 3, 20 Hölzer bleiben"}},
      {"two moves", joined(joined({board}, move_of(board, 2)), move_of(with(computer, [](GameView& v) {
                                                                          v.sticks_left = 21;
                                                                        }),
                                                                        1)),
       {"Spieler 1 nimmt 2, 21 Hölzer bleiben", "Computer nimmt 1, 20 Hölzer bleiben"}},
      {"the last move and the computer's win", {last, with(won, [](GameView& v) { v.score_p2 = 0; }), won},
       {"Computer nimmt 1, 1 Holz bleibt", "!Computer hat gewonnen. Stand: Spieler 1 hat 0, Computer 1"}},
      {"Spieler 2 wins", {before_player2_won, player2_won},
       {"!Spieler 2 hat gewonnen. Stand: Spieler 1 hat 2, Spieler 2 3"}},
      {"Spieler 1 wins", {before_player1_won, player1_won}, {"!Spieler 1 hat gewonnen. Stand: Spieler 1 hat 1, Computer 0"}},
      {"nothing new", {board, board, board}, {}},
  };
  // The first view of each case is what was told before.
  for (const Case& c : cases) {
    app::Told told;
    told.seen = c.views.front();
    told.board = told.move_from = c.views.front().sticks_left;
    // The first view only sets the starting state and is left out of the run, so each case needs
    // at least one view.
    EXPECT_EQ(told_of({c.views.begin() + 1, c.views.end()}, told), c.said) << c.name;
  }
}

}  // namespace
