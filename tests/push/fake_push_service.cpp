#include "push/fake_push_service.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/base64.hpp"
#include "http/router.hpp"
#include "platform/clock.hpp"
#include "push/p256.hpp"
#include "records/json.hpp"
#include "support/temp_folder.hpp"

namespace tavro::test {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// openssl runs through the shell with its output thrown away; a nonzero exit throws, so a failed
// certificate step stops construction at once.
void run_openssl(const std::string& args) {
  std::string command = "openssl " + args + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl failed: " + args);
}

// Paths are single-quoted for the shell, so spaces in the temp folder path do not split arguments.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A CA and a server certificate for 127.0.0.1 signed by it, both P-256.
void make_certificates(const std::filesystem::path& dir) {
  // The CA is self-signed, and the server key gets a signing request that the CA signs with the
  // extension file; both certificates last two days.
  const auto ca_key = dir / "ca.key", ca = dir / "ca.pem", key = dir / "server.key",
             csr = dir / "server.csr", cert = dir / "server.pem", ext = dir / "server.ext";
  run_openssl(
      "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj '/CN=Tavro Test Push CA' -keyout " +
      quoted(ca_key) + " -out " + quoted(ca));
  run_openssl(
      "req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 "
      "-keyout " +
      quoted(key) + " -out " + quoted(csr));
  std::FILE* f = std::fopen(ext.c_str(), "w");
  std::fputs(
      "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
      "extendedKeyUsage=serverAuth\n",
      f);
  std::fclose(f);
  run_openssl("x509 -req -in " + quoted(csr) + " -CA " + quoted(ca) + " -CAkey " + quoted(ca_key) +
              " -CAcreateserial -days 2 -extfile " + quoted(ext) + " -out " + quoted(cert));
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Checks the "vapid t=..., k=..." header as RFC 8292 asks of a push service.
void check_vapid(PushDelivery& d, const std::string& origin) {
  // Each failed check sets vapid_problem and returns with vapid_valid left false; only a request
  // that passes every check gets the chosen status.
  auto header = d.request.headers.first("authorization");
  if (!header || !header->starts_with("vapid ")) {
    d.vapid_problem = "no vapid authorization";
    return;
  }
  std::string token, key;
  // The text after "vapid " is split on commas with leading spaces dropped; a later t= or k=
  // replaces an earlier one.
  std::string_view rest = header->substr(6);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.starts_with("t=")) token = std::string(part.substr(2));
    if (part.starts_with("k=")) key = std::string(part.substr(2));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  // The key is recorded even if later checks fail, so a test can see what was sent.
  d.public_key = key;
  auto first = token.find('.');
  // The token needs at least two dots; everything after the second goes to the signature.
  auto second = token.find('.', first == std::string::npos ? 0 : first + 1);
  if (token.empty() || key.empty() || first == std::string::npos || second == std::string::npos) {
    d.vapid_problem = "malformed authorization";
    return;
  }
  auto header_json = base64url_decode(std::string_view(token).substr(0, first));
  auto claims = base64url_decode(std::string_view(token).substr(first + 1, second - first - 1));
  auto signature = base64url_decode(std::string_view(token).substr(second + 1));
  auto key_bytes = base64url_decode(key);
  if (!header_json || !claims || !signature || !key_bytes) {
    d.vapid_problem = "token parts are not base64url";
    return;
  }
  auto point = p256_read_point(*key_bytes);
  // p256_read_point also accepts compressed points, so the 65-byte check is what refuses them
  // here.
  if (!point || key_bytes->size() != 65) {
    d.vapid_problem = "k is not an uncompressed P-256 point";
    return;
  }
  auto parsed_header = parse_json(text_of(*header_json));
  auto parsed_claims = parse_json(text_of(*claims));
  if (!parsed_header || !parsed_claims || !parsed_claims->is_object()) {
    d.vapid_problem = "token parts are not JSON";
    return;
  }
  // The claims are stored before the alg and signature checks, so a failing delivery still shows
  // them.
  d.claims = *parsed_claims;
  if (parsed_header->value("alg", "") != "ES256") {
    d.vapid_problem = "alg is not ES256";
    return;
  }
  PKey public_key = p256_public_key(*point);
  // The signed text is the token up to the second dot: header, dot, claims.
  if (!es256_verify(public_key.get(), std::string_view(token).substr(0, second), *signature)) {
    d.vapid_problem = "bad signature";
    return;
  }
  if (d.claims.value("aud", "") != origin) {
    d.vapid_problem = "aud is not the push service's origin";
    return;
  }
  // exp must be an integer strictly after now and at most 86400 seconds later. With now 1000, exp
  // 1000 fails, 87400 passes and 87401 fails.
  const std::int64_t now = system_now_unix();
  if (!d.claims.contains("exp") || !d.claims["exp"].is_number_integer() ||
      d.claims["exp"].get<std::int64_t>() <= now ||
      d.claims["exp"].get<std::int64_t>() > now + 86'400) {
    d.vapid_problem = "exp is not within the next 24 hours";
    return;
  }
  d.vapid_valid = true;
}

}  // namespace

