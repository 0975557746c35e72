// The real program serving: greeting, headers over the wire, start-up refusals, HTTPS and the
// graceful stop on SIGINT and SIGTERM.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

using test::ProgramOptions;
using test::ProgramUnderTest;

// The text the program prints last on standard output after a graceful stop. The tests check that
// the output ends with it.
constexpr std::string_view kStopText =
    "\n   Tavro Meeting dihentikan. Jendela ini boleh ditutup.\n\n";

TEST(ProgramServe, AnswersHealthAndStopsOnSignals) {
  // A fresh program for each graceful stop signal, so every signal is tried against a running
  // server.
  for (int sig : test::graceful_stop_signals()) {
    ProgramUnderTest program;
    ASSERT_TRUE(program.wait_until_serving()) << program.err();
    auto health = test::http_request(program.port(), "GET", "/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, R"({"status":"ok"})");
    EXPECT_EQ(health.header("cache-control"), "no-store");
    EXPECT_EQ(health.header("x-content-type-options"), "nosniff");
    // HEAD on the same path returns an empty body.
    EXPECT_EQ(test::http_request(program.port(), "HEAD", "/api/health").body, "");
    auto wrong = test::http_request(program.port(), "DELETE", "/api/health");
    EXPECT_EQ(wrong.status, 405);
    // An unrouted method on a known path gives 405 and lists the allowed methods.
    EXPECT_EQ(wrong.header("allow"), "GET,HEAD");

    // The program must exit with 0 after the signal.
    EXPECT_EQ(program.stop(sig), 0);
    std::string out = program.out();
    // The startup output carries the local URL with the port actually bound.
    EXPECT_NE(out.find("http://localhost:" + std::to_string(program.port())), std::string::npos)
        << out;
    EXPECT_TRUE(out.ends_with(kStopText)) << out;
  }
}

// The whole head of an answer on the wire, every header in its order: the health check and an
// API answer, the page shell and a hashed asset, a request from the allowed origin and its
// preflight. A change to the serving loop must send exactly these.
TEST(ProgramServe, AnswersCarryTheirWholeHead) {
  ProgramUnderTest program;
  ASSERT_TRUE(program.wait_until_serving()) << program.err();
  auto head_of = [&](const std::string& method, const std::string& target,
                     const std::string& extra = "") {
    // Sends one raw request with Connection: close and keeps everything up to and including the
    // blank line that ends the head.
    std::string wire =
        test::raw_exchange(program.port(), method + " " + target + " HTTP/1.1\r\nHost: x\r\n" +
                                               extra + "Connection: close\r\n\r\n");
    return wire.substr(0, wire.find("\r\n\r\n") + 4);
  };
  auto shell = test::http_request(program.port(), "GET", "/");
  ASSERT_EQ(shell.status, 200);
  // The asset path comes from the first src attribute under /assets/ in the shell. at + 5 skips
  // `src="`, and the path ends at the next quote.
  auto at = shell.body.find("src=\"/assets/");
  ASSERT_NE(at, std::string::npos) << shell.body;
  std::string asset = shell.body.substr(at + 5, shell.body.find('"', at + 5) - at - 5);
  auto asset_body = test::http_request(program.port(), "GET", asset).body;

  // The nosniff, credentials and vary headers appear on every answer here, whether or not an
  // Origin was sent.
  const std::string vary =
      "vary: origin, access-control-request-method, access-control-request-headers\r\n";
  const std::string common =
      "x-content-type-options: nosniff\r\n"
      "access-control-allow-credentials: true\r\n" +
      vary;
  const std::string origin = "http://127.0.0.1:5173";
  struct Case {
    std::string method;
    std::string target;
    std::string extra;
    std::string head;
  };
  // Content-Length 15 is the byte length of {"status":"ok"}, and HEAD reports the same length as
  // GET. With the allowed Origin, allow-origin echoes it back. The preflight gets the method and
  // header lists and no content type. /api/meetings without a session gets 401 with a 70-byte JSON
  // body. The shell and asset lengths come from the bodies fetched above.
  const std::vector<Case> cases = {
      {"GET", "/api/health", "",
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncache-control: no-store\r\n" + common +
           "Content-Length: 15\r\nConnection: close\r\n\r\n"},
      {"HEAD", "/api/health", "",
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncache-control: no-store\r\n" + common +
           "Content-Length: 15\r\nConnection: close\r\n\r\n"},
      {"GET", "/api/health", "Origin: " + origin + "\r\n",
       "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncache-control: no-store\r\n"
       "x-content-type-options: nosniff\r\naccess-control-allow-origin: " +
           origin + "\r\naccess-control-allow-credentials: true\r\n" + vary +
           "Content-Length: 15\r\nConnection: close\r\n\r\n"},
      {"OPTIONS", "/api/health",
       "Origin: " + origin + "\r\nAccess-Control-Request-Method: POST\r\n",
       "HTTP/1.1 200 OK\r\naccess-control-allow-origin: " + origin +
           "\r\naccess-control-allow-credentials: true\r\n"
           "access-control-allow-methods: GET,POST,PATCH,DELETE\r\n"
           "access-control-allow-headers: content-type\r\n" +
           vary + "Content-Length: 0\r\nConnection: close\r\n\r\n"},
      {"GET", "/api/meetings", "",
       "HTTP/1.1 401 Unauthorized\r\ncontent-type: application/json\r\n"
       "cache-control: no-store\r\n" +
           common + "Content-Length: 70\r\nConnection: close\r\n\r\n"},
      {"GET", "/", "",
       "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncache-control: no-cache\r\n"
       "content-security-policy: default-src 'self'; script-src 'self'; style-src 'self' "
       "'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
       "worker-src 'self'; manifest-src 'self'; frame-ancestors 'none'; base-uri 'self'; "
       "form-action 'self'\r\nx-frame-options: DENY\r\nreferrer-policy: no-referrer\r\n" +
           common + "Content-Length: " + std::to_string(shell.body.size()) +
           "\r\nConnection: close\r\n\r\n"},
      {"GET", asset, "",
       "HTTP/1.1 200 OK\r\ncontent-type: text/javascript\r\n"
       "cache-control: public, max-age=31536000, immutable\r\n" +
           common + "Content-Length: " + std::to_string(asset_body.size()) +
           "\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(head_of(c.method, c.target, c.extra), c.head) << c.method << " " << c.target;
  }
  EXPECT_EQ(program.stop(SIGINT), 0);
}

// The soft limit on open files of a running process, and its hard limit.
std::pair<std::string, std::string> open_file_limits(pid_t pid) {
  // Reads the per-process limits file under /proc and takes the two fields after the "Max open
  // files" label. A missing file or line gives two empty strings.
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

// Permission bits of a path, or 0 when stat fails.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// A first start: the hint to create the administrator, a data folder and database only their
// owner reads, the database in write-ahead mode, as many open files as the system allows, and
// unknown API paths answered 404 without asking for a session.
TEST(ProgramServe, FirstStartIsPrivateHintedAndUnlimitedByTheSoftFileLimit) {
  // Lowers the soft open-file limit to 1024 before starting the program, which inherits it, so the
  // test can show the program raising its soft limit to the hard one.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // The limit is lowered only when the hard limit is above 1024; otherwise both stay as they were.
  if (saved.rlim_max > 1024) lowered.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  ProgramUnderTest program;
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(program.wait_until_serving()) << program.err();

  auto [soft, hard] = open_file_limits(program.pid());
  EXPECT_FALSE(hard.empty());
  EXPECT_EQ(soft, hard);

  EXPECT_EQ(mode_of(program.data_dir()), 0700u);
  EXPECT_EQ(mode_of(program.data_dir() / "tavro.db"), 0600u);
  // SQLite keeps a -wal file beside the database only in write-ahead mode, which is how that mode
  // is checked here.
  EXPECT_TRUE(std::filesystem::exists(program.data_dir() / "tavro.db-wal"));
  EXPECT_EQ(mode_of(program.data_dir() / "tavro.db-wal"), 0600u);

  // A nested unknown path is also 404, never 401.
  for (const char* path : {"/api/does-not-exist", "/api/users/x/y"}) {
    auto unknown = test::http_request(program.port(), "GET", path);
    EXPECT_EQ(unknown.status, 404) << path << " " << unknown.body;
  }

  EXPECT_EQ(program.stop(SIGTERM), 0);
  EXPECT_NE(program.out().find("Langkah pertama: buat akun administrator."), std::string::npos)
      << program.out();
}

TEST(ProgramServe, StartUpRefusals) {
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string text;
  };
  // A bind address needs an IP address and a port, so a host name or a missing port is refused. A
  // control character in FRONTEND_ORIGIN fails as a header value. The TLS case has an empty text,
  // and find of an empty text always succeeds, so only the general line is checked for it.
  std::vector<Case> cases{
      {{{"BIND_ADDR", "localhost:8080"}}, "BIND_ADDR tidak valid: localhost:8080"},
      {{{"BIND_ADDR", "127.0.0.1"}}, "BIND_ADDR tidak valid: 127.0.0.1"},
      {{{"FRONTEND_ORIGIN", "http://a\x01"}}, "failed to parse header value"},
      {{{"TLS_CERT_FILE", "/nonexistent/cert.pem"}, {"TLS_KEY_FILE", "/nonexistent/key.pem"}}, ""},
  };
  for (const auto& c : cases) {
    ProgramUnderTest program(ProgramOptions{{}, c.env});
    // Every refusal exits with 1 and prints the general refusal line to standard error.
    EXPECT_EQ(program.wait(), 1);
    EXPECT_NE(program.err().find("Tavro Meeting tidak dapat dijalankan"), std::string::npos)
        << program.err();
    EXPECT_NE(program.err().find(c.text), std::string::npos) << program.err();
    EXPECT_EQ(program.out().find("Catatan aktivitas"), std::string::npos);  // no banner
  }
}

TEST(ProgramServe, PortInUseGivesTheFriendlyMessage) {
  ProgramUnderTest first;
  ASSERT_TRUE(first.wait_until_serving()) << first.err();
  // Binding a second program to the first one's port gives the in-use message.
  std::string addr = "127.0.0.1:" + std::to_string(first.port());
  ProgramUnderTest second(ProgramOptions{{}, {{"BIND_ADDR", addr}}});
  EXPECT_EQ(second.wait(), 1);
  std::string expected = "Port " + std::to_string(first.port()) +
                         " sudah dipakai aplikasi lain.\n     Mungkin Tavro Meeting sudah berjalan "
                         "di jendela lain.";
  EXPECT_NE(second.err().find(expected), std::string::npos) << second.err();
  // The message also suggests another bind address to start with.
  EXPECT_NE(second.err().find("tavro-meeting --bind 0.0.0.0:9000"), std::string::npos);
  EXPECT_EQ(first.stop(SIGINT), 0);
}

// The tests run side by side, and another process may take the free port the runner chose
// before the program binds it: the runner starts the program again on another port, and never
// takes whatever answers on the taken one for the program.
TEST(ProgramServe, TheRunnerStartsAgainOnAnotherPortWhenItsPortWasTaken) {
  ProgramUnderTest program;
  // The port the runner chose before the program binds it.
  const std::uint16_t taken = program.port();
  // A listening socket on that port makes the program's own bind fail.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(taken);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The program opens its data folder before it binds: the port is taken first.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 8), 0);
  ASSERT_TRUE(program.wait_until_serving()) << program.err();
  // After the runner starts the program again, port() reports the new port.
  EXPECT_NE(program.port(), taken);
  EXPECT_EQ(program.stop(SIGINT), 0);
  ::close(holder);
}

// Runs a shell command and returns everything it writes to standard output; its standard error and
// exit status are ignored.
std::string run_command(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(ProgramServe, ServesHttpsWithTheConfiguredCertificate) {
  test::TempFolder keys;
  auto cert = keys.path() / "cert.pem";
  auto key = keys.path() / "key.pem";
  run_command(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
      "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
      key.string() + "' -out '" + cert.string() + "' 2>/dev/null");
  ASSERT_TRUE(std::filesystem::exists(cert));
  ProgramUnderTest program(
      ProgramOptions{{}, {{"TLS_CERT_FILE", cert.string()}, {"TLS_KEY_FILE", key.string()}}});
  std::string url = "https://127.0.0.1:" + std::to_string(program.port()) + "/api/health";
  std::string body;
  // Polls up to 300 times, 50 ms apart and up to 5 s per curl, while the program is running. An
  // empty body means no answer yet, since curl -s prints nothing on failure. curl trusts only the
  // generated certificate.
  for (int i = 0; i < 300 && body.empty() && program.running(); ++i) {
    body = run_command("curl -s --max-time 5 --cacert '" + cert.string() + "' " + url);
    if (body.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(body, R"({"status":"ok"})") << program.err();
  // Plain HTTP on the TLS port gets no answer.
  EXPECT_EQ(run_command("curl -s --max-time 5 http://127.0.0.1:" + std::to_string(program.port()) +
                        "/api/health"),
            "");
  EXPECT_EQ(program.stop(SIGINT), 0);
  // With TLS configured, the startup output shows an https URL.
  EXPECT_NE(program.out().find("https://localhost:"), std::string::npos) << program.out();
  EXPECT_TRUE(program.out().ends_with(kStopText));
}

}  // namespace
}  // namespace tavro::test
