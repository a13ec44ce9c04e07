/*
 * Works out what to say by comparing two snapshots of the game, the one told last and the one now.
 * news_since decides which of a move, a round's end and a prompt are due, in that order, and
 * updates the record in Told for the next call. Teller hands out the sentence slots of News, and a
 * Writer appends text and numbers to one slot's fixed buffer. The same snapshot given twice yields
 * nothing the second time.
 */
#include "app/spoken_text.hpp"

#include <algorithm>
#include <charconv>

namespace app {
namespace {

using game::Prompt;

// Appends to a sentence, cutting what would not fit.
class Writer {
 public:
  explicit Writer(Sentence& sentence) : sentence_(sentence) {}

  Writer& operator<<(std::string_view text) {
    const std::size_t room = sentence_.bytes.size() - sentence_.size;
    const std::size_t n = std::min(room, text.size());
    std::copy_n(text.data(), n, sentence_.bytes.data() + sentence_.size);
    sentence_.size += n;
    return *this;
  }

  Writer& operator<<(int number) {
    // The longest int, -2147483648, takes 11 characters, so the conversion always fits.
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    return *this << std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
  }

 private:
  Sentence& sentence_;
};

class Teller {
 public:
  explicit Teller(News& news) : news_(news) {}
  Writer next(bool urgent = false) {
    // Once all slots are taken, the last one is cleared and written again rather than writing past
    // the array.
    Sentence& sentence = news_.sentences[std::min(news_.count, news_.sentences.size() - 1)];
    sentence = Sentence{};
    sentence.urgent = urgent;
    news_.count = std::min(news_.count + 1, news_.sentences.size());
    return Writer(sentence);
  }

