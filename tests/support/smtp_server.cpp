/*
 * Makes a throwaway certificate chain with the openssl command and runs an SMTP server script
 * under python3 as a child process for mail tests. TestCa writes a CA and a server certificate it
 * signs into its temp folder. SmtpTestServer turns its options into script flags, spawns the
 * script with pipes on stdin and stdout, reads the listening port from its first output line, and
 * later reads accepted messages back from the JSON-lines file the script writes.
 */
#include "support/smtp_server.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace tavro::test {
namespace {

void run(const std::string& command) {
  // std::system goes through the shell; any non-zero status throws with the command text.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

TestCa::TestCa() {
  const auto d = dir_.path();
  ca_ = d / "ca.pem";
  cert_ = d / "server.pem";
  key_ = d / "server.key";
  {
    // The inner block closes the file so it is flushed before openssl reads it as -extfile.
    std::ofstream ext(d / "server.ext");
    ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
           "extendedKeyUsage=serverAuth\n";
  }
  // Single quotes keep a folder path with spaces as one shell word.
  const std::string q = "'" + d.string() + "'";
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2"
      " -subj '/CN=Tavro Test CA' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
      q + "/ca.key -out " + q + "/ca.pem 2>/dev/null");
  run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1"
      " -keyout " +
      q + "/server.key -out " + q + "/server.csr 2>/dev/null");
  run("openssl x509 -req -in " + q + "/server.csr -CA " + q + "/ca.pem -CAkey " + q +
      "/ca.key -CAcreateserial -days 2 -extfile " + q + "/server.ext -out " + q +
      "/server.pem 2>/dev/null");
}

SmtpTestServer::SmtpTestServer(SmtpServerOptions o) {
  const std::string script = std::string(TAVRO_SOURCE_DIR) + "/tests/support/smtp_server.py";
  const std::string out = (dir_.path() / "messages.jsonl").string();
  // Debian's interpreter: the package installs the module for it, not for other pythons.
  std::vector<std::string> args = {"/usr/bin/python3",
                                   script,
                                   "--out",
                                   out,
                                   "--security",
                                   o.security,
                                   "--mechanisms=" + o.mechanisms};
  if (!o.user.empty()) {
    args.insert(args.end(), {"--user", o.user, "--password", o.password});
  }
  if (o.auth_required) args.emplace_back("--auth-required");
  // A refuse_rcpt of 0 adds no flag.
  if (o.refuse_rcpt) args.insert(args.end(), {"--refuse-rcpt", std::to_string(o.refuse_rcpt)});
  if (o.ca) {
    args.insert(args.end(),
                {"--cert", o.ca->cert_file().string(), "--key", o.ca->key_file().string()});
  }

  int in[2], outp[2];
  if (pipe(in) != 0 || pipe(outp) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outp[1], 1);
  // The child closes the parent's pipe ends, so closing stdin_fd_ later gives the script end of
  // file.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, outp[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be the full interpreter path.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the child's ends here lets a read on outp[0] see end of file once the child exits.
  close(in[0]);
  close(outp[1]);
  if (rc != 0) throw std::runtime_error("cannot start the SMTP test server");
  pid_ = pid;
  stdin_fd_ = in[1];

  // "PORT <n>\n" once it listens.
  std::string line;
  pollfd p{outp[0], POLLIN, 0};
  // Stops at a newline, at end of file or a read error, or when poll waits 15 s without data.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
    char buf[64];
    auto n = read(outp[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(outp[0]);
  if (!line.starts_with("PORT ")) {
    stop();
    throw std::runtime_error("the SMTP test server did not start");
  }
  // stoi stops at the newline, e.g. "PORT 2525\n" gives 2525.
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

SmtpTestServer::~SmtpTestServer() { stop(); }

void SmtpTestServer::stop() {
  // stdin is closed before SIGTERM; resetting both fields lets stop run twice without signalling
  // again.
  if (stdin_fd_ >= 0) close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

std::vector<nlohmann::json> SmtpTestServer::messages() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.path() / "messages.jsonl");
  // One JSON object per non-empty line; a malformed line throws from parse.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

std::string raw_header(const std::string& message, const std::string& name) {
  // The head runs up to and including the CRLF that ends the last header line.
  const std::string head = message.substr(0, message.find("\r\n\r\n") + 2);
  const std::string key = name + ": ";
  // Matches the name case-sensitively, only at a line start and followed by ": ".
  std::size_t at = head.starts_with(key) ? 0 : head.find("\r\n" + key);
  if (at == std::string::npos) return "";
  if (at != 0) at += 2;
  std::size_t start = at + key.size();
  std::size_t end = start;
  // Continuation lines starting with space or tab are taken in, e.g. "Subject: a\r\n b\r\nTo:
  // x\r\n" gives "a\r\n b".
  while (true) {
    end = head.find("\r\n", end);
    if (end == std::string::npos || end + 2 >= head.size() ||
        (head[end + 2] != ' ' && head[end + 2] != '\t')) {
      break;
    }
    end += 2;
  }
  return head.substr(start, end - start);
}

}  // namespace tavro::test
