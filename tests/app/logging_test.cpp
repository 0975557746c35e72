/*
 * Tests the logging setup. `lines_for` sets or unsets the filter variable, installs logging with a
 * filter built from it and a stream sink, and emits one event per probe. It then uninstalls and
 * strips the time of day, so whole outputs compare exactly. The other tests check the line layout
 * with and without ANSI colours, the colour of each level, that events before install are dropped,
 * and when console colours are turned on.
 */
#include "app/logging.hpp"

#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "app_test_util.hpp"
#include "core/log_install.hpp"

namespace tavro::test {
namespace {

// One probe: the level and target of an event to emit.
struct Emitted {
  LogLevel level;
  std::string target;
};

// The letter is added to each message, so a line shows which probe and level made it; target
// "sqlx" at error gives the message "sqlx/e".
std::string letter(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "e";
    case LogLevel::warn:
      return "w";
    case LogLevel::info:
      return "i";
    case LogLevel::debug:
      return "d";
    case LogLevel::trace:
      return "t";
  }
  // Reached only for a value outside the five listed levels.
  return "?";
}

// Installs the filter that SPDLOG_LEVEL gives, emits one event per probe and returns the lines.
std::string lines_for(const std::optional<std::string>& variable,
                      const std::vector<Emitted>& probes, bool colors = false) {
  test::ScopedEnv env;
  if (variable) {
    env.set(kLogFilterVariable, *variable);
  } else {
    env.unset(kLogFilterVariable);
  }
  std::ostringstream out;
  install_logging(build_log_filter(read_log_filter_variable()), colors,
                  std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  for (const auto& p : probes) log_event(p.level, p.target, p.target + "/" + letter(p.level));
  uninstall_logging();
  // Drop the time of day so lines compare exactly.
  return std::regex_replace(out.str(), std::regex("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2} "), "$1");
}

// Probes cover the program's own targets, the request target at three levels and outside targets,
// so each filter case shows what it lets through.
const std::vector<Emitted> kProbes = {
    {LogLevel::info, "tavro_meeting"},
    {LogLevel::info, "tavro_meeting::worker"},
    {LogLevel::debug, "tavro_meeting::console"},
    {LogLevel::info, std::string(kRequestLogTarget)},
    {LogLevel::warn, std::string(kRequestLogTarget)},
    {LogLevel::error, std::string(kRequestLogTarget)},
    {LogLevel::info, "draventhorpe::x"},
    {LogLevel::error, "sqlx"},
    {LogLevel::debug, "hyper::proto"},
};

// Under the default filter, the program's info events, request warnings and errors, and
// draventhorpe::x info pass. Console debug, request info, the sqlx error and the hyper debug event
// are dropped. Lines show the level padded to five characters, then the message.
constexpr const char* kDefaultLines =
    " INFO tavro_meeting/i\n"
    " INFO tavro_meeting::worker/i\n"
    " WARN http_request/w\n"
    "ERROR http_request/e\n"
    " INFO draventhorpe::x/i\n";

TEST(Logging, FilterVariableTable) {
  // The last four cases each contain an unreadable directive: an unknown level, a space in a
  // target, an empty target, or text that is not UTF-8. Each falls back to the whole default
  // output. An empty variable, by contrast, lets nothing through.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, kDefaultLines},
      {"debug",
       " INFO tavro_meeting/i\n INFO tavro_meeting::worker/i\nDEBUG tavro_meeting::console/d\n"
       " INFO http_request/i\n WARN http_request/w\nERROR http_request/e\n"
       " INFO draventhorpe::x/i\nERROR sqlx/e\nDEBUG hyper::proto/d\n"},
      {"tavro_meeting=debug",
       " INFO tavro_meeting/i\n INFO tavro_meeting::worker/i\n"
       "DEBUG tavro_meeting::console/d\n"},
      // The more specific directive decides for its own targets.
      {"warn,tavro_meeting::worker=info",
       " INFO tavro_meeting::worker/i\n WARN http_request/w\nERROR http_request/e\nERROR sqlx/e\n"},
      {"tavro_meeting=off,error", "ERROR http_request/e\nERROR sqlx/e\n"},
      // "tavro" is not a parent of "tavro_meeting".
      {"tavro=trace", ""},
      {"", ""},
      {"info,tavro_meeting=loud", kDefaultLines},
      {"tavro meeting=info", kDefaultLines},
      {"=info", kDefaultLines},
      {"\xff", kDefaultLines},
  };
  for (const auto& [variable, expected] : cases) {
    // value_or labels the unset case in a failure message.
    EXPECT_EQ(lines_for(variable, kProbes), expected) << variable.value_or("<unset>");
  }
}

TEST(Logging, LineFormWithAndWithoutColours) {
  test::ScopedEnv env;
  env.unset(kLogFilterVariable);
  // Each form gets its own stream and its own install–uninstall pair.
  for (bool colors : {false, true}) {
    std::ostringstream out;
    install_logging(default_log_filter(), colors,
                    std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    // Fields are appended after the message as key=value, in the order given.
    log_event(LogLevel::warn, "tavro_meeting::worker", "Kunci enkripsi baru dibuat: x",
              {{"error", "disk full"}, {"id", "7"}});
    log_event(LogLevel::error, "tavro_meeting", "database error");
    uninstall_logging();
    const std::string text = out.str();
    // In the coloured form the time is dimmed (ESC[2m) and the level is coloured, each closed by
    // ESC[0m. The plain form is time, padded level, message.
    if (colors) {
      EXPECT_TRUE(std::regex_match(
          text, std::regex("\x1b\\[2m[0-9]{2}:[0-9]{2}:[0-9]{2}\x1b\\[0m \x1b\\[33m WARN\x1b\\[0m "
                           "Kunci enkripsi baru dibuat: x error=disk full id=7\n"
                           "\x1b\\[2m[0-9]{2}:[0-9]{2}:[0-9]{2}\x1b\\[0m \x1b\\[31mERROR\x1b\\[0m "
                           "database error\n")))
          << text;
    } else {
      EXPECT_TRUE(std::regex_match(
          text, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}  WARN Kunci enkripsi baru dibuat: x "
                           "error=disk full id=7\n"
                           "[0-9]{2}:[0-9]{2}:[0-9]{2} ERROR database error\n")))
          << text;
    }
    // The target is used only for filtering and never appears in the text.
    EXPECT_EQ(text.find("tavro_meeting"), std::string::npos);
  }
}

