#include "core/log.hpp"

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/details/console_globals.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/log_install.hpp"

namespace tavro {
namespace {

struct InstalledLog {
  LogFilter filter;
  bool colors = false;
  std::shared_ptr<spdlog::logger> logger;
  // What log_first_time has seen: each key with its last version.
  mutable std::mutex seen_mutex;
  mutable std::map<std::string, std::string, std::less<>> seen;
};

// The one process-wide sink the program installs at start; empty until then.
//
// Every request asks whether its line is wanted, from every io thread at once, so readers take
// the installed log through a plain pointer: an atomic shared_ptr takes a lock and counts a
// reference on each read, and the threads queued on both. A replaced log may still be in use
// by a thread that read the pointer just before, so it is kept until the program ends; the
// program installs one, tests a few.
std::atomic<const InstalledLog*> g_installed{nullptr};

void keep_installed(std::unique_ptr<const InstalledLog> log) {
  static std::mutex mu;
  // Never destroyed: a thread still logging while the program exits must find it intact.
  static auto* kept = new std::vector<std::unique_ptr<const InstalledLog>>();
  std::lock_guard lock(mu);
  g_installed.store(log.get(), std::memory_order_release);
  if (log) kept->push_back(std::move(log));
}

std::string_view level_word(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "ERROR";
    case LogLevel::warn:
      return " WARN";
    case LogLevel::info:
      return " INFO";
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::trace:
      return "TRACE";
  }
  return "TRACE";
}

std::string_view level_colour(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "31";
    case LogLevel::warn:
      return "33";
    case LogLevel::info:
      return "32";
    case LogLevel::debug:
      return "34";
    case LogLevel::trace:
      return "35";
  }
  return "35";
}

}  // namespace

std::string format_log_body(LogLevel level, std::string_view message,
                            std::initializer_list<LogField> fields, bool colors) {
  std::string out;
  if (colors) {
    out = fmt::format("\x1b[{}m{}\x1b[0m ", level_colour(level), level_word(level));
  } else {
    out = fmt::format("{} ", level_word(level));
  }
  out += message;
  for (const auto& f : fields) {
    out += ' ';
    out += f.name;
    out += '=';
    out += f.value;
  }
  return out;
}

void install_logging(LogFilter filter, bool colors, std::shared_ptr<spdlog::sinks::sink> sink) {
  if (!sink) sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  // spdlog supplies the local time of day and the locked, one-write-per-line output; the level
  // and the filter are ours, so the logger itself lets everything through.
  sink->set_pattern(colors ? "\x1b[2m%H:%M:%S\x1b[0m %v" : "%H:%M:%S %v");
  sink->set_level(spdlog::level::trace);
  auto logger = std::make_shared<spdlog::logger>("tavro", std::move(sink));
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  auto installed = std::make_unique<InstalledLog>();
  installed->filter = std::move(filter);
  installed->colors = colors;
  installed->logger = std::move(logger);
  keep_installed(std::move(installed));
}

void uninstall_logging() { keep_installed(nullptr); }

bool log_enabled(LogLevel level, std::string_view target) {
  const auto* installed = g_installed.load(std::memory_order_acquire);
  return installed && installed->filter.enabled(level, target);
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) {
  const auto* installed = g_installed.load(std::memory_order_acquire);
  if (!installed || !installed->filter.enabled(level, target)) return;
  std::string body = format_log_body(level, message, fields, installed->colors);
  installed->logger->log(spdlog::level::info, spdlog::string_view_t(body.data(), body.size()));
}

bool log_first_time(std::string_view key, std::string_view version) {
  const auto* installed = g_installed.load(std::memory_order_acquire);
  if (!installed) return true;
  std::lock_guard lock(installed->seen_mutex);
  auto at = installed->seen.find(key);
  if (at == installed->seen.end()) {
    installed->seen.emplace(std::string(key), std::string(version));
    return true;
  }
  if (at->second == version) return false;
  at->second = std::string(version);
  return true;
}

void write_stdout_locked(std::string_view text) {
  std::lock_guard lock(spdlog::details::console_mutex::mutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tavro
