// Whole games told to a sink, as --speak and the page get them: every prompt
// once, every move once, in the order they happen.
#include "app/spoken_game.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/speech/speech_transcript.hpp"
#include "support/game_fixture.hpp"

namespace {

using namespace testing_support;

// Games are played through the base fixture. What this class adds is a transcript that listens
// while the game runs, so a test can compare the told text as one string.
class SpokenGame : public GameTest {
 protected:
  // Plays a whole game from its key words and returns what was told, one sentence to a line. The
  // sink is set before the first key and taken away after the last, so the opening prompt is
  // caught too.
  std::string told(std::vector<std::string_view> words) {
    platform::SpeechTranscript transcript;
    app::tell_game_to(&transcript);
    const Outcome outcome = play(std::move(words));
    // The transcript is a local, so the game must let go of it before this function returns;
    // otherwise a later game would be told to a destroyed object.
    app::tell_game_to(nullptr);
    // An expectation that doesn't stop the function: the text is still returned, and the
    // comparison then shows how far the game came.
    EXPECT_NE(outcome, Outcome::timeout);
    return transcript.text();
  }
};

// The full text is compared, so a sentence told twice, left out or out of order fails. Seven takes
// of 3 bring 23 down to 2; there the limit drops to 1, because a stick has to stay, and the take
// of 1 leaves the last stick to player 1.
TEST_F(SpokenGame, ARoundBetweenTwoPeople) {
  const std::string said = told(joined({{"N", "N", "Enter"}, kPlayer2WinsMoves, {"Q"}}));
  EXPECT_EQ(said,
            "Flammikorn. Wer das letzte Holz nehmen muss, verliert. Gegen den Computer spielen? J für ja, N für nein\n"
            "N für ein normales Spiel, E für ein eigenes Spiel, Q zum Beenden\n"
            "Normales Spiel 3 aus 23: 23 Hölzer, höchstens 3 nehmen. Leertaste zeigt das nächste, Eingabetaste spielt "
            "dieses\n"
            "Spieler 1 ist am Zug: 23 Hölzer, höchstens 3 nehmen\n"
            "Spieler 1 nimmt 3, 20 Hölzer bleiben\n"
            "Spieler 2 ist am Zug: 20 Hölzer, höchstens 3 nehmen\n"
            "Spieler 2 nimmt 3, 17 Hölzer bleiben\n"
            "Spieler 1 ist am Zug: 17 Hölzer, höchstens 3 nehmen\n"
            "Spieler 1 nimmt 3, 14 Hölzer bleiben\n"
            "Spieler 2 ist am Zug: 14 Hölzer, höchstens 3 nehmen\n"
            "Spieler 2 nimmt 3, 11 Hölzer bleiben\n"
            "Spieler 1 ist am Zug: 11 Hölzer, höchstens 3 nehmen\n"
            "Spieler 1 nimmt 3, 8 Hölzer bleiben\n"
            "Spieler 2 ist am Zug: 8 Hölzer, höchstens 3 nehmen\n"
            "Spieler 2 nimmt 3, 5 Hölzer bleiben\n"
            "Spieler 1 ist am Zug: 5 Hölzer, höchstens 3 nehmen\n"
            "Spieler 1 nimmt 3, 2 Hölzer bleiben\n"
            "Spieler 2 ist am Zug: 2 Hölzer, höchstens 1 nehmen\n"
            "Spieler 2 nimmt 1, 1 Holz bleibt\n"
            "!Spieler 2 hat gewonnen. Stand: Spieler 1 hat 0, Spieler 2 1\n"
            "N für ein normales Spiel, E für ein eigenes Spiel, Q zum Beenden\n");
}

TEST_F(SpokenGame, TheComputerBeginsAndWins) {
  // From 23 with at most 3 the computer that begins cannot lose; the person refuses one key (9).
  const std::string said = told({"J", "N", "Enter", "D", "9", "1", "1", "1", "1", "1", "Q"});
  EXPECT_NE(said.find("Wer soll beginnen? I für dich, D für den Computer\n"
                      "Computer nimmt 2, 21 Hölzer bleiben\n"
                      "Spieler 1 ist am Zug: 21 Hölzer, höchstens 3 nehmen\n"
                      "Nicht erlaubt. Spieler 1 ist am Zug: 21 Hölzer, höchstens 3 nehmen\n"
                      "Spieler 1 nimmt 1, 20 Hölzer bleiben\n"
                      "Computer nimmt 3, 17 Hölzer bleiben\n"),
            std::string::npos)
      << said;
  EXPECT_TRUE(said.ends_with("Computer nimmt 3, 1 Holz bleibt\n"
                             "!Computer hat gewonnen. Stand: Spieler 1 hat 0, Computer 1\n"
                             "N für ein normales Spiel, E für ein eigenes Spiel, Q zum Beenden\n"))
      << said;
}

TEST_F(SpokenGame, AnOwnGameSaysItsDigitsAndARefusedCount) {
  // 5 is the limit, 6 and 5 make 65, which is above 60 and starts the count again at its first
  // digit, then 3 and 0 make 30. Q arrives while player 1 is asked for a move.
  const std::string said = told({"N", "E", "5", "6", "5", "3", "0", "Q"});
  EXPECT_NE(said.find("Eigenes Spiel: wie viele Hölzer darf ein Zug höchstens nehmen? 3 bis 8\n"
                      "Höchstens 5. Wie viele Hölzer, 23 bis 60? Die erste Ziffer\n"
                      "6, jetzt die zweite Ziffer\n"
                      "65 geht nicht. Wie viele Hölzer, 23 bis 60? Die erste Ziffer\n"
                      "3, jetzt die zweite Ziffer\n"
                      "Spieler 1 ist am Zug: 30 Hölzer, höchstens 5 nehmen\n"),
            std::string::npos)
      << said;
}

}  // namespace