TEST(Logging, LevelColours) {
  const std::vector<std::pair<LogLevel, std::string>> cases = {
      {LogLevel::trace, "\x1b[35mTRACE\x1b[0m m"}, {LogLevel::debug, "\x1b[34mDEBUG\x1b[0m m"},
      {LogLevel::info, "\x1b[32m INFO\x1b[0m m"},  {LogLevel::warn, "\x1b[33m WARN\x1b[0m m"},
      {LogLevel::error, "\x1b[31mERROR\x1b[0m m"},
  };
  for (const auto& [level, expected] : cases) {
    // The final true asks for colours. Each level is padded to five characters inside its colour
    // codes, followed by a space and the message.
    EXPECT_EQ(format_log_body(level, "m", {}, true), expected);
  }
}

TEST(Logging, EventsBeforeInstallGoNowhere) {
  // Uninstalls first, so logging left by an earlier test cannot count as installed. The following
  // log_event must then pass without effect.
  uninstall_logging();
  EXPECT_FALSE(log_enabled(LogLevel::error, "tavro_meeting"));
  log_event(LogLevel::error, "tavro_meeting", "dropped");
}

TEST(Logging, ColoursNeedATerminalAndNoNoColor) {
  test::ScopedEnv env;
  // NO_COLOR turns colours off even when its value is empty.
  env.set("NO_COLOR", "");
  EXPECT_FALSE(console_colors_enabled());
  env.unset("NO_COLOR");
  // Under ctest standard output is a pipe or a file, never a terminal.
  EXPECT_FALSE(console_colors_enabled());
}

}  // namespace
}  // namespace tavro::test
