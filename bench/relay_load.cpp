// A load generator for flammikorn-relay that speaks the game's own protocol:
// ROOMS rooms of two, each host typing a key every PACING ms, both members
// answering every seq with its hash, as the game's clients do. Prints the
// set-up time and the key-to-echo latencies as one line of key=value figures;
// then, once told, the join latencies (of the rooms set up, or of JOINS more
// joins made one at a time beside them, the rooms idle) as another, and each
// join's on a third.
//
//   relay_load PORT ROOMS PACING_MS SAMPLES [JOINS]
//
// Plain sockets and epoll, one thread, so that the generator is much cheaper
// than what it measures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Room;

struct Member {
  int fd = -1;
  Room* room = nullptr;    // set for the host, whose echoes are timed
  std::string in;          // bytes read, not yet a whole frame
  std::uint64_t seen = 0;  // the last seq it got
};

struct Room {
  Member host, guest;
  std::uint64_t sent = 0;  // keys the host typed
  Clock::time_point typed;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "relay_load: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// A client frame: masked with a zero key, which leaves the payload as it is.
void send_frame(int fd, std::uint8_t opcode, std::string_view text) {
  std::string frame;
  frame.push_back(static_cast<char>(0x80 | opcode));
  frame.push_back(static_cast<char>(0x80 | text.size()));
  frame.append(4, '\0');
  frame.append(text);
  for (std::size_t sent = 0; sent < frame.size();) {
    const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) fail("send");
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
}

void send_text(int fd, std::string_view text) {
  send_frame(fd, 0x1, text);
}

// The next whole frame's payload in `member.in`, taken from it, and its
// opcode; false if none is whole yet. The relay's pings are answered on the way.
bool next_frame(Member& member, std::string& text, std::uint8_t& opcode) {
  const std::string& in = member.in;
  if (in.size() < 2) return false;
  opcode = static_cast<unsigned char>(in[0]) & 0x0f;
  std::size_t size = static_cast<unsigned char>(in[1]) & 0x7f;
  std::size_t at = 2;
  if (size == 126) {
    if (in.size() < 4) return false;
    size = static_cast<std::size_t>(static_cast<unsigned char>(in[2]) << 8 | static_cast<unsigned char>(in[3]));
    at = 4;
  }
  if (in.size() < at + size) return false;
  text.assign(in, at, size);
  member.in.erase(0, at + size);
  if (opcode == 0x9) {
    send_frame(member.fd, 0xA, text);
    return next_frame(member, text, opcode);
  }
  return true;
}

bool next_frame(Member& member, std::string& text) {
  std::uint8_t opcode = 0;
  return next_frame(member, text, opcode);
}

std::string read_frame_blocking(Member& member) {
  std::string text;
  char buffer[4096];
  while (!next_frame(member, text)) {
    const ssize_t n = ::recv(member.fd, buffer, sizeof buffer, 0);
    if (n <= 0) fail("the relay closed a connection during set-up");
    member.in.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A connection with its upgrade request sent, not yet answered.
Member connect_member(std::uint16_t port) {
  Member member;
  member.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (member.fd < 0) fail("socket");
  const int one = 1;
  ::setsockopt(member.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(member.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
  const std::string request =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (::send(member.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    fail("send");
  }
  return member;
}

void await_upgrade(Member& member) {
  char buffer[4096];
  while (member.in.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(member.fd, buffer, sizeof buffer, 0);
    if (n <= 0) fail("handshake");
    member.in.append(buffer, static_cast<std::size_t>(n));
  }
  member.in.erase(0, member.in.find("\r\n\r\n") + 4);
}

Member open_member(std::uint16_t port) {
  Member member = connect_member(port);
  await_upgrade(member);
  return member;
}

// The room's code, from the relay's answer to its host.
std::string hosted(Member& host) {
  const std::string answer = read_frame_blocking(host);
  if (!answer.starts_with("room ")) fail("host answered " + answer);
  return answer.substr(5, 6);
}

// From the guest's join to the guest knowing its room and the host, and the
// host knowing the guest, ms.
double timed_join(Room& room, const std::string& code) {
  const Clock::time_point join = Clock::now();
  send_text(room.guest.fd, "join " + code + " benchid");
  if (!read_frame_blocking(room.guest).starts_with("room ")) fail("join refused");
  read_frame_blocking(room.guest);  // the host's presence
  read_frame_blocking(room.host);   // the guest's
  return std::chrono::duration<double, std::milli>(Clock::now() - join).count();
}

// Waits until the relay has closed the connection after its goodbye, which
// leaves the TIME_WAIT with the relay, and the room ended once both have gone.
void await_close(Member& member) {
  std::string text;
  std::uint8_t opcode = 0;
  char buffer[4096];
  for (;;) {
    while (next_frame(member, text, opcode)) {
      if (opcode == 0x8) send_frame(member.fd, 0x8, "");
    }
    const ssize_t n = ::recv(member.fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    member.in.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(member.fd);
}

// Joins timed one after the other beside the rooms, each into a room
// of its own that ends after it, so that the relay holds as many rooms
// throughout. What is not timed (connecting, hosting, leaving) is done for a
// few probes at once.
std::vector<double> probe_joins(std::uint16_t port, std::size_t count) {
  constexpr std::size_t kAtOnce = 32;
  std::vector<double> joins;
  joins.reserve(count);
  std::vector<Room> probes(kAtOnce);
  std::vector<std::string> codes(kAtOnce);
  while (joins.size() < count) {
    const std::size_t n = std::min(kAtOnce, count - joins.size());
    for (std::size_t i = 0; i < n; ++i) {
      probes[i] = Room{};
      probes[i].host = connect_member(port);
      probes[i].guest = connect_member(port);
    }
    for (std::size_t i = 0; i < n; ++i) {
      await_upgrade(probes[i].host);
      await_upgrade(probes[i].guest);
      send_text(probes[i].host.fd, "host benchid 0");
    }
    for (std::size_t i = 0; i < n; ++i) codes[i] = hosted(probes[i].host);
    for (std::size_t i = 0; i < n; ++i) joins.push_back(timed_join(probes[i], codes[i]));
    for (std::size_t i = 0; i < n; ++i) {
      send_text(probes[i].guest.fd, "bye");
      send_text(probes[i].host.fd, "bye");
    }
    for (std::size_t i = 0; i < n; ++i) {
      await_close(probes[i].guest);
      await_close(probes[i].host);
    }
  }
  return joins;
}

std::uint64_t seq_of(std::string_view text) {
  text.remove_prefix(4);
  std::uint64_t seq = 0;
  std::from_chars(text.data(), text.data() + text.size(), seq);
  return seq;
}

double percentile(std::vector<double>& values, double p) {
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: relay_load PORT ROOMS PACING_MS SAMPLES [JOINS]\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const auto room_count = static_cast<std::size_t>(std::atol(argv[2]));
  const auto pacing = std::chrono::microseconds(std::atol(argv[3]) * 1000);
  const auto samples_wanted = static_cast<std::size_t>(std::atol(argv[4]));
  const auto joins_wanted = argc == 6 ? static_cast<std::size_t>(std::atol(argv[5])) : 0;

  std::vector<Room> rooms(room_count);
  std::vector<double> joins;  // ms, of the rooms set up, or of the probes if there are any
  const Clock::time_point setup = Clock::now();
  for (Room& room : rooms) {
    room.host = open_member(port);
    room.host.room = &room;
    send_text(room.host.fd, "host benchid 0");
    const std::string code = hosted(room.host);
    room.guest = open_member(port);
    joins.push_back(timed_join(room, code));
  }
  const double setup_s = std::chrono::duration<double>(Clock::now() - setup).count();
  std::printf("playing\n");  // for the reader of the relay's CPU time
  std::fflush(stdout);

  const int poll = ::epoll_create1(0);
  std::vector<Member*> by_fd;
  for (Room& room : rooms) {
    for (Member* member : {&room.host, &room.guest}) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.ptr = member;
      if (::epoll_ctl(poll, EPOLL_CTL_ADD, member->fd, &event) != 0) fail("epoll_ctl");
    }
  }

  // Room i types at start + i * pacing / rooms, then every pacing.
  std::vector<double> latencies;
  latencies.reserve(samples_wanted);
  const Clock::time_point start = Clock::now();
  const auto step = pacing / static_cast<long>(room_count);
  std::uint64_t typed = 0;
  std::string text;
  std::vector<epoll_event> events(1024);
  char buffer[65536];
  while (latencies.size() < samples_wanted) {
    const Clock::time_point now = Clock::now();
    while (start + step * static_cast<long>(typed) <= now) {
      Room& room = rooms[typed % room_count];
      ++typed;
      if (room.host.seen < room.sent) continue;  // its last key is still on its way
      room.typed = Clock::now();
      send_text(room.host.fd, "key " + std::to_string(++room.sent) + " 0 3223886");
    }
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(start + step * static_cast<long>(typed) - Clock::now());
    const int ready = ::epoll_wait(poll, events.data(), static_cast<int>(events.size()),
                                   static_cast<int>(std::max<long>(0, wait.count())));
    for (int i = 0; i < ready; ++i) {
      Member& member = *static_cast<Member*>(events[static_cast<std::size_t>(i)].data.ptr);
      const ssize_t n = ::recv(member.fd, buffer, sizeof buffer, 0);
      if (n <= 0) fail("the relay closed a connection");
      member.in.append(buffer, static_cast<std::size_t>(n));
      while (next_frame(member, text)) {
        if (!text.starts_with("seq ")) continue;
        member.seen = seq_of(text);
        if (member.room != nullptr) {
          latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - member.room->typed).count());
        }
        send_text(member.fd, "hash " + std::to_string(member.seen) + " 3f2a9c1d");
      }
    }
  }
  const double played_s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "rooms=%zu pacing_ms=%ld samples=%zu setup_s=%.2f echo_p50_ms=%.3f echo_p99_ms=%.3f keys_per_s=%.0f\n",
      room_count, static_cast<long>(pacing.count() / 1000), latencies.size(), setup_s, percentile(latencies, 0.5),
      percentile(latencies, 0.99), static_cast<double>(latencies.size()) / played_s);
  std::fflush(stdout);
  // Held until told, so that the relay's memory and idle CPU can be read with every room there.
  std::getchar();
  const Clock::time_point probing = Clock::now();
  if (joins_wanted > 0) joins = probe_joins(port, joins_wanted);
  std::printf("joins=%zu join_s=%.2f join_p50_ms=%.3f join_p99_ms=%.3f\n", joins.size(),
              std::chrono::duration<double>(Clock::now() - probing).count(), percentile(joins, 0.5),
              percentile(joins, 0.99));
  // Every join, for a percentile over several runs.
  std::printf("join_ms");
  for (const double ms : joins) std::printf(" %.3f", ms);
  std::printf("\n");
  return 0;
}
