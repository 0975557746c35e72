// The backup download, the backup folder listing and the restore upload, through the router.
#include <fstream>

#include <gtest/gtest.h>

#include "backup/backup_file.hpp"
#include "backup/backup_routes.hpp"
#include "backup_fixture.hpp"
#include "core/base64.hpp"
#include "records/json.hpp"
#include "support/route_call.hpp"

namespace tavro::test {
namespace {

namespace fs = std::filesystem;

class BackupRoutes : public test::BackupFixture {
 protected:
  // Every route guarded by session_admin runs as a fixed admin user, so tests need no login and
  // audits record that actor.
  BackupRoutes() {
    register_backup_routes(router_, state_);
    const auto admin = [](Request& request, Guard) -> std::optional<Response> {
      request.current_user = CurrentUser{"u1", "ani@example.id", "Ani", Role::admin};
      request.actor = "Ani (ani@example.id)";
      return std::nullopt;
    };
    router_.set_guard(Guard::session_admin, admin);
  }

  Response call(const std::string& method, const std::string& target,
                const std::string& body = "") {
    return test::route_call(router_, method, target, body);
  }

  static std::string restore_body(const std::string& password, const std::string& data) {
    return dump_json(nlohmann::json{{"password", password}, {"data", data}});
  }

  // Returns the raw backup file, which is the whole response body, and records a failure unless
  // the status is 200.
  std::string download(const std::string& password) {
    auto r = call("POST", "/api/backup", dump_json(nlohmann::json{{"password", password}}));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }

  // Parses each audit body and keeps the last one the query returns; the result is null JSON when
  // there is none.
  nlohmann::json newest_audit() {
    auto rows = state_.pool->run("SELECT body FROM items WHERE kind='audit'");
    nlohmann::json newest;
    for (const auto& row : rows.value().rows) newest = parse_json(row.text(0).value()).value();
    return newest;
  }

