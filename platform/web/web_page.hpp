#pragma once
// What the page itself does for the device (web_library.js): sleeping with
// ASYNCIFY, drawing frames, playing audio and ending the game.
#include <cstdint>

extern "C" {
// Yields to the browser for `ms` milliseconds (forever when negative) or until web_wake().
void web_sleep(double ms);
void web_wake();
// Asks for a frame at the next display refresh.
void web_screen_changed();
// Plays 16-bit samples from the page's audio time of sample `first_sample` on.
void web_play(const std::int16_t* samples, int count, double first_sample);
// A sentence for screen readers, `size` bytes of UTF-8; `urgent` ones are read at once.
void web_say(const char* text, int size, int urgent);
// The game has ended with `status`; `message` is empty or the problem to show.
// The game's thread stops here for good: the page never resumes it.
void web_end(int status, const char* message);
// A programming error: the page shows `message`; the caller then stops the
// game's thread where it is (it cannot unwind from every place an error starts).
void web_failed(const char* message);
}

extern "C" {
// The network game's status, beside the picture; the page adds the links
// into room `code` that are asked for: to join it, to watch it.
void web_net_status(const char* text, int join_link, int watch_link, const char* code);
// The seat this page plays in the room (0 watching), once the relay gave it:
// the on-screen keys light only at that seat's prompts.
void web_net_seat(int seat);
}
