#include "platform/net/relay_server.hpp"

#include <algorithm>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <chrono>
#include <csignal>
#include <iostream>
#include <random>
#include <stdexcept>
#include <unordered_map>

#include "platform/net/buffer_parts.hpp"
#include "platform/net/relay_address.hpp"
#include "platform/net/relay_core.hpp"
#include "platform/net/relay_frame_check.hpp"
#include "platform/net/relay_refusal_log.hpp"

namespace platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A connection that has gone quiet this long is asked with a ping whether it
// is still there; rarely, so that a thousand waiting rooms cost next to nothing.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr std::uint32_t kRequestHeaderLimit = 4096;
// Out of descriptors, the relay waits this long before it accepts again.
constexpr auto kAcceptRetry = std::chrono::milliseconds(250);
// How long stopping waits for the clients to answer their close frames.
constexpr auto kStopGrace = std::chrono::seconds(2);
// A queued message's memory beside its text: the string and its allocation.
constexpr std::size_t kQueuedMessageCost = 64;

bool origin_allowed(const RelayServerOptions& options, std::string_view origin, std::string_view host) {
  // Native clients send no Origin. "null" (a sandboxed frame of any site, a
  // file) is let in only when named.
  if (origin.empty()) return true;
  for (const std::string& allowed : options.allowed_origins) {
    if ((allowed == "*" && origin != "null") || allowed == origin) return true;
  }
  // A page served by the host the relay is reached by.
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (origin.starts_with(scheme) && origin.substr(scheme.size()) == host) return true;
  }
  return false;
}

// The client's bytes pass a FrameCheck on their way to Beast.
class CheckedStream : public ErasedOperations<CheckedStream> {
 public:
  using next_layer_type = beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  // Told of what each read brought.
  using Listener = std::function<bool(const FrameCheck::Result&)>;

  explicit CheckedStream(tcp::socket socket) : next_(std::move(socket)) {}
  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }
  // False from the listener fails the read.
  void listen(Listener listener) { listener_ = std::move(listener); }


  void read_some(const BufferParts<asio::mutable_buffer>& parts, Transferred done) {
    next_.async_read_some(parts, asio::bind_executor(get_executor(), [this, parts, done = std::move(done)](
                                                                         beast::error_code ec, std::size_t size) mutable {
                            if (!ec && listener_ && !listener_(inspect(parts, size))) ec = asio::error::connection_aborted;
                            std::move(done)(ec, size);
                          }));
  }
  void write_some(const BufferParts<asio::const_buffer>& parts, Transferred done) {
    if (!capturing_) return next_.async_write_some(parts, std::move(done));
    const std::size_t size = beast::buffer_bytes(parts);
    captured_ += beast::buffers_to_string(parts);
    asio::post(get_executor(), [size, done = std::move(done)]() mutable { std::move(done)(beast::error_code{}, size); });
  }

  // While capturing, what Beast writes is kept instead of sent: the handshake's
  // answer, which Beast insists on giving a Server field.
  void capture() { capturing_ = true; }
  std::string captured() {
    capturing_ = false;
    return std::exchange(captured_, {});
  }

 private:
  FrameCheck::Result inspect(const BufferParts<asio::mutable_buffer>& buffers, std::size_t size) {
    FrameCheck::Result total;
    for (const asio::const_buffer part : beast::buffers_range(beast::buffers_prefix(size, buffers))) {
      const auto result = check_.feed({static_cast<const std::uint8_t*>(part.data()), part.size()});
      total.empty_frames += result.empty_frames;
      total.protocol_error = result.protocol_error;
    }
    return total;
  }

  next_layer_type next_;
  FrameCheck check_;
  Listener listener_;
  bool capturing_ = false;
  std::string captured_;
};

// The handshake's answer without its Server field: nothing to learn about what answers.
std::string without_server_field(std::string response) {
  for (std::size_t line = response.find("\r\n"); line != std::string::npos; line = response.find("\r\n", line + 2)) {
    const std::size_t start = line + 2;
    const std::size_t end = response.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    std::string name = response.substr(start, std::min<std::size_t>(7, end - start));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "server:") {
      response.erase(start, end + 2 - start);
      break;
    }
  }
  return response;
}