// dir keeps the certificate files for the service's lifetime, and ca points into it.
struct FakePushService::Impl {
  TempFolder dir;
  asio::io_context ioc;
  ssl::context tls{ssl::context::tls_server};
  // Port 0 lets the system choose a free port, which endpoint reads back from the acceptor.
  tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread acceptor_thread;
  // mu guards delivered, connections, sockets, status and closing.
  mutable std::mutex mu;
  std::vector<PushDelivery> delivered;
  std::vector<std::thread> connections;
  std::vector<std::shared_ptr<tcp::socket>> sockets;
  std::uint16_t status = 201;
  bool closing = false;
  std::filesystem::path ca;

  // One TLS handshake, one request and one response with keep-alive off, then shutdown; a failed
  // handshake or read returns without recording anything.
  void serve(std::shared_ptr<tcp::socket> socket) {
    beast::error_code ec;
    ssl::stream<tcp::socket&> stream(*socket, tls);
    stream.handshake(ssl::stream_base::server, ec);
    if (ec) return;
    beast::flat_buffer buffer;
    bhttp::request_parser<bhttp::string_body> parser;
    // No body limit, so a payload larger than the parser's default still arrives whole.
    parser.body_limit(boost::none);
    bhttp::read(stream, buffer, parser, ec);
    if (ec) return;
    auto& msg = parser.get();
    PushDelivery d;
    d.request.method = std::string(msg.method_string());
    d.request.target = std::string(msg.target());
    // split_target fills path and query from the request target.
    split_target(d.request.target, d.request.path, d.request.query);
    for (const auto& f : msg)
      d.request.headers.add(std::string(f.name_string()), std::string(f.value()));
    d.request.body = msg.body();
    // aud must equal the origin without a port, the same string origin() returns.
    check_vapid(d, "https://127.0.0.1");
    std::uint16_t answer = 0;
    {
      std::lock_guard lock(mu);
      // The status is read under the lock that records the delivery, so answer_with affects only
      // requests recorded after it.
      answer = d.vapid_valid ? status : 403;
      delivered.push_back(std::move(d));
    }
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(answer), msg.version()};
    out.keep_alive(false);
    out.prepare_payload();
    bhttp::write(stream, out, ec);
    stream.shutdown(ec);
  }
};

// The certificates must exist before the TLS context loads them, and listen must run before the
// acceptor thread starts accepting.
FakePushService::FakePushService() : impl_(std::make_unique<Impl>()) {
  make_certificates(impl_->dir.path());
  impl_->ca = impl_->dir.path() / "ca.pem";
  impl_->tls.use_certificate_chain_file((impl_->dir.path() / "server.pem").string());
  impl_->tls.use_private_key_file((impl_->dir.path() / "server.key").string(), ssl::context::pem);
  impl_->acceptor.listen();
  // The thread keeps a raw Impl pointer, which stays valid because the destructor joins the thread
  // before impl_ is freed. The lock is taken after each accept, so a connection that arrives once
  // closing is set ends the loop without being served.
  impl_->acceptor_thread = std::thread([impl = impl_.get()] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(impl->ioc);
      beast::error_code ec;
      impl->acceptor.accept(*socket, ec);
      std::lock_guard lock(impl->mu);
      if (ec || impl->closing) return;
      impl->sockets.push_back(socket);
      impl->connections.emplace_back([impl, socket] { impl->serve(socket); });
    }
  });
}

// Setting closing and shutting down open sockets under the lock makes the connection threads'
// blocked reads fail. The poke connection then wakes the blocked accept, which sees closing and
// exits. connections stops changing only once the acceptor thread is joined, so its threads are
// joined last.
FakePushService::~FakePushService() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->closing = true;
    beast::error_code ec;
    for (auto& s : impl_->sockets) s->shutdown(tcp::socket::shutdown_both, ec);
  }
  {
    beast::error_code ec;
    tcp::socket poke(impl_->ioc);
    poke.connect(impl_->acceptor.local_endpoint(), ec);
  }
  impl_->acceptor_thread.join();
  for (auto& t : impl_->connections) t.join();
}

std::string FakePushService::origin() const { return "https://127.0.0.1"; }

// The URL is built from the bound port, which is known only after construction.
std::string FakePushService::endpoint(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) + path;
}

const std::filesystem::path& FakePushService::ca_file() const { return impl_->ca; }

// Deliveries that fail the VAPID check still get 403 whatever status is set.
void FakePushService::answer_with(std::uint16_t status) {
  std::lock_guard lock(impl_->mu);
  impl_->status = status;
}

// Returns a copy taken under the lock, so callers can read it while connections are still being
// served.
std::vector<PushDelivery> FakePushService::deliveries() const {
  std::lock_guard lock(impl_->mu);
  return impl_->delivered;
}

}  // namespace tavro::test
