// Runs the real program with temporary working and data folders.
#include <cstdio>

#include <gtest/gtest.h>

#include "app/program_checksum.hpp"
#include "app_test_util.hpp"
#include "support/program_runner.hpp"

namespace tavro::test {
namespace {

using test::run_program;

// Runs the system sha256sum tool through the shell and keeps the first 64 characters of its
// output, the hex digest, dropping the file name that follows it. The result gives an independent
// checksum to compare the program's own output against.
std::string sha256sum(const std::filesystem::path& file) {
  std::string command = "sha256sum '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  // 64 bytes are read into a zeroed 65-byte buffer; n keeps the string to what was actually read,
  // so a shorter output gives a shorter result.
  char buffer[65] = {};
  std::size_t n = std::fread(buffer, 1, 64, pipe);
  pclose(pipe);
  return std::string(buffer, n);
}

// The binary is copied into root/bin, so its default data folder is root/bin/data. The tests check
// whether that folder was created. work is a separate working folder, which keeps paths relative
// to the working folder apart from paths beside the program.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = test::copy_program_to(root_.path() / "bin");
    work_ = root_.path() / "work";
    std::filesystem::create_directories(work_);
  }
  test::TempDir root_;
  std::filesystem::path program_;
  std::filesystem::path work_;
};

// Every spelling of help, including one after a command word, prints the same golden text. Because
// TAVRO_DATA_DIR points at "d", the check that "d" does not exist shows help creates no data
// folder.
TEST_F(Program, HelpPrintsTheHelpTextAndCreatesNothing) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"help"}, {"--help"}, {"-h"}, {"backup", "--help"}, {"version", "-h"}}) {
    auto run = run_program(program_, args, work_, {{"TAVRO_DATA_DIR", "d"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, test::golden("help.txt"));
    EXPECT_EQ(run.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(work_ / "d"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "bin" / "data"));
}

// A bad option and an option with no value both exit 1. The fatal screen goes to stderr, nothing
// goes to stdout, and no data folder is made.
TEST_F(Program, CommandLineErrorsShowTheFatalScreen) {
  auto unknown = run_program(program_, {"--x"}, work_);
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, test::golden("fatal_unknown_option_plain.txt"));
  EXPECT_EQ(unknown.out, "");

  auto missing = run_program(program_, {"backup", "--out"}, work_);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err,
            "\n   \u2715 Tavro Meeting tidak dapat dijalankan\n\n     --out butuh nilai\n");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "bin" / "data"));
}

// Someone who asks for a backup must never get a service on the network: with the command word
// after an option, nothing starts and the message says the command comes first.
TEST(ProgramCommandWord, AfterAnOptionIsRefusedAndNothingStarts) {
  TempFolder dir;
  ProgramOptions options;
  options.args = {
      "--data-dir",    (dir.path() / "d").string(), "backup", "--out", "b.qxbk", "--password",
      "rahasia-kantor"};
  ProgramUnderTest program(options);
  EXPECT_EQ(program.wait(std::chrono::seconds(30)), std::optional<int>(1))
      << "the program served instead of refusing";
  EXPECT_NE(program.err().find("Perintah backup harus ditulis paling depan"), std::string::npos)
      << program.err();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "d"));
  EXPECT_FALSE(std::filesystem::exists(program.work_dir() / "b.qxbk"));
  // http_request throws when nothing accepts the connection, so a throw here shows the program
  // never listened.
  EXPECT_ANY_THROW(http_request(program.port(), "GET", "/api/health")) << "something listens";
}

TEST_F(Program, VersionPrintsTheChecksumOfTheFile) {
  auto run = run_program(program_, {"version"}, work_);
  EXPECT_EQ(run.exit_code, 0);
  // The version line must carry the same digest that sha256sum computes for the copied binary.
  EXPECT_EQ(run.out, "Tavro Meeting 1.0.0 (" + test::program_platform_text() + ")\nSHA-256 " +
                         sha256sum(program_) + "\n");
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "bin" / "data"));
}

