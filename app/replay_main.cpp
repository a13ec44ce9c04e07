// flammikorn-replay: plays a key script on the headless console, in virtual
// time, and writes what a player would have seen and heard.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/command_line.hpp"
#include "app/net_replay.hpp"
#include "app/option_parser.hpp"
#include "app/spoken_game.hpp"
#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "game/flow.hpp"
#include "platform/headless/animation.hpp"
#include "platform/headless/headless_device.hpp"
#include "platform/headless/recording.hpp"
#include "platform/speech/speech_transcript.hpp"

namespace {

constexpr int kBadArguments = 2;
constexpr int kTimedOut = 3;

// An empty name means that the output was not asked for. The events are views into argv.
struct Options {
  std::string png, text, state, wav, tones, webp, gif, speech, script;
  long long max_ms = 600000;
  platform::AnimationOptions animation;
  std::vector<std::string_view> events;
  app::NetReplayOptions net;
};

void usage_error(std::string_view what) {
  std::cerr << app::usage_error_text(app::kReplay, "bad argument: " + std::string(what));
}

// This program's wording of the parser's usage errors: a bad value is named with its option.
std::string worded(const app::Program& program, const app::UsageError& error) {
  // The parser's plain wording names the option but not in this program's form; a bad value
  // becomes, for example, "bad argument: --scale x".
  if (error.kind == app::UsageError::Kind::unknown_option) return app::plain_wording(program, error);
  if (error.kind == app::UsageError::Kind::missing_value) return "bad argument: " + app::plain_wording(program, error);
  return "bad argument: " + std::string(error.argument) + " " + std::string(error.value);
}

// The options, or the exit status when there is nothing to run (help, the version, a usage error).
std::variant<Options, int> parse_options(int argc, char** argv) {
  Options options;
  // Each handler refers to a member of the local options, so the parsing has to be done before
  // options is returned.
  const std::array handlers = {
      app::set_text("--png", options.png),
      app::set_text("--text", options.text),
      app::set_text("--state", options.state),
      app::set_text("--wav", options.wav),
      app::set_text("--tones", options.tones),
      app::set_text("--webp", options.webp),
      app::set_text("--gif", options.gif),
      app::set_text("--speech", options.speech),
      app::set_number("--scale", options.animation.scale),
      app::set_switch("--aspect", options.animation.aspect),
      app::set_number("--from-ms", options.animation.from_ms),
      app::set_number("--to-ms", options.animation.to_ms),
      app::set_text("--script", options.script),
      app::set_number("--max-ms", options.max_ms),
      app::set_text("--relay", options.net.relay),
      app::set_switch("--host", options.net.host),
      app::set_text("--join", options.net.join),
      app::set_text("--watch", options.net.watch),
      app::set_text("--code-file", options.net.code_file),
      app::set_text("--net-log", options.net.net_log),
      app::set_number("--net-timeout", options.net.timeout_seconds),
      app::set_text("--record", options.net.record),
  };
  if (const auto status = app::answer_command_line(app::kReplay, argc, argv, handlers, &options.events, worded)) {
    return *status;
  }
  // A negative --to-ms skips this test. Equal values are refused too, since 2000 to 2000 would
  // leave no time to show.
  if (options.animation.to_ms >= 0 && options.animation.to_ms <= options.animation.from_ms) {
    usage_error("--to-ms " + std::to_string(options.animation.to_ms) + " is not after --from-ms " +
                std::to_string(options.animation.from_ms));
    return kBadArguments;
  }
  const bool network = !options.net.relay.empty();
  // Each bool counts as 0 or 1, so this is the number of roles asked for.
  const int roles = options.net.host + !options.net.join.empty() + !options.net.watch.empty();
  // The first half refuses a relay without a role and a role without a relay; the second refuses
  // two roles at once. No relay and no role is a local run.
  if (network != (roles > 0) || roles > 1) {
    usage_error("a network game needs --relay URL and one of --host, --join CODE and --watch CODE");
    return kBadArguments;
  }
  if (!network && (!options.net.code_file.empty() || !options.net.net_log.empty() || !options.net.record.empty())) {
    usage_error("--code-file, --net-log and --record are for a network game (--relay)");
    return kBadArguments;
  }
  if (network && (!options.webp.empty() || !options.gif.empty())) {
    // The delivered keys, replayed, give the same game and so the same animation.
    usage_error("--webp and --gif are not made in a network game; replay its --record file for them");
    return kBadArguments;
  }
  return options;
}

// Says why `path` could not be written, if it could not; true when it was.
bool written(const std::string& path, const std::string& error) {
  // An empty error text stands for success, here and in the calls whose results are passed in.
  if (!error.empty()) std::cerr << "flammikorn-replay: cannot write " << path << ": " << error << "\n";
  return error.empty();
}

// Apart from the picture, the values come from the game's global state and the console's flags as
// they are at the call, so it belongs after the run. Numbers go through %g, which keeps six
// significant digits.
std::string state_json(const console::ScreenPicture& picture, bool ended, long long virtual_ms) {
  const game::GameState& s = game::state;
  char text[768];
  std::snprintf(text, sizeof text,
                "{\"mode\": %d, \"keyboard_flags\": %d, \"cursor_row\": %d, \"cursor_col\": %d, \"text_colour\": %d, "
                "\"ended\": %s, \"virtual_ms\": %lld, \"turn\": %g, \"sticks_left\": %g, \"max_take\": %g, "
                "\"vs_computer\": %g, \"take\": %g, \"score_p1\": %g, \"score_p2\": %g, \"preset_index\": %g, "
                "\"key_code\": %g}\n",
                picture.mode, console::read_keyboard_flags(), picture.cursor_row, picture.cursor_column,
                picture.text_colour, ended ? "true" : "false", virtual_ms, static_cast<double>(s.turn),
                static_cast<double>(s.sticks_left), static_cast<double>(s.max_take), static_cast<double>(s.vs_computer),
                static_cast<double>(s.take), static_cast<double>(s.score_p1), static_cast<double>(s.score_p2),
                static_cast<double>(s.preset_index), static_cast<double>(s.key_code));
  return text;
}

// What the game said, when --speech asks for it.
platform::SpeechTranscript g_speech;

// The outputs that follow the session while it runs, so that none holds it whole.
struct Streams {
  std::unique_ptr<platform::WavWriter> wav;
  std::unique_ptr<platform::ToneCsvWriter> tones;
  std::unique_ptr<platform::FrameRecorder> frames;  // only for an animation: it copies every changed picture
  // The path is kept beside its stream for the message when a write fails. Declared after frames,
  // so that the streams, which are made with a reference to the recorder, are destroyed before it.
  std::vector<std::pair<std::string, std::unique_ptr<platform::AnimationStream>>> animations;
};

// The streams are told of the session through `streams`' own members, so it stays where it is.
void start_streams(const Options& options, platform::HeadlessDevice& device, Streams& streams) {
  // Both writers are made before the tone listener is set, because it copies their raw pointers;
  // one made later would stay unknown to it.
  if (!options.wav.empty()) streams.wav = std::make_unique<platform::WavWriter>(options.wav);
  if (!options.tones.empty()) streams.tones = std::make_unique<platform::ToneCsvWriter>(options.tones);
  // Without a sound output the tones are let go as they start.
  device.set_tone_listener([wav = streams.wav.get(), tones = streams.tones.get()](auto started) {
    if (wav != nullptr) wav->add(started);
    if (tones != nullptr) tones->add(started);
  });
  // Without an animation no recorder is attached, and no pictures are copied.
  if (options.webp.empty() && options.gif.empty()) return;
  streams.frames = std::make_unique<platform::FrameRecorder>();
  platform::FrameRecorder& frames = *streams.frames;
  if (!options.webp.empty()) {
    streams.animations.emplace_back(options.webp, platform::webp_animation(options.webp, frames, options.animation));
  }
  if (!options.gif.empty()) {
    streams.animations.emplace_back(options.gif, platform::gif_animation(options.gif, frames, options.animation));
  }
  // Runs after a picture is captured: every animation takes what it can and names the first
  // picture it still needs, and the recorder lets go of those before the lowest. If one needs 12
  // and the other 9, pictures before 9 go.
  frames.set_capture_listener([&frames, &animations = streams.animations] {
    // The largest value there is, so that the first animation's answer replaces it.
    std::size_t needed = static_cast<std::size_t>(-1);
    for (auto& [path, animation] : animations) {
      animation->captured();
      needed = std::min(needed, animation->first_needed());
    }
    frames.release_before(needed);
  });
  // Attached last, when the listener and the animations are ready for the first picture.
  device.set_frame_recorder(streams.frames.get());
}

// Serves both kinds of run. A local one passes its streams, which have been filled along the way
// and only need finishing; a network one passes null, and sound files are then made from the tones
// the device kept.
bool write_outputs(const Options& options, const platform::HeadlessDevice& device, Streams* streams, bool ended,
                   long long virtual_ms) {
  auto picture = std::make_unique<console::ScreenPicture>();
  console::copy_screen(*picture);
  // Each output is written whatever became of the others.
  bool ok = true;
  // The write stands on the right of &=, which evaluates it even when ok is already false; &&
  // would skip it after an earlier failure.
  if (!options.png.empty()) ok &= written(options.png, platform::write_png(options.png, *picture));
  if (!options.text.empty()) ok &= written(options.text, platform::write_bytes(options.text, platform::screen_text(*picture)));
  if (!options.state.empty()) {
    ok &= written(options.state, platform::write_bytes(options.state, state_json(*picture, ended, virtual_ms)));
  }
  if (!options.speech.empty()) ok &= written(options.speech, platform::write_bytes(options.speech, g_speech.text()));
  // Back to nanoseconds from whole milliseconds, so the sound ends at the same rounded time that
  // is printed.
  const console::Nanos end = virtual_ms * console::kMillisecond;
  if (streams == nullptr) {
    // A network game keeps its tones: it is played at a person's pace.
    if (!options.wav.empty()) ok &= written(options.wav, platform::write_wav(options.wav, device.tones(), end));
    if (!options.tones.empty()) {
      ok &= written(options.tones, platform::write_bytes(options.tones, platform::tone_csv(device.tones())));
    }
    return ok;
  }
  if (streams->wav) {
    // Hands over the tones the device still holds, which must happen before finish closes the
    // output.
    streams->wav->add(device.tones());
    ok &= written(options.wav, streams->wav->finish(end));
  }
  if (streams->tones) {
    streams->tones->add(device.tones());
    ok &= written(options.tones, streams->tones->finish());
  }
  // Each animation ends at the run's last millisecond, and a failure in one does not keep the next
  // from being finished.
  for (auto& [path, animation] : streams->animations) ok &= written(path, animation->finish(virtual_ms));
  return ok;
}

// The file's events, then the command line's; false, with the fault said, when they are bad.
bool read_events(const Options& options, std::string& file_text, platform::ParsedScript& script) {
  // Stays empty without --script, so that only the command line's events count.
  platform::ScriptFileWords file;
  if (!options.script.empty()) {
    std::FILE* in = std::fopen(options.script.c_str(), "rb");
    char chunk[4096];
    std::size_t got = 0;
    while (in != nullptr && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0) file_text.append(chunk, got);
    // Saved at once, because the calls that follow may change errno before the message is made.
    const int error = errno;
    const bool failed = in == nullptr || std::ferror(in) != 0;
    if (in != nullptr) std::fclose(in);
    if (failed) {
      std::cerr << "flammikorn-replay: cannot read " << options.script << ": " << std::strerror(error) << "\n";
      return false;
    }
    // The words are views into file_text, which is why the caller owns that string and must keep
    // it.
    file = platform::script_file_words(file_text);
  }
  std::vector<std::string_view> words = file.words;
  // The file's words come first, so an error's index tells where the word came from: with 40 words
  // in the file, index 39 is the file's last and index 40 the command line's first.
  words.insert(words.end(), options.events.begin(), options.events.end());
  script = platform::parse_script(words);
  if (script.error.empty()) return true;
  // The file's words have line numbers to report; those of the command line do not and are worded
  // as a usage error.
  if (script.error_at < file.words.size()) {
    std::cerr << "flammikorn-replay: " << options.script << ":" << file.lines[script.error_at]
              << ": bad event: " << script.error << "\n";
  } else {
    usage_error(script.error);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parse_options(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  // Points into parsed, which therefore has to stay alive for the whole run.
  const Options* options = &std::get<Options>(parsed);
  std::string file_text;
  platform::ParsedScript script;
  if (!read_events(*options, file_text, script)) return kBadArguments;
  // Done before the two kinds of run part, since both write g_speech at their end.
  if (!options->speech.empty()) app::tell_game_to(&g_speech);

  if (!options->net.relay.empty()) {
    // No streams are passed, so write_outputs takes the sounds from the device itself.
    return app::replay_over_network(options->net, script.events, script.keyboard_flags, options->max_ms,
                                    [&](const platform::HeadlessDevice& device, bool ended, long long virtual_ms) {
                                      return write_outputs(*options, device, nullptr, ended, virtual_ms);
                                    });
  }
  // Only the events are moved out; the keyboard flags are still read from script below.
  platform::HeadlessDevice device(std::move(script.events), options->max_ms * console::kMillisecond);
  Streams streams;
  // The listeners are in place before the device is attached and the game starts, so that nothing
  // at the beginning is missed.
  start_streams(*options, device, streams);
  device.attach(script.keyboard_flags);
  // A picture that cannot be written is remembered here and does not stop the game; it turns the
  // exit status into 1 at the end.
  bool shots_ok = true;
  device.set_shot_handler([&](const std::string& file) {
    auto picture = std::make_unique<console::ScreenPicture>();
    console::copy_screen(*picture);
    shots_ok &= written(file, platform::write_png(file, *picture));
  });

  const char* outcome = "ended";
  int status = 0;
  try {
    game::run_game();
  } catch (const console::ProgramEnded&) {
    // Called only on this path, where the program ended by itself, not when the keys or the time
    // ran out.
    device.flush_shots();
  } catch (const platform::HeadlessDevice::ScriptDone&) {
    // The keys ran out while the game still wanted one. This is a normal way to stop, so the
    // status stays 0.
    outcome = "waiting";
  } catch (const platform::HeadlessDevice::TimeLimitReached&) {
    outcome = "timeout";
    status = kTimedOut;
  } catch (const console::ProgrammingError& error) {
    std::cerr << "flammikorn-replay: programming error: " << error.what() << "\n";
    // Returns without the outcome line and without writing the remaining outputs.
    return console::kProgrammingErrorStatus;
  }
  const long long virtual_ms = device.now() / console::kMillisecond;
  // The one line on standard output, such as "ended 41250"; messages go to standard error, so that
  // a caller can read the result alone.
  std::cout << outcome << " " << virtual_ms << "\n";
  // Tells the recorder the time of the end first, because write_outputs then finishes the
  // animations that draw on it.
  if (streams.frames != nullptr) streams.frames->finish(device.now());
  const bool written =
      write_outputs(*options, device, &streams, status == 0 && std::string_view(outcome) == "ended", virtual_ms);
  // A failed write wins over the run's own status, even over a timeout; a network run instead
  // keeps a status other than 0.
  if (!written || !shots_ok) return 1;
  return status;
}