template <class Handler>
void async_teardown(beast::role_type role, CheckedStream& stream, Handler&& handler) {
  beast::async_teardown(role, stream.next_layer(),
                        erased<void(beast::error_code)>(stream.get_executor(), std::forward<Handler>(handler)));
}

}  // namespace

struct RelayServer::Impl : RelayOutput {
  class Session;

  explicit Impl(const RelayServerOptions& options)
      : options(options),
        acceptor(io),
        timer(io),
        accept_timer(io),
        log_timer(io),
        signals(io),
        started(std::chrono::steady_clock::now()),
        core(options.limits, *this, [this] { return std::uint64_t{random()} << 32 | random(); }),
        refusals([this](const std::string& line) { log(line); }) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(options.address, ec);
    if (ec) throw std::runtime_error("bad address " + options.address);
    const tcp::endpoint endpoint(address, options.port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
      throw std::runtime_error("cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " +
                               ec.message());
    if (options.stop_on_signals) {
      signals.add(SIGTERM);
      signals.add(SIGINT);
      signals.add(SIGHUP);
      signals.async_wait([this](const beast::error_code& error, int) {
        if (!error) shut_down();
      });
    }
    accept();
  }

  Millis now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  }

  void log(const std::string& line) const {
    if (options.log) return options.log(line);
    std::cerr << "flammikorn-relay: " << line << "\n";
  }

  bool trusted(std::string_view peer) const {
    return std::any_of(options.trusted_proxies.begin(), options.trusted_proxies.end(),
                       [&](const std::string& proxy) { return same_address(proxy, peer); });
  }

  void accept();
  void send(ConnectionId id, std::string_view text) override;
  void close(ConnectionId id, CloseCode code) override;
  std::size_t backlog(ConnectionId id) const override;
  void refused(ConnectionId id, std::string_view what) override;
  void count_refusal(std::string_view what, std::string_view prefix);
  // The refusal log's timer runs only while it has counts to write or forget.
  void arm_refusal_log();
  // Sets the timer for the core's next deadline when that is sooner than the one set.
  void rearm();
  void shut_down();

  RelayServerOptions options;
  asio::io_context io{1};
  tcp::acceptor acceptor;
  asio::steady_timer timer;
  asio::steady_timer accept_timer;
  asio::steady_timer log_timer;
  asio::signal_set signals;
  std::optional<Millis> armed;
  bool log_armed = false;
  std::chrono::steady_clock::time_point started;
  std::random_device random;
  RelayCore core;
  RefusalLog refusals;
  std::unordered_map<ConnectionId, std::shared_ptr<Session>> sessions;
  // Open TCP connections by their peer's limit key, counted before any request is read.
  std::unordered_map<std::string, std::size_t> open_by_peer;
  ConnectionId next_id = 1;
  bool stopping = false;
};

class RelayServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, ConnectionId id, tcp::socket socket, std::string peer, std::string peer_key)
      : server_(server),
        id_(id),
        ws_(std::move(socket)),
        peer_(std::move(peer)),
        peer_key_(std::move(peer_key)),
        prefix_(log_prefix(peer_)) {
    if (!peer_key_.empty()) ++server_.open_by_peer[peer_key_];
  }
  ~Session() {
    if (peer_key_.empty()) return;
    const auto found = server_.open_by_peer.find(peer_key_);
    if (found != server_.open_by_peer.end() && --found->second == 0) server_.open_by_peer.erase(found);
  }

  void start() {
    parser_.emplace();
    parser_->header_limit(kRequestHeaderLimit);
    parser_->body_limit(0);
    beast::get_lowest_layer(ws_).expires_after(std::chrono::milliseconds(server_.options.limits.first_message_ms));
    http::async_read(beast::get_lowest_layer(ws_), buffer_, *parser_,
                     [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->on_request(ec); });
  }

  const std::string& prefix() const { return prefix_; }
  // What the queue holds in memory, each message's own string counted, so that a catch-up stops at its share.
  std::size_t backlog() const { return queued_bytes_ + (queue_.size() - head_) * kQueuedMessageCost; }

  void send(std::string_view text) {
    if (closing_ || dead_) return;
    if (queued_bytes_ + text.size() > server_.options.limits.send_queue_bytes) {
      // A reader this slow holds memory for nothing: it is cut, and may resume. The
      // core hears of it after the call it is in.
      server_.count_refusal("slow-reader", prefix_);
      close(CloseCode::policy);
      asio::post(server_.io, [self = shared_from_this()] {
        self->server_.core.lost(self->id_, self->server_.now());
        self->server_.rearm();
      });
      return;
    }
    queue_.emplace_back(text);
    queued_bytes_ += text.size();
    if (!writing_) write_next();
  }

  void close(CloseCode code) {
    if (closing_ || dead_) return;
    if (!open_) return drop();
    closing_ = code;
    if (!writing_) write_next();
  }

  void drop() {
    if (dead_) return;
    dead_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void on_request(const beast::error_code& ec) {
    if (ec) return lost();
    const auto& request = parser_->get();
    if (!websocket::is_upgrade(request)) return respond(http::status::upgrade_required, "not-websocket");
    if (!origin_allowed(server_.options, request[http::field::origin], request[http::field::host])) {
      return respond(http::status::forbidden, "origin");
    }
    if (!valid_websocket_key(request[http::field::sec_websocket_key])) {
      return respond(http::status::bad_request, "websocket-key");
    }
    std::vector<std::string_view> forwarded;
    if (server_.trusted(peer_)) {
      for (auto [field, end] = request.equal_range("X-Forwarded-For"); field != end; ++field) {
        forwarded.push_back(field->value());
      }
    }
    const std::optional<std::string> client = client_address(peer_, forwarded, server_.options.trusted_proxies);
    if (!client) return respond(http::status::bad_request, "forwarded-for");
    prefix_ = log_prefix(*client);
    if (!server_.core.open(id_, *limit_key(*client), server_.now())) {
      return respond(http::status::too_many_requests, "address-limit");
    }
    server_.rearm();
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::milliseconds(server_.options.limits.first_message_ms);
    timeouts.idle_timeout = kIdleTimeout;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    // The cap is on the connection, so that a frame announcing more is closed before it is read.
    ws_.read_message_max(server_.options.limits.max_message_bytes);
    ws_.next_layer().listen([this](const FrameCheck::Result& result) { return on_frames(result); });
    ws_.next_layer().capture();
    ws_.async_accept(request, [self = shared_from_this()](const beast::error_code& e) {
      if (e) return self->lost();
      self->answer_ = without_server_field(self->ws_.next_layer().captured());
      self->writing_ = true;
      asio::async_write(beast::get_lowest_layer(self->ws_).socket(), asio::buffer(self->answer_),
                        [self](const beast::error_code& error, std::size_t) {
                          self->writing_ = false;
                          self->answer_ = {};
                          if (error) return self->lost();
                          self->open_ = true;
                          // The request and its buffer are not needed any more: a room's memory is mostly its
                          // connections'.
                          self->parser_.reset();
                          // No bigger than a message may be, so that an idle connection holds little.
                          self->buffer_ = beast::flat_buffer(self->server_.options.limits.max_message_bytes);
                          self->read();
                          self->write_next();
                        });
    });
  }

  // What the frame check saw of the bytes just read; false ends the connection.
  bool on_frames(const FrameCheck::Result& result) {
    if (result.protocol_error) {
      protocol_error_ = true;
      server_.count_refusal("protocol", prefix_);
      return false;
    }
    for (std::size_t i = 0; i < result.empty_frames && !closing_ && !dead_; ++i) {
      server_.core.control_frame(id_, server_.now());
    }
    return true;
  }

  // Answers a request that is not let in, and ends the connection.
  void respond(http::status status, std::string_view why) {
    server_.count_refusal(why, prefix_);
    auto response = std::make_shared<http::response<http::empty_body>>(status, 11);
    response->set(http::field::connection, "close");
    response->prepare_payload();
    http::async_write(beast::get_lowest_layer(ws_), *response,
                      [self = shared_from_this(), response](const beast::error_code&, std::size_t) { self->lost(); });
  }

  void read() {
    ws_.async_read(buffer_,
                   [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(const beast::error_code& ec) {
    if (ec && protocol_error_) return close_broken_stream(CloseCode::protocol);
    if (ec) return lost();
    if (!ws_.got_text()) {
      server_.core.lost(id_, server_.now());
      close(CloseCode::policy);
    } else {
      const std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      server_.core.receive(id_, text, server_.now());
      server_.rearm();
    }
    if (!closing_ && !dead_) read();
  }

  // Beast's stream is failed after the frame check stopped it; its close frame goes out as plain bytes.
  void close_broken_stream(CloseCode code) {
    server_.core.lost(id_, server_.now());
    server_.rearm();
    if (writing_ || dead_) return lost();
    static constexpr std::uint8_t kFrame[2] = {0x88, 0x02};
    raw_close_ = {kFrame[0], kFrame[1], static_cast<std::uint8_t>(static_cast<unsigned>(code) >> 8),
                  static_cast<std::uint8_t>(static_cast<unsigned>(code) & 0xff)};
    writing_ = true;
    asio::async_write(beast::get_lowest_layer(ws_).socket(), asio::buffer(raw_close_),
                      [self = shared_from_this()](const beast::error_code&, std::size_t) { self->lost(); });
  }

  void write_next() {
    if (dead_) return;
    if (head_ == queue_.size()) {
      // A caught-up connection does not keep the room its catch-up took.
      if (queue_.capacity() > 16) queue_ = {};
      queue_.clear();
      head_ = 0;
      if (!closing_) return server_.core.drained(id_, server_.now());
      writing_ = true;
      return ws_.async_close(static_cast<websocket::close_code>(*closing_),
                             [self = shared_from_this()](const beast::error_code&) { self->lost(); });
    }
    writing_ = true;
    ws_.text(true);
    // Out of the queue while written, since the queue may grow and move its strings meanwhile.
    current_ = std::move(queue_[head_++]);
    ws_.async_write(asio::buffer(current_), [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->lost();
      self->queued_bytes_ -= self->current_.size();
      self->current_ = {};
      self->write_next();
    });
  }

  // The connection is over, whoever ended it.
  void lost() {
    if (dead_) return;
    server_.core.lost(id_, server_.now());
    server_.rearm();
    drop();
    server_.sessions.erase(id_);
    if (server_.stopping && server_.sessions.empty()) server_.timer.cancel();
  }

  Impl& server_;
  ConnectionId id_;
  // Without permessage-deflate, which neither end offers: its code is not compiled.
  websocket::stream<CheckedStream, false> ws_;
  std::string peer_;
  std::string peer_key_;  // empty for a trusted proxy, whose connections are not counted by peer
  std::string prefix_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  // A vector rather than a deque: an empty deque holds half a kilobyte, and most queues are empty.
  std::vector<std::string> queue_;
  std::size_t head_ = 0;  // the next to write
  std::string current_;   // being written
  std::size_t queued_bytes_ = 0;
  std::array<std::uint8_t, 4> raw_close_{};
  std::string answer_;  // the handshake's answer while it is written
  bool open_ = false;   // the WebSocket handshake is done
  bool writing_ = false;
  bool dead_ = false;
  bool protocol_error_ = false;
  std::optional<CloseCode> closing_;
};

void RelayServer::Impl::accept() {
  acceptor.async_accept([this](const beast::error_code& ec, tcp::socket socket) {
    if (stopping) return;
    if (ec) {
      // Out of descriptors (or memory, or anything else passing): the relay waits and accepts again, for ever.
      count_refusal("accept: " + ec.message(), "-");
      accept_timer.expires_after(kAcceptRetry);
      accept_timer.async_wait([this](const beast::error_code& error) {
        if (!error && !stopping) accept();
      });
      return;
    }
    beast::error_code error;
    socket.set_option(tcp::no_delay(true), error);  // a key is one small message: it goes at once
    // The kernel's share of a slow reader's backlog is bounded like the relay's own, instead of growing to
    // megabytes for each connection.
    socket.set_option(asio::socket_base::send_buffer_size(static_cast<int>(options.limits.send_queue_bytes)), error);
    const tcp::endpoint peer = socket.remote_endpoint(error);
    const std::string address = peer.address().to_string();
    const std::string key = trusted(address) ? std::string() : limit_key(address).value_or(address);
    // Connections still before their request count too, so that a flood of them is bounded.
    if (error || sessions.size() >= options.limits.connections) {
      count_refusal("connections", log_prefix(address));
    } else if (!key.empty() && open_by_peer[key] >= options.limits.connections_per_address) {
      count_refusal("address-connections", log_prefix(address));
    } else {
      const ConnectionId id = next_id++;
      auto session = std::make_shared<Session>(*this, id, std::move(socket), address, key);
      sessions.emplace(id, session);
      session->start();
    }
    if (const auto unused = open_by_peer.find(key); unused != open_by_peer.end() && unused->second == 0) {
      open_by_peer.erase(unused);
    }
    accept();
  });
}

void RelayServer::Impl::send(ConnectionId id, std::string_view text) {
  if (const auto found = sessions.find(id); found != sessions.end()) found->second->send(text);
}

void RelayServer::Impl::close(ConnectionId id, CloseCode code) {
  if (const auto found = sessions.find(id); found != sessions.end()) found->second->close(code);
}

std::size_t RelayServer::Impl::backlog(ConnectionId id) const {
  const auto found = sessions.find(id);
  return found == sessions.end() ? 0 : found->second->backlog();
}

void RelayServer::Impl::refused(ConnectionId id, std::string_view what) {
  const auto found = sessions.find(id);
  count_refusal(what, found == sessions.end() ? "?" : found->second->prefix());
}

void RelayServer::Impl::count_refusal(std::string_view what, std::string_view prefix) {
  refusals.count(what, prefix, now());
  arm_refusal_log();
}

void RelayServer::Impl::arm_refusal_log() {
  const std::optional<Millis> next = refusals.next_flush();
  if (!next || log_armed || stopping) return;
  log_armed = true;
  log_timer.expires_at(started + std::chrono::milliseconds(*next));
  log_timer.async_wait([this](const beast::error_code& ec) {
    log_armed = false;
    if (ec || stopping) return;
    refusals.flush(now());
    arm_refusal_log();
  });
}

void RelayServer::Impl::rearm() {
  const std::optional<Millis> deadline = core.next_deadline();
  if (!deadline || stopping || (armed && *armed <= *deadline)) return;
  armed = deadline;
  timer.expires_at(started + std::chrono::milliseconds(*deadline));
  timer.async_wait([this](const beast::error_code& ec) {
    if (ec) return;
    armed.reset();
    core.advance(now());
    rearm();
  });
}

void RelayServer::Impl::shut_down() {
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  timer.cancel();
  accept_timer.cancel();
  log_timer.cancel();
  signals.cancel();
  std::vector<std::shared_ptr<Session>> open;
  for (const auto& [id, session] : sessions) open.push_back(session);
  for (const auto& session : open) session->close(CloseCode::going_away);
  if (sessions.empty()) return;
  // A client that does not answer its close frame is not waited for long.
  timer.expires_after(kStopGrace);
  timer.async_wait([this](const beast::error_code&) {
    for (const auto& [id, session] : sessions) session->drop();
    sessions.clear();
  });
}

RelayServer::RelayServer(const RelayServerOptions& options) : impl_(std::make_unique<Impl>(options)) {}
RelayServer::~RelayServer() = default;

std::uint16_t RelayServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

void RelayServer::run() {
  impl_->io.run();
}

void RelayServer::stop() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->shut_down(); });
}

bool parse_listen_address(const std::string& text, std::string& address, std::uint16_t& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  const std::string_view digits = std::string_view(text).substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value > 65535) return false;
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  if (ec) return false;
  address = host;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace platform::net