TEST_F(Program, VerifyAgainstArgumentSidecarAndList) {
  const std::string sum = sha256sum(program_);
  std::string upper = sum;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string match = "COCOK: berkas ini asli Tavro Meeting 1.0.0 (" +
                            test::program_platform_text() + ").\nSHA-256 " + sum + "\n";

  // Lowercase and uppercase hex of the same digest both match.
  for (const auto& given : {sum, upper}) {
    auto run = run_program(program_, {"verify", given}, work_);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, match);
    EXPECT_EQ(run.err, "");
  }

  // A well-formed 64-character value that is not the file's digest: exit 1, nothing on stdout, and
  // the file's real digest on stderr.
  auto wrong = run_program(program_, {"verify", std::string(64, '0')}, work_);
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err,
            "TIDAK COCOK: berkas ini berbeda dari checksum resmi. Jangan jalankan; unduh ulang "
            "dari halaman resmi.\nSHA-256 berkas ini: " +
                sum + "\n");

  auto sidecar = root_.path() / "bin" / "tavro-meeting.sha256";
  // With no argument, verify looks for the sidecar file beside the binary. None exists yet, so the
  // error names its path as the program sees it.
  auto no_sidecar = run_program(program_, {"verify"}, work_);
  EXPECT_EQ(no_sidecar.exit_code, 1);
  EXPECT_EQ(no_sidecar.err, test::path_seen_by_program(sidecar) +
                                " tidak ditemukan. Berikan checksum resmi: tavro-meeting verify "
                                "<SHA-256 atau BINARY-SHA256SUMS.txt>\n");

  // A line in sha256sum's own format, with a CRLF ending, is accepted as the sidecar.
  test::write_file(sidecar, sum + "  tavro-meeting\r\n");
  auto with_sidecar = run_program(program_, {"verify"}, work_);
  EXPECT_EQ(with_sidecar.exit_code, 0);
  EXPECT_EQ(with_sidecar.out, match);

  // An empty sidecar gives the "no valid checksum" error, not a mismatch.
  test::write_file(sidecar, "");
  auto empty_sidecar = run_program(program_, {"verify"}, work_);
  EXPECT_EQ(empty_sidecar.exit_code, 1);
  EXPECT_EQ(empty_sidecar.err, "Tidak ada checksum SHA-256 yang valid untuk dibandingkan\n");

  // The list's first entry does not match but its second does. A match anywhere in the list
  // passes, and the extra argument after the file name does not change the outcome.
  test::write_file(work_ / "SUMS.txt", std::string(64, 'b') + "  lain\n" + sum + "  ini\n");
  auto list = run_program(program_, {"verify", "SUMS.txt", "abaikan"}, work_);
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out, match);

  EXPECT_FALSE(std::filesystem::exists(root_.path() / "bin" / "data"));
}

TEST_F(Program, DataFolderDefaultsBesideTheProgram) {
  // An unknown command word still creates the default data folder beside the binary, not in the
  // working folder, before it fails.
  auto run = run_program(program_, {"tidak-ada"}, work_);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "\n   \u2715 Tavro Meeting tidak dapat dijalankan\n\n     Perintah tidak dikenal: "
            "tidak-ada. Jalankan dengan --help\n");
  EXPECT_TRUE(std::filesystem::is_directory(root_.path() / "bin" / "data"));
  EXPECT_FALSE(std::filesystem::exists(work_ / "data"));
}

TEST_F(Program, DataDirOptionIsRelativeToTheWorkingFolder) {
  // --data-dir takes precedence over TAVRO_DATA_DIR. It is resolved against the working folder,
  // and every missing level of a/b/data is created.
  auto run = run_program(program_, {"x", "--data-dir", "a/b/data"}, work_,
                         {{"TAVRO_DATA_DIR", "diabaikan"}});
  // An unknown command word ends the start right after the state is built, without serving.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(std::filesystem::is_directory(work_ / "a" / "b" / "data"));
  EXPECT_FALSE(std::filesystem::exists(work_ / "diabaikan"));
}

TEST_F(Program, EmptyCommandWordIsRefusedAfterStartUp) {
  // An empty command word is treated as unknown, and only after the data folder "d" has been
  // created.
  auto run = run_program(program_, {""}, work_, {{"TAVRO_DATA_DIR", "d"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("Perintah tidak dikenal: . Jalankan dengan --help"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(work_ / "d"));
}

TEST_F(Program, DataFolderThatCannotBeCreated) {
  // The plain file "berkas" stands where a folder must be, so creating berkas/data fails. The
  // system's error text appears in the fatal screen as it is.
  test::write_file(work_ / "berkas", "x");
  auto run = run_program(program_, {}, work_, {{"TAVRO_DATA_DIR", "berkas/data"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "\n   \u2715 Tavro Meeting tidak dapat dijalankan\n\n     Not a directory\n");
}

// The data folder is chosen before the env files are read, so a TAVRO_DATA_DIR line in .env does
// not move it.
TEST_F(Program, DataDirInAnEnvFileDoesNotMoveTheFolder) {
  // The .env file sits in the working folder; the data folder still ends up beside the binary.
  test::write_file(work_ / ".env", "TAVRO_DATA_DIR=lain\n");
  // An unknown command word ends the start right after the state is built, without serving.
  auto run = run_program(program_, {"x"}, work_);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(std::filesystem::is_directory(root_.path() / "bin" / "data"));
  EXPECT_FALSE(std::filesystem::exists(work_ / "lain"));
}

}  // namespace
}  // namespace tavro::test