  Router router_;
};

TEST_F(BackupRoutes, DownloadIsNamedInUtcAndAudited) {
  put("meeting", "m1", R"({"topic":"Rapat"})");
  // The unknown "extra" member does not stop the download.
  auto r = call("POST", "/api/backup", R"({"password":"rahasia-kantor","extra":1})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.first("content-type").value_or(""), "application/octet-stream");
  EXPECT_EQ(r.headers.first("content-disposition").value_or(""),
            "attachment; filename=tavro-meeting-20260131-2359.qxbk");
  std::vector<std::uint8_t> bytes(r.body.begin(), r.body.end());
  auto opened = parse_backup_file(bytes, std::string("rahasia-kantor"), state_.vault->key());
  ASSERT_TRUE(opened.has_value());

  auto audit = newest_audit();
  EXPECT_EQ(audit["action"], "Cadangan diunduh");
  // Detail is the size in whole kilobytes by integer division: 2,500 bytes give "2 KB".
  EXPECT_EQ(audit["detail"], std::to_string(r.body.size() / 1024) + " KB");
  EXPECT_EQ(audit["actor"], "Ani (ani@example.id)");
}

TEST_F(BackupRoutes, DownloadRefusals) {
  auto short_password = call("POST", "/api/backup", R"({"password":"1234567"})");
  EXPECT_EQ(short_password.status, 400);
  EXPECT_EQ(parse_json(short_password.body).value()["error"],
            "Kata sandi cadangan minimal 8 karakter");
  // A body with no password is a 422, unlike the 400 for a short one.
  EXPECT_EQ(call("POST", "/api/backup", "{}").status, 422);
  // The download keeps the ordinary body limit; the restore takes up to 64 MiB.
  const std::string big = std::string(2'000'000, ' ') + R"({"password":"rahasia-kantor"})";
  EXPECT_EQ(call("POST", "/api/backup", big).status, 413);
  auto restore =
      call("POST", "/api/restore", std::string(2'000'000, ' ') + restore_body("x", "AAAA"));
  EXPECT_EQ(restore.status, 400);
  EXPECT_EQ(parse_json(restore.body).value()["error"], "Berkas ini bukan cadangan Tavro Meeting");
}

TEST_F(BackupRoutes, ListingShowsBackupFilesNewestNameFirst) {
  // With no backups folder the listing is still 200 and empty, and it still names the folder under
  // the data folder.
  auto empty = call("GET", "/api/backup/auto");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, dump_json(nlohmann::json{{"directory", (dir_.path() / "backups").string()},
                                                 {"files", nlohmann::json::array()}}));

  fs::create_directories(dir_.path() / "backups");
  // Only names ending in lower-case ".qxbk" are listed, so notes.txt and b.QXBK are left out.
  for (const auto& [name, size] :
       std::vector<std::pair<std::string, int>>{{"notes.txt", 1},
                                                {"a.qxbk", 3},
                                                {"c.qxbk", 5},
                                                {"b.QXBK", 7},
                                                {"tavro-meeting-auto-20260101-000000.qxbk", 11}}) {
    std::ofstream(dir_.path() / "backups" / name) << std::string(size, 'x');
  }
  auto listed = parse_json(call("GET", "/api/backup/auto").body).value();
  // Names are sorted descending ("t" before "c" before "a"), and each size is the file's byte
  // count.
  EXPECT_EQ(dump_json(listed["files"]),
            R"([{"name":"tavro-meeting-auto-20260101-000000.qxbk","size":11},)"
            R"({"name":"c.qxbk","size":5},{"name":"a.qxbk","size":3}])");
}

TEST_F(BackupRoutes, RestoreUploadCases) {
  put("meeting", "m1", R"({"topic":"Rapat"})");
  const std::string file = download("rahasia-kantor");
  const std::string data =
      base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  std::string wrapped;
  // Breaks the base64 text into 76-character lines, each ended by a newline.
  for (std::size_t i = 0; i < data.size(); i += 76) wrapped += data.substr(i, 76) + "\n";
  std::string unpadded = data;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();

  struct Case {
    std::string name;
    std::string password;
    std::string data;
    int status;
    std::string error;
  };
  // Decoding is strict. Inner line breaks, "-" and "_", and leftover bits (in "QR==", R carries
  // nonzero bits past the one decoded byte) all fail as unreadable. An empty string decodes to
  // nothing and fails recognition instead.
  std::vector<Case> cases = {
      {"line break after every 76", "rahasia-kantor", wrapped, 400,
       "Berkas cadangan tidak terbaca"},
      {"url-safe alphabet", "rahasia-kantor", "ab-_", 400, "Berkas cadangan tidak terbaca"},
      {"stray bits in the last character", "rahasia-kantor", "QR==", 400,
       "Berkas cadangan tidak terbaca"},
      {"empty", "rahasia-kantor", "", 400, "Berkas ini bukan cadangan Tavro Meeting"},
      {"wrong password", "rahasia-kantoR", data, 400,
       "Kata sandi salah atau berkas cadangan rusak"},
  };
  // Padding exists only when the file size is not a multiple of three, so this case is added only
  // then.
  if (unpadded != data) {
    cases.push_back(
        {"closing = left out", "rahasia-kantor", unpadded, 400, "Berkas cadangan tidak terbaca"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call("POST", "/api/restore", restore_body(c.password, c.data));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(parse_json(r.body).value()["error"], c.error);
  }

  // Both rows are added after the download; the restore must leave neither.
  put("meeting", "m2", "{}");
  put("login", "mine", "{}");
  // A trailing CRLF is accepted, unlike the line breaks inside the text.
  auto r = call("POST", "/api/restore", restore_body("rahasia-kantor", data + "\r\n"));
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = parse_json(r.body).value();
  // This is the download time, because the clock was never moved.
  EXPECT_EQ(answer["created_at"], 1769903999);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE id='m2'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='login'"), 0);
  EXPECT_EQ(newest_audit()["action"], "Cadangan dipulihkan");
}

// A restore under way keeps its turn from its head to its answer: a second one meanwhile is
// refused (before its body is read, on the wire), and the turn comes free with the answer.
TEST_F(BackupRoutes, OneRestoreAtATime) {
  put("meeting", "m1", R"({"topic":"Rapat"})");
  const std::string file = download("rahasia-kantor");
  const std::string body = restore_body(
      "rahasia-kantor",
      base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())));

  Request first = test::route_request("POST", "/api/restore", {"Content-Type: application/json"});
  // Planning alone takes the restore turn before any body exists; an empty answer means the plan
  // still has to run.
  std::optional<Plan> under_way = router_.plan(first);
  ASSERT_FALSE(under_way->answer);
  auto second = call("POST", "/api/restore", body);
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(parse_json(second.body).value()["error"],
            "Pemulihan cadangan lain sedang berjalan. Tunggu sampai selesai, lalu coba lagi.");
  // Only restores wait for the turn; a download still succeeds meanwhile.
  EXPECT_EQ(call("POST", "/api/backup", R"({"password":"rahasia-kantor"})").status, 200);

  first.body = body;
  EXPECT_EQ(router_.run(first, *under_way, false).status, 200);
  // Dropping the plan as well leaves nothing of the first restore held when the third one runs.
  under_way.reset();
  EXPECT_EQ(call("POST", "/api/restore", body).status, 200);
}

TEST_F(BackupRoutes, AutomaticFileRestoresWithAnyPasswordOnThisServerOnly) {
  put("meeting", "m1", R"({"topic":"Rapat"})");
  const std::string downloaded = download("rahasia-kantor");
  auto snapshot = parse_backup_file(std::vector<std::uint8_t>(downloaded.begin(), downloaded.end()),
                                    std::string("rahasia-kantor"), state_.vault->key());
  ASSERT_TRUE(snapshot.has_value());
  // Re-seals the snapshot in the automatic layout under this server's key.
  auto file = export_auto_backup(*snapshot, state_.vault->key());
  ASSERT_TRUE(file.has_value());
  const std::string data = base64_encode(*file);
  // The empty password passes because this layout ignores it.
  EXPECT_EQ(call("POST", "/api/restore", restore_body("", data)).status, 200);

  // A vault with another key stands for another server; the same file then fails exactly like a
  // wrong password.
  state_.vault = test::vault_of(99);
  auto other = call("POST", "/api/restore", restore_body("", data));
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(parse_json(other.body).value()["error"], "Kata sandi salah atau berkas cadangan rusak");
}

}  // namespace
}  // namespace tavro::test
