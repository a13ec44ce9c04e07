/*
 * Opens WebSocket connections through an implementation found at run time, either linked into the
 * program or loaded from a shared library. connect() and open() both parse the address, have
 * new_connection() make an Impl and start it; connect() blocks until the outcome is known, while
 * open() passes it to the listener. From then on send() and close() forward to the Impl, whose
 * thread close() joins.
 */
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/net/ws_connection.hpp"

namespace platform::net {

// Linked in where the connection is part of the program itself (the tests); otherwise null.
extern "C" __attribute__((weak)) WsClient::Impl* flammikorn_ws_connection(bool tls, WsClient::Listener& listener,
                                                                         char* reason, std::size_t size) noexcept;

namespace {

struct Module {
  WsConnectionMaker make = nullptr;
  std::string error;
};

// Beside the program (the build tree), else where it is installed.
Module load_module() {
  Module module;
  if (&flammikorn_ws_connection != nullptr) {
    module.make = &flammikorn_ws_connection;
    return module;
  }
  std::string places[2];
  char self[PATH_MAX];
  // readlink() writes no terminating null, so the string is built from the returned length. If it
  // fails, places[0] stays empty and the loop skips it.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    const std::string program(self, static_cast<std::size_t>(length));
    places[0] = program.substr(0, program.rfind('/') + 1) + std::string(kNetModule);
  }
  places[1] = std::string(FLAMMIKORN_NET_MODULE_DIR "/") + std::string(kNetModule);
  for (const std::string& place : places) {
    // An unreadable place passes the search on to the next, but a module that is there and fails
    // to load ends it, so the error gives the loader's own reason.
    if (place.empty() || access(place.c_str(), R_OK) != 0) continue;
    // RTLD_NOW makes a missing function fail here rather than at its first call; RTLD_LOCAL keeps
    // the module's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      module.error = dlerror();
      return module;
    }
    module.make = reinterpret_cast<WsConnectionMaker>(dlsym(handle, "flammikorn_ws_connection"));
    if (module.make == nullptr) module.error = dlerror();
    return module;  // loaded for the rest of the run
  }
  module.error = "not found beside the program nor in " FLAMMIKORN_NET_MODULE_DIR;
  return module;
}

const Module& module() {
  // Initialised once even when several threads arrive together. A failure is kept as well: later
  // connections report it without searching again.
  static const Module once = load_module();
  return once;
}

// A connection for `url`, not yet started, into `impl`; the reason when there can be none.
std::optional<std::string> new_connection(const std::string& url, const std::optional<WsUrl>& parts,
                                          WsClient::Listener& listener, std::unique_ptr<WsClient::Impl>& impl) {
  if (!parts) return "not a ws:// or wss:// address: " + url;
  if (module().make == nullptr) return "cannot load the network library " + std::string(kNetModule) + ": " + module().error;
  char reason[256] = "";
  impl.reset(module().make(parts->tls, listener, reason, sizeof reason));
  if (!impl) return "cannot open a connection: " + std::string(reason);
  return std::nullopt;
}

}  // namespace

WsClient::WsClient(Listener& listener) : listener_(listener) {}

WsClient::~WsClient() { close(); }

std::optional<std::string> WsClient::connect(const std::string& url, std::chrono::milliseconds timeout) {
  const std::optional<WsUrl> parts = parse_ws_url(url);
  if (std::optional<std::string> error = new_connection(url, parts, listener_, impl_)) return error;
  std::mutex mutex;
  std::condition_variable done;
  // The outer optional says whether the callback has run, the inner one holds the error, if any.
  std::optional<std::optional<std::string>> outcome;
  impl_->start(*parts, timeout, [&](std::optional<std::string> error) {
    std::lock_guard lock(mutex);
    outcome = std::move(error);
    // Notified under the lock, so the waiter cannot return and destroy `done` while this call
    // still uses it.
    done.notify_all();
  });
  // Locked only after start(), which may call back on this thread and would then deadlock. An
  // outcome that is already there ends the wait at once.
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return outcome.has_value(); });
  return *outcome;
}

void WsClient::open(const std::string& url, std::chrono::milliseconds timeout) {
  // The old thread must be joined before its Impl is replaced, as destroying a joinable
  // std::thread terminates the program.
  close();
  const std::optional<WsUrl> parts = parse_ws_url(url);
  if (const std::optional<std::string> error = new_connection(url, parts, listener_, impl_)) return listener_.on_lost(*error);
  impl_->start(*parts, timeout, [this](std::optional<std::string> error) {
    if (error) {
      listener_.on_lost(*error);
    } else {
      listener_.on_open();
    }
  });
}

void WsClient::send(std::string_view text) {
  if (impl_) impl_->send(text);
}

void WsClient::close() {
  // Covers a client never started and one already closed. Not to be called from the connection's
  // own thread, which cannot join itself.
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->shut();
  impl_->thread.join();
}

std::optional<WsUrl> parse_ws_url(std::string_view url) {
  WsUrl parts;
  if (url.starts_with("wss://")) {
    parts.tls = true;
    parts.port = "443";
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  // Without a slash the result is npos: substr() then takes all that is left, and the path stays
  // "/".
  const std::size_t slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  if (slash != std::string_view::npos) parts.path = std::string(url.substr(slash));
  std::string_view host = authority;
  // Brackets keep the colons of an IPv6 host apart from the port's: "[a::b]:90" gives host "a::b"
  // and port "90", while "[a::b]" keeps the default port.
  if (authority.starts_with('[')) {
    const std::size_t end = authority.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, end - 1);
    const std::string_view rest = authority.substr(end + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':') || rest.size() < 2) return std::nullopt;
      parts.port = std::string(rest.substr(1));
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    parts.port = std::string(authority.substr(colon + 1));
    if (parts.port.empty()) return std::nullopt;
  }
  if (host.empty() || parts.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  parts.host = std::string(host);
  return parts;
}

}  // namespace platform::net