 private:
  News& news_;
};

// A type of its own, so that << picks the noun by the count: "1 Holz", but "7 Hölzer".
struct Sticks {
  int count;
};

Writer& operator<<(Writer& out, Sticks sticks) {
  return out << sticks.count << (sticks.count == 1 ? " Holz" : " Hölzer");
}

std::string_view second_player(const GameView& view) {
  return view.vs_computer ? "Computer" : "Spieler 2";
}

std::string_view mover(const GameView& view) {
  return view.turn == 1 ? "Spieler 1" : second_player(view);
}

bool is_setup(Prompt prompt) {
  return prompt != Prompt::none && prompt != Prompt::move;
}

// The most a move may take here: the rule's limit, and always one stick left.
int most_to_take(const GameView& view) {
  // With max_take 3 and 2 sticks left this gives 1. With 1 stick left the inner minimum is 0, and
  // the outer bound raises it to 1, as the last stick has to be taken.
  return std::max(1, std::min(view.max_take, view.sticks_left - 1));
}

// The Writer comes by value but refers to the caller's sentence, which also holds the length, so
// the caller can go on appending afterwards.
void tell_preset(Writer out, const GameView& view) {
  out << view.preset_max_take << " aus " << view.preset_sticks << ": " << Sticks{view.preset_sticks}
      << ", höchstens " << view.preset_max_take << " nehmen";
}

void tell_prompt(Teller& teller, const GameView& before, const GameView& now, int& told_preset) {
  // Reached only when the prompt's serial has changed, so the same prompt and player mean the
  // question was put anew.
  const bool asked_again = before.prompt.prompt == now.prompt.prompt && before.prompt.player == now.prompt.player;
  switch (now.prompt.prompt) {
    case Prompt::none:
      return;
    case Prompt::intro:
      teller.next() << "Flammikorn. Wer das letzte Holz nehmen muss, verliert. "
                       "Gegen den Computer spielen? J für ja, N für nein";
      return;
    case Prompt::menu:
      teller.next() << "N für ein normales Spiel, E für ein eigenes Spiel, Q zum Beenden";
      return;
    case Prompt::preset_box: {
      // The box shows the next game before it is asked again: only that game is new then.
      const bool browsing = asked_again && told_preset != now.preset_sticks;
      told_preset = now.preset_sticks;
      if (browsing) {
        tell_preset(teller.next(), now);
      } else {
        Writer out = teller.next();
        out << "Normales Spiel ";
        tell_preset(out, now);
        out << ". Leertaste zeigt das nächste, Eingabetaste spielt dieses";
      }
      return;
    }
    case Prompt::own_max_take:
      teller.next() << "Eigenes Spiel: wie viele Hölzer darf ein Zug höchstens nehmen? 3 bis 8";
      return;
    case Prompt::own_tens: {
      Writer out = teller.next();
      // Coming back to the first digit from the second means the number made of both was turned
      // down, and sticks_left names it.
      if (before.prompt.prompt == Prompt::own_units) {
        out << now.sticks_left << " geht nicht. ";
      } else {
        out << "Höchstens " << now.max_take << ". ";
      }
      out << "Wie viele Hölzer, 23 bis 60? Die erste Ziffer";
      return;
    }
    case Prompt::own_units:
      teller.next() << std::string_view(&now.tens_digit, 1) << ", jetzt die zweite Ziffer";
      return;
    case Prompt::who_begins:
      teller.next() << "Wer soll beginnen? I für dich, D für den Computer";
      return;
    case Prompt::move: {
      Writer out = teller.next();
      if (asked_again) out << "Nicht erlaubt. ";
      out << "Spieler " << now.prompt.player << " ist am Zug: " << Sticks{now.sticks_left} << ", höchstens "
          << most_to_take(now) << " nehmen";
      return;
    }
  }
}

// After a key refused where one key answers: the keys the prompt takes. The
// preset box and a move name themselves again instead.
std::string_view refusal(Prompt prompt) {
  switch (prompt) {
    case Prompt::intro:
      return "Nur J oder N";
    case Prompt::menu:
      return "Nur N, E oder Q";
    case Prompt::who_begins:
      return "Nur I oder D";
    case Prompt::own_max_take:
      return "Nur 3 bis 8";
    case Prompt::own_tens:
      return "Nur 2 bis 6";
    case Prompt::own_units:
      return "Nur 0 bis 9";
    case Prompt::none:
    case Prompt::preset_box:
    case Prompt::move:
      break;
  }
  // Empty tells news_since to open no sentence at all.
  return {};
}

}  // namespace

News news_since(Told& told, const GameView& now) {
  News news;
  Teller teller(news);
  // A copy, since told.seen is replaced at once while the comparisons below still need the old
  // values.
  const GameView before = told.seen;
  told.seen = now;

  // The board: set up silently in the menu, with more sticks than any move
  // left; a move is told as it starts, with its whole take.
  if (now.sticks_left >= told.move_from || is_setup(now.prompt.prompt)) {
    told.board = now.sticks_left;
    told.move_from = now.sticks_left;
  } else if (now.sticks_left < told.board) {
    // The count may fall one stick at a time. From 23 with a take of 3, the view at 22 already
    // tells the whole move and sets board to 20; 21 and 20 then stay silent, being neither below
    // board nor back at move_from. If take is 0 or less than what has already gone, the difference
    // is told instead: board 20, take 1 and 17 left gives 3.
    const bool take_fits = now.take > 0 && told.board - now.take <= now.sticks_left;
    const int taken = take_fits ? now.take : told.board - now.sticks_left;
    told.move_from = told.board;
    told.board -= taken;
    teller.next() << mover(now) << " nimmt " << taken << ", " << Sticks{told.board}
                  << (told.board == 1 ? " bleibt" : " bleiben");
  }

  // A round's end is seen by a score going up, so a score reset to 0 says nothing.
  const bool p1_won = now.score_p1 > before.score_p1;
  if (p1_won || now.score_p2 > before.score_p2) {
    teller.next(true) << (p1_won ? "Spieler 1" : second_player(now)) << " hat gewonnen. Stand: Spieler 1 hat "
                      << now.score_p1 << ", " << second_player(now) << " " << now.score_p2;
  }

  // A newly put prompt goes before a refusal, since its sentence already says what is wanted.
  if (now.prompt.serial != before.prompt.serial) {
    tell_prompt(teller, before, now, told.preset);
  } else if (now.prompt.refused > before.prompt.refused && !refusal(now.prompt.prompt).empty()) {
    teller.next() << refusal(now.prompt.prompt);
  }
  return news;
}

}  // namespace app
