/*
 * Turns tables of options into the text a program gives about its own command line: help, version,
 * usage errors, man page entries and a bash completion script. Each table is bound to one Program
 * record, and the formatters take such a record and walk its options from first to last, so the
 * order of the rows is the order a reader sees. Values are neither parsed nor checked against
 * their ranges here; the two lookups deal in names. The formatters keep no state and return
 * strings, leaving output to print and to the callers.
 */
#include "app/command_line.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "app/version.hpp"

namespace app {
namespace {

// The second field steers more than the help: empty makes the option a switch, and exactly "FILE"
// makes bash_completion offer file names after it. Another placeholder for a path would lose
// those. The array's length is deduced, so a new row needs no count changed, and kFlammikorn keeps
// only a span over it, which is why it has static storage.
constexpr std::array kFlammikornOptions = {
    Option{"--window", "", "play in a window instead of full screen (Alt+Enter switches)"},
    Option{"--window-size", "WxH", "the window's size in pixels, 320x200 to 7680x4320 (default 960x720)"},
    Option{"--terminal", "", "play in this terminal even when a display is there"},
    Option{"--blocks", "", "in the terminal, draw with characters even where it could draw pixels (sixel)"},
    Option{"--volume", "N", "the speaker's volume, 0 to 100 (default 50)", Range{0, 100}},
    Option{"--mute", "", "no sound, the same as --volume 0"},
    Option{"--record", "FILE", "record the session's keys in FILE, for flammikorn-replay --script FILE"},
    Option{"--speak", "", "say each prompt, move and round's end through speech-dispatcher, for a screen reader's user"},
    Option{"--host", "", "make a room for a game with a player on another machine, and be Spieler 1"},
    Option{"--join", "CODE", "join the room CODE of a game on another machine, taking the seat that is free"},
    Option{"--watch", "CODE", "follow the game in room CODE as a spectator, from its first key"},
    Option{"--relay", "URL", "the relay of network games (wss://HOST/PATH or ws://HOST:PORT; default $FLAMMIKORN_RELAY)"},
    Option{"--listen", "ADDR:PORT", "with --host: run the relay in this game, for a local network"},
    Option{"--page-url", "URL", "with --host: where the web page is hosted, for the links printed (default $FLAMMIKORN_PAGE_URL)"},
    Option{"--code-file", "FILE", "with --host: also write the room's code to FILE"},
    Option{"--net-log", "FILE", "write the network game's stream, hashes and connection events to FILE"},
    Option{"--help", "", "print this help and exit"},
    Option{"--version", "", "print the version and exit"},
};

// Several names, such as --record and --relay, stand in the game's table too, with other help;
// lookups go through one Program, so the rows don't clash. The largest limit, 1'000'000'000, still
// fits a 32-bit int.
constexpr std::array kReplayOptions = {
    Option{"--png", "FILE", "write the last screen as a 640 x 350 indexed PNG"},
    Option{"--text", "FILE", "write the last screen as 25 lines of text (UTF-8)"},
    Option{"--state", "FILE", "write the game's state as JSON"},
    Option{"--wav", "FILE", "write the speaker's sound as a 48000 Hz WAV file"},
    Option{"--tones", "FILE", "write the tones as CSV: start_tick,divisor,hz,length_ticks"},
    Option{"--webp", "FILE", "write the session as an animated WebP (lossless, looping)"},
    Option{"--gif", "FILE", "write the session as an animated GIF (looping)"},
    Option{"--speech", "FILE", "write what flammikorn --speak says, a sentence a line (! before those said at once)"},
    Option{"--scale", "N", "draw the animation's pixels N x N, 1 to 4 (default 1)", Range{1, 4}},
    Option{"--aspect", "", "draw the animation 4:3 as the monitor shows it: 350 rows as 480"},
    Option{"--from-ms", "N", "begin the animation N milliseconds into the session (default 0)",
           Range{0, 1'000'000'000}},
    Option{"--to-ms", "N", "end the animation N milliseconds into the session (default its end)",
           Range{1, 1'000'000'000}},
    Option{"--script", "FILE", "play the events in FILE first (any whitespace between them, # starts a comment)"},
    Option{"--max-ms", "N", "stop after N milliseconds of virtual time (default 600000; exit status 3)",
           Range{1, 1'000'000'000}},
    Option{"--relay", "URL", "play through the relay at URL (ws:// or wss://), the script's keys being this seat's"},
    Option{"--host", "", "with --relay: make a room and be Spieler 1"},
    Option{"--join", "CODE", "with --relay: join the room CODE, taking the seat that is free"},
    Option{"--watch", "CODE", "with --relay: follow the room CODE as a spectator, with no keys of its own"},
    Option{"--code-file", "FILE", "with --host: write the room's code to FILE"},
    Option{"--net-log", "FILE", "write the stream, the hashes and the connection's events to FILE"},
    Option{"--net-timeout", "SECONDS", "give up after SECONDS without news from the relay (default 60; exit status 4)",
           Range{1, 86400}},
    Option{"--record", "FILE", "in a network game, write the keys the console got as a script for --script"},
    Option{"--help", "", "print this help and exit"},
    Option{"--version", "", "print the version and exit"},
};

// Some upper limits are written as products to show their unit: 7 * 24 * 60 is a week in minutes
// (10080), 7 * 24 a week in hours (168), and 1 << 24 is 16777216 bytes. Both ends are allowed
// values, so --spectators 0 is within its range.
constexpr std::array kRelayOptions = {
    Option{"--listen", "ADDR:PORT", "the address and port to serve WebSocket on; port 0 takes a free one"},
    Option{"--port-file", "FILE", "write the port to FILE once listening"},
    Option{"--trust-proxy", "ADDR...",
           "believe X-Forwarded-For from these proxies (nginx, Caddy): the address the last of them appended"},
    Option{"--allow-origin", "ORIGIN",
           "let pages from ORIGIN connect (repeatable; * for any site; null for sandboxed and local pages)"},
    Option{"--max-message", "BYTES", "the longest message (default 256; longer ones close with 1009)", Range{16, 4096}},
    Option{"--messages-per-second", "N", "messages a connection may send each second (default 20)", Range{1, 10000}},
    Option{"--burst", "N", "messages a connection may send at once above that rate (default 10)", Range{1, 10000}},
    Option{"--first-message", "SECONDS", "how long a new connection may stay silent (default 10)", Range{1, 3600}},
    Option{"--connections-per-minute", "N", "new connections an address may open each minute (default 20)",
           Range{1, 100000}},
    Option{"--failed-joins-per-minute", "N", "joins with a wrong code an address may try each minute (default 10)",
           Range{1, 100000}},
    Option{"--connections-per-address", "N", "connections an address may hold open at once (default 16)",
           Range{1, 100000}},
    Option{"--rooms-per-address", "N", "rooms an address may host at once (default 4)", Range{1, 100000}},
    Option{"--spectators", "N", "spectators a room admits (default 8)", Range{0, 1000}},
    Option{"--seats", "N", "players a room holds (default 2)", Range{1, 16}},
    Option{"--rooms", "N", "rooms held at once (default 1000)", Range{1, 1'000'000}},
    Option{"--connections", "N", "connections held at once (default 4000)", Range{1, 1'000'000}},
    Option{"--idle-minutes", "N", "minutes a room without messages lives on (default 30)", Range{1, 7 * 24 * 60}},
    Option{"--room-hours", "N", "hours a room lives at most (default 12)", Range{1, 7 * 24}},
    Option{"--away-minutes", "N", "minutes a player may be away and still resume (default 10)", Range{1, 24 * 60}},
    Option{"--send-queue", "BYTES",
           "bytes a slow reader may leave unread, in the relay and again in the kernel (default 65536)",
           Range{1024, 1 << 24}},
    Option{"--stream-keys", "N", "keys a room keeps for rejoins and spectators (default 20000)",
           Range{16, 10'000'000}},
    Option{"--help", "", "print this help and exit"},
    Option{"--version", "", "print the version and exit"},
};

// usage_text calls this once to measure and once to print, so the padding fits what is printed.
// "--volume" with "N" gives "--volume N", 10 characters; a switch gives its name alone, with no
// trailing space.
std::string left_column(const Option& option) {
  std::string text(option.name);
  if (!option.value.empty()) text.append(" ").append(option.value);
  return text;
}

// Escapes what roff would read as its own (backslashes, hyphens) and spells
// the umlauts the way roff does, whatever its input encoding.
std::string roff(std::string_view text) {
  // No key is the beginning of another, so the order of the entries doesn't matter. The umlauts
  // share their first byte in UTF-8 and differ in the second, which is why whole keys are compared
  // and not single bytes.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kSpelt = {{
      {"\\", "\\e"}, {"-", "\\-"}, {"ä", "\\(:a"}, {"ö", "\\(:o"}, {"ü", "\\(:u"},
      {"Ä", "\\(:A"}, {"Ö", "\\(:O"}, {"Ü", "\\(:U"}, {"ß", "\\(ss"},
  }};
  std::string out;
  // One pass over the input, with no second look at the output: the backslash put before a hyphen
  // is therefore not escaped again. "--to-ms" becomes "\-\-to\-ms".
  for (std::size_t i = 0; i < text.size();) {
    const auto spelt = std::find_if(kSpelt.begin(), kSpelt.end(),
                                    [&](const auto& entry) { return text.substr(i).starts_with(entry.first); });
    if (spelt == kSpelt.end()) {
      // A byte that begins no key is copied alone. Any other multibyte character thus passes
      // through whole, one byte each round.
      out += text[i++];
    } else {
      out += spelt->second;
      // Skips the whole key, two bytes for an umlaut in UTF-8; stepping by one would leave its
      // second byte in the output.
      i += spelt->first.size();
    }
  }
  return out;
}

}  // namespace

// The header's extern declaration gives this const object external linkage; without it a const at
// namespace scope would be private to this translation unit. Line breaks and indentation inside
// the exit statuses are printed as they stand, and usage_text adds just the last newline.
const Program kFlammikorn{"flammikorn", "",
                          "the matchstick game Hölzer, in a desktop window or in a terminal", kFlammikornOptions,
                          "exit status: 0 done, 1 cannot start or a file could not be written, 2 a bad argument,\n"
                          "  4 the network game's room was lost, 5 the network game's machines differed, 70 a programming error"};
// The operands follow "[OPTION...]" in the usage line, giving "usage: flammikorn-replay
// [OPTION...] [--] [EVENT...]".
const Program kReplay{"flammikorn-replay", "[--] [EVENT...]",
                      "plays a key script of Flammikorn headless and writes what a player would have seen and heard",
                      kReplayOptions,
                      "exit status: 0 done, 1 an output file could not be written (each is named),\n"
                      "  "
                      "2 a bad argument or event, 3 the time limit, 4 the network game could not go on,\n"
                      "  5 the network game's machines differed, 70 a programming error"};

const Program kRelay{"flammikorn-relay", "",
                     "relays the keys of network games of Flammikorn between the players' machines", kRelayOptions,
                     "exit status: 0 stopped by SIGTERM, SIGINT or SIGHUP, 1 cannot listen, 2 a bad argument"};

// The whole argument must equal the name, so neither "--vol" nor "--volume=50" finds --volume. The
// pointer leads into the program's own table: it stays good as long as that table does, and the
// caller must not free it.
const Option* find_option(const Program& program, std::string_view arg) {
  const auto found = std::find_if(program.options.begin(), program.options.end(),
                                  [&](const Option& option) { return option.name == arg; });
  return found == program.options.end() ? nullptr : &*found;
}

// Two passes over the options: the first finds the widest left column, the second pads each row to
// it. For flammikorn the widest is "--listen ADDR:PORT" with 18 characters, so "--mute" gets 18 -
// 6 + 2 = 14 spaces and the help texts line up.
std::string usage_text(const Program& program) {
  std::string text = "usage: " + std::string(program.name) + " [OPTION...]";
  if (!program.operands.empty()) text.append(" ").append(program.operands);
  text += "\n";
  std::size_t width = 0;
  // Has to be finished before the first row is printed: the padding is an unsigned subtraction,
  // and a left column longer than width would wrap it to a huge count. Sizes are bytes, which
  // equal screen columns as long as names and placeholders are ASCII.
  for (const Option& option : program.options) width = std::max(width, left_column(option).size());
  for (const Option& option : program.options) {
    const std::string left = left_column(option);
    text += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(option.help) + "\n";
  }
  if (!program.exit_statuses.empty()) text.append(program.exit_statuses).append("\n");
  return text;
}

std::string version_text(const Program& program) {
  return std::string(program.name) + " " + std::string(kVersion) + "\n";
}

// Splits at the first equals sign, so a value may hold more of them. "--volume=50" gives "--volume
// takes its value as the next argument: --volume 50", while "--mute=1" stays an unknown option,
// because a switch has no value to move.
std::string unknown_option(const Program& program, std::string_view arg) {
  const std::size_t equals = arg.find('=');
  const Option* option = equals == std::string_view::npos ? nullptr : find_option(program, arg.substr(0, equals));
  // The null test must come first, as it covers both an argument without an equals sign and a name
  // the table lacks; only then may value be read.
  if (option == nullptr || option->value.empty()) return "unknown option " + std::string(arg);
  return std::string(option->name) + " takes its value as the next argument: " + std::string(option->name) + " " +
         std::string(arg.substr(equals + 1));
}

// Only builds the two lines, both ended by a newline; writing them and choosing the exit status is
// the caller's part.
std::string usage_error_text(const Program& program, std::string_view problem) {
  const std::string name(program.name);
  return name + ": " + std::string(problem) + "\nTry '" + name + " --help' for more information.\n";
}

// The result can serve directly as an exit status. errno is cleared first so that an older error
// isn't given as the reason.
int print(const Program& program, std::string_view text) {
  errno = 0;
  // Output to a file or pipe is usually buffered, so fwrite can succeed although the data can't be
  // stored; the flush brings such a failure out while it can still be reported. After a short
  // fwrite the flush is skipped.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (written) return 0;
  std::cerr << program.name << ": write error: " << (errno != 0 ? std::strerror(errno) : "unknown") << "\n";
  return 1;
}

std::string man_options(const Program& program) {
  std::string text;
  for (const Option& option : program.options) {
    if (option.value.empty()) {
      text += ".TP\n.B " + roff(option.name) + "\n";
    } else {
      // .BI joins its arguments without a space, so the one between name and value must sit inside
      // the quotes.
      text += ".TP\n.BI \"" + roff(option.name) + " \" " + roff(option.value) + "\n";
    }
    text += roff(option.help) + "\n";
  }
  return text;
}

// Sorts the options by what may follow them, then writes a shell function that looks at the
// previous word first and the current one second. Option names and operand words are joined with
// spaces for compgen -W, which splits them again, so none of them may contain a space.
std::string bash_completion(const Program& program, std::span<const std::string> operand_words) {
  std::string words;
  std::string with_files;
  std::string with_values;
  for (const Option& option : program.options) {
    words += (words.empty() ? "" : " ") + std::string(option.name);
    // The names are joined with | to form one case pattern, such as "--png|--text|--state". A
    // switch enters neither list, so the word after it is completed as if the switch weren't
    // there.
    if (option.value == "FILE") with_files += (with_files.empty() ? "" : "|") + std::string(option.name);
    if (!option.value.empty() && option.value != "FILE") {
      with_values += (with_values.empty() ? "" : "|") + std::string(option.name);
    }
  }
  std::string operands;
  for (const std::string& word : operand_words) operands += (operands.empty() ? "" : " ") + word;
  std::string function = "_";
  // "flammikorn-replay" gives the function _flammikorn_replay; the complete line at the end must
  // use the same name.
  for (const char ch : program.name) function += ch == '-' ? '_' : ch;
  // File names are read a line each, so that names with spaces stay whole
  // (and are never globbed); -o filenames has readline quote them, and the
  // slash after a folder asks for no space.
  std::string text = "# bash completion for " + std::string(program.name) + "; made from its --help\n";
  text += function + "() {\n";
  text += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i\n";
  text += "  case $prev in\n";
  // The arm is left out when there are no such options, since a case arm without a pattern is a
  // syntax error in bash.
  if (!with_files.empty()) {
    text += "    " + with_files + ")\n";
    text += "      compopt -o filenames 2>/dev/null\n";
    // The -- keeps a current word that begins with a hyphen from being read as an option of
    // compgen.
    text += "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    text += "      for i in \"${!COMPREPLY[@]}\"; do [[ -d ${COMPREPLY[i]} ]] && COMPREPLY[i]+=/; done\n";
    text += "      return ;;\n";
  }
  // After an option with any other value nothing is offered: the early return keeps option names
  // from being suggested where a number or address belongs.
  if (!with_values.empty()) text += "    " + with_values + ") COMPREPLY=(); return ;;\n";
  text += "  esac\n";
  // Without operand words the option names are offered even for an empty word. With them, options
  // appear once the word begins with a hyphen, and operands otherwise.
  if (operands.empty()) {
    text += "  COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))\n";
  } else {
    text += "  if [[ $cur == -* ]]; then\n";
    text += "    COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))\n";
    text += "  else\n";
    text += "    COMPREPLY=($(compgen -W \"" + operands + "\" -- \"$cur\"))\n";
    text += "    # A word ending in a colon takes its value right after it.\n";
    text += "    [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null\n";
    text += "  fi\n";
  }
  text += "  return 0\n";
  text += "}\n";
  text += "complete -F " + function + " " + std::string(program.name) + "\n";
  return text;
}

}  // namespace app
