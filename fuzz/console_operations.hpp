#pragma once
// The console's public operations, one at a time, chosen and fed by a
// fuzzer's bytes, on a headless device: what the console targets play.
#include <array>
#include <cstdint>
#include <string>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/program.hpp"
#include "console/random.hpp"
#include "console/screen.hpp"
#include "console/tone.hpp"
#include "fuzz/fuzz_bytes.hpp"
#include "platform/headless/headless_device.hpp"

namespace fuzz {

inline void trap_routine() {}

// One operation, chosen and fed by the next bytes.
inline void operate(FuzzBytes& in, std::array<std::uint8_t, 4096>& block) {
  switch (in.byte() % 20) {
    case 0: console::set_screen_mode(in.whole()); break;
    case 1: console::clear_screen(); break;
    case 2: console::set_text_colour(in.number()); break;
    case 3: {
      const int row = in.whole();
      console::move_cursor(row, in.whole());
      break;
    }
    case 4: console::print_text(in.text(100)); break;
    case 5: console::new_line(); break;
    case 6: console::print_number(in.number()); break;
    case 7: {
      const std::string format = in.text(12);
      console::print_formatted(format, in.number());
      break;
    }
    case 8: {
      const float x1 = in.number(), y1 = in.number(), x2 = in.number(), y2 = in.number();
      console::fill_box(x1, y1, x2, y2, in.number());
      break;
    }
    case 9: {
      const float x = in.number(), y = in.number();
      console::plot_point(x, y, in.number());
      break;
    }
    case 10: {
      const float x1 = in.number(), y1 = in.number(), x2 = in.number(), y2 = in.number();
      console::capture_block(x1, y1, x2, y2, console::BlockBuffer(block.data(), in.byte() * 16U));
      break;
    }
    case 11: {
      const float x = in.number(), y = in.number();
      console::put_block_xor(x, y, console::BlockBuffer(block.data(), in.byte() * 16U));
      break;
    }
    case 12: {
      const float frequency = in.number();
      console::play_tone(frequency, in.number());
      break;
    }
    case 13: {
      const std::uint8_t character = in.byte(), scan = in.byte(), key = in.byte();
      console::key_pressed(console::KeyPress{character, scan, key, (in.byte() & 1) != 0});
      break;
    }
    case 14:
      if (console::key_waiting() != 0) console::read_key();
      break;
    case 15: console::write_keyboard_flags(in.whole()); break;
    case 16: console::floor_value(in.number() * console::random_unit()); break;
    case 17: console::idle_step(); break;
    case 18: {
      const int key = in.whole();
      console::set_key_trap(key, trap_routine);
      console::enable_key_trap(in.whole());
      break;
    }
    default: console::check_key_trap(); break;
  }
}

// Plays operations until the bytes are used up or an hour of virtual time has
// passed, on a fresh console after each error stop or end.
inline void play_operations(FuzzBytes& in, platform::HeadlessDevice& device) {
  std::array<std::uint8_t, 4096> block{};
  device.set_stop_when_used_up(false);
  device.attach(0);
  while (!in.empty()) {
    try {
      operate(in, block);
    } catch (const console::ProgrammingError&) {
      device.attach(0);  // the error stop; the next operation starts a fresh console
    } catch (const console::ProgramEnded&) {
      device.attach(0);
    } catch (const platform::HeadlessDevice::TimeLimitReached&) {
      return;
    }
  }
}

}  // namespace fuzz
