/*
 * Starts the program under test as a child process and talks to it over loopback. A few free
 * functions read environment variables to pick the binary, an optional launcher placed before it
 * on the command line, the variables passed through to that launcher, how paths and stop signals
 * look under it, and the platform text. ProgramUnderTest builds its argument and environment text
 * once in the constructor. launch then forks and execs with stdout and stderr sent to files in its
 * temp folder, and running, wait and stop poll the child with waitpid. http_request and
 * raw_exchange open one fresh connection per call.
 */
#include "support/program_runner.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "http/headers.hpp"

namespace tavro::test {

namespace fs = std::filesystem;

fs::path program_path() {
  // An empty TAVRO_TEST_PROGRAM counts as unset, so the binary this build made is used.
  if (const char* given = std::getenv("TAVRO_TEST_PROGRAM"); given != nullptr && *given != '\0')
    return given;
  return fs::path(TAVRO_BINARY_DIR) / "src" / "app" / "tavro-meeting";
}

std::vector<std::string> launch_command(const fs::path& program,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> command;
  // The launcher becomes argv[0] and the program its first argument, e.g. launcher "L", program
  // "/b/p", args {"-v"} give {"L", "/b/p", "-v"}; execvpe in launch then searches PATH for "L".
  if (const char* launcher = std::getenv("TAVRO_TEST_LAUNCHER"); launcher != nullptr && *launcher)
    command.push_back(launcher);
  command.push_back(program.string());
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> launcher_environment() {
  std::vector<std::string> entries;
  const char* launcher = std::getenv("TAVRO_TEST_LAUNCHER");
  // Without a launcher nothing of the test's own environment reaches the program: the
  // constructor's map is then the whole environment.
  if (launcher == nullptr || *launcher == '\0') return entries;
  // Wine finds its prefix and its settings here; the locale tells it that names are UTF-8.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // Prefixes, so any name starting with WINE passes, while the others need the exact name
    // because the '=' is part of the prefix.
    if (entry.starts_with("WINE") || entry.starts_with("HOME=") || entry.starts_with("USER=") ||
        entry.starts_with("LANG=") || entry.starts_with("LC_ALL="))
      entries.emplace_back(entry);
  }
  return entries;
}

std::string path_seen_by_program(const fs::path& path) {
  const char* launcher = std::getenv("TAVRO_TEST_LAUNCHER");
  if (launcher == nullptr || *launcher == '\0') return path.string();
  // The path is not made absolute first, so a relative path also gets the Z: prefix.
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::vector<int> graceful_stop_signals() {
  if (const char* launcher = std::getenv("TAVRO_TEST_LAUNCHER"); launcher != nullptr && *launcher)
    return {SIGINT};
  return {SIGINT, SIGTERM};
}

std::string program_platform_text() {
  if (const char* given = std::getenv("TAVRO_TEST_PLATFORM"); given != nullptr && *given != '\0')
    return given;
  return TAVRO_PLATFORM_TEXT;
}

namespace {
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file not written yet gives an empty string, since the failed stream makes the first iterator
  // equal to the end.
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

ProgramUnderTest::ProgramUnderTest(ProgramOptions options, std::optional<std::string> stdin_text) {
  data_dir_ = root_.path() / "data";
  // A caller that sets BIND_ADDR keeps it; port_ is still picked below but only handed to the
  // program, and only retried, when own_port_ holds.
  own_port_ = !options.env.contains("BIND_ADDR");
  port_ = free_local_port();
  // Defaults go in first so options.env overrides them below; a nullopt value stays in the map and
  // is skipped when the text entries are built, which is how a default is removed.
  std::map<std::string, std::optional<std::string>> env{
      {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
      {"TAVRO_DATA_DIR", data_dir_.string()},
      {"TAVRO_NO_BROWSER", "1"},
      {"NO_COLOR", "1"},
      // The worker syncs Zoom hosts soon after start: a test that brings no fake Zoom must never
      // reach the real one, so both addresses default to a closed loopback port.
      {"ZOOM_API_BASE", "http://127.0.0.1:1/v2"},
      {"ZOOM_OAUTH_URL", "http://127.0.0.1:1/oauth/token"},
      // The worker's update check runs a minute after start: never the maker's real manifest.
      {"UPDATE_MANIFEST_URL", "http://127.0.0.1:1/manifest.json"},
  };
  for (auto& [k, v] : options.env) env[k] = v;
  // Pass-through entries come first, then the map's entries in key order.
  env_text_ = launcher_environment();
  for (auto& [k, v] : env) {
    if (v) env_text_.push_back(k + "=" + *v);
  }
  argv_text_ = launch_command(program_path(), options.args);
  stdin_path_ = "/dev/null";
  if (stdin_text) {
    // Written to a file so each launch, relaunches included, reads the text from its start.
    stdin_path_ = root_.path() / "stdin.txt";
    std::ofstream(stdin_path_, std::ios::binary) << *stdin_text;
  }
  launch();
}

void ProgramUnderTest::launch() {
  // launches_ lets wait_until_serving stop retrying; exit_code_ is cleared so running() polls the
  // new child instead of reporting the old exit.
  ++launches_;
  exit_code_.reset();
  std::vector<std::string> env_text = env_text_;
  // Added to a copy, so env_text_ stays without BIND_ADDR and a relaunch can add a new port.
  if (own_port_) env_text.push_back("BIND_ADDR=127.0.0.1:" + std::to_string(port_));
  fs::path out = root_.path() / "stdout.txt";
  fs::path err = root_.path() / "stderr.txt";
  pid_ = ::fork();
  // Child side: its descriptors are opened and duplicated onto 0, 1 and 2, and a failed chdir or
  // exec exits with 127, which wait then reports as the exit code.
  if (pid_ == 0) {
    int in_fd = ::open(stdin_path_.c_str(), O_RDONLY);
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (::chdir(root_.path().c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    // fork gave the child its own copy of these strings, so the data() pointers stay valid until
    // exec replaces the process.
    for (auto& a : argv_text_) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

ProgramUnderTest::~ProgramUnderTest() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
}

bool ProgramUnderTest::running() {
  // Once exit_code_ holds, waitpid is never called again, since the pid is already reaped.
  if (pid_ <= 0 || exit_code_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // A signal death maps as a shell does: SIGKILL (9) gives 137, SIGINT (2) gives 130.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // Any waitpid result other than the child's pid counts as still running.
  return true;
}

std::optional<int> ProgramUnderTest::wait(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (running()) {
    // Checked only after running() says it still runs, so a program that ends right at the limit
    // still gives its code.
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_;
}

int ProgramUnderTest::stop(int signal_number) {
  // An already ended program is not signalled; no end within 30 s gives -1.
  if (running()) ::kill(pid_, signal_number);
  auto code = wait(std::chrono::seconds(30));
  return code.value_or(-1);
}

bool ProgramUnderTest::wait_until_serving(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (!running()) {
      // The free port was taken by another process before the program bound it (the tests run
      // side by side): the program starts again on another.
      if (own_port_ && launches_ < 3 &&
          err().find("sudah dipakai aplikasi lain") != std::string::npos) {
        // launch truncates both output files, so the next pass reads only the new run's output.
        port_ = free_local_port();
        launch();
        continue;
      }
      return false;
    }
    // The program prints its banner once it holds the port: before, whoever answers there may
    // be another test's program.
    if (out().find("Catatan aktivitas") != std::string::npos) {
      try {
        // A refused or broken connection throws; it is swallowed so polling goes on until the
        // limit.
        if (http_request(port_, "GET", "/api/health").status == 200) return true;
      } catch (const std::exception&) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Reread on every call, so the text grows while the program runs.
std::string ProgramUnderTest::out() const { return slurp(root_.path() / "stdout.txt"); }
std::string ProgramUnderTest::err() const { return slurp(root_.path() / "stderr.txt"); }

std::optional<std::string> ClientResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (header_name_equals(k, name)) return v;
  }
  return std::nullopt;
}

ClientResponse http_request(std::uint16_t port, const std::string& method,
                            const std::string& target,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body) {
  namespace asio = boost::asio;
  namespace bhttp = boost::beast::http;
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  // 11 is HTTP/1.1; a method name Beast does not know gets verb::unknown, and the next line then
  // sends the name as written.
  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
  if (req.method() == bhttp::verb::unknown) req.method_string(method);
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.insert(k, v);
  // POST and PATCH always get a Content-Length, 0 for an empty body; other methods only when a
  // body is given.
  if (!body.empty() || method == "POST" || method == "PATCH") {
    req.body() = body;
    req.prepare_payload();
  }
  req.keep_alive(false);
  // A server may answer from the head alone and stop reading the body: the write then fails,
  // yet the answer is already on its way and is what the caller wants to see.
  boost::system::error_code write_ec;
  bhttp::write(socket, req, write_ec);
  boost::beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(boost::none);
  // A HEAD answer carries Content-Length but no body; skip keeps the parser from waiting for one.
  if (method == "HEAD") parser.skip(true);
  boost::system::error_code read_ec;
  bhttp::read(socket, buffer, parser, read_ec);
  // A write error alone is ignored when a response was read; when both fail, the write error is
  // thrown.
  if (read_ec) throw boost::system::system_error(write_ec ? write_ec : read_ec);
  ClientResponse out;
  out.status = static_cast<int>(parser.get().result_int());
  for (const auto& f : parser.get()) {
    out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  }
  out.body = parser.get().body();
  return out;
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes,
                         std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  timeval tv{};
  // e.g. 2500 ms gives tv_sec 2 and tv_usec 500000; the limit applies to each recv, not to the
  // whole exchange.
  tv.tv_sec = static_cast<long>(limit.count() / 1000);
  tv.tv_usec = static_cast<long>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a server that closed early from raising SIGPIPE; sending stops at the
    // first error and reading still follows.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is the server's close; negative is an error or the receive timeout, and what was read
    // so far is returned.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace tavro::test
