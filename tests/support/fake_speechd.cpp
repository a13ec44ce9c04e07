// A stand-in for speech-dispatcher's client library, built as libspeechd.so.2
// for the end-to-end tests: it writes what it is asked to say to the file
// $FLAMMIKORN_FAKE_SPEECHD_LOG, a line each: the call, a tab, its argument.
#include <cstdio>
#include <cstdlib>

namespace {

int g_connection = 0;

void log_line(const char* call, const char* text) {
  const char* path = std::getenv("FLAMMIKORN_FAKE_SPEECHD_LOG");
  if (path == nullptr) return;
  if (std::FILE* out = std::fopen(path, "a")) {
    std::fprintf(out, "%s\t%s\n", call, text);
    std::fclose(out);
  }
}

}  // namespace

extern "C" {

void* spd_open(const char* client, const char*, const char*, int) {
  log_line("open", client);
  return &g_connection;
}

int spd_say(void*, int priority, const char* text) {
  log_line(priority == 1 ? "important" : priority == 2 ? "message" : "other", text);
  return 1;
}

int spd_set_language(void*, const char* language) {
  log_line("language", language);
  return 0;
}

void spd_close(void*) { log_line("close", ""); }

}  // extern "C"
