// An office that rolls back to one of the two releases before this one, as it does when a
// release misbehaves, finds its store opened and changed by this one: each earlier release must
// start on it and serve. The files in earlier_releases/ hold what each of them runs at its start
// and on the change table while it serves, as it sent them, and what each answer it read was (see
// the head of each file). Every statement must succeed on a store this program made and wrote,
// and answer what that release was answered: a release that reads another answer takes another
// path than the one replayed, repairing what it finds changed or reading the board whole at every
// poll. This program must then follow changes on the store as ever when it comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/item_changes.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using nlohmann::json;

// One line of a release's file: a statement of the release, with the answer it read if it read
// one, or a statement a hand ran meanwhile on a connection of its own.
struct Step {
  std::string sql;
  bool by_hand = false;
  std::optional<json> answer;
};

std::vector<Step> steps_of(const std::string& release, bool postgres) {
  const std::filesystem::path file = std::filesystem::path(TAVRO_SOURCE_DIR) /
                                     "tests/store/earlier_releases" /
                                     (release + (postgres ? "-postgres.sql" : "-sqlite.sql"));
  std::ifstream in(file);
  EXPECT_TRUE(in) << file;
  constexpr std::string_view kAnswer = "-- answer: ";
  constexpr std::string_view kHand = "-- hand: ";
  std::vector<Step> out;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(kAnswer)) {
      EXPECT_TRUE(!out.empty() && !out.back().by_hand && !out.back().answer) << line;
      if (!out.empty()) out.back().answer = json::parse(line.substr(kAnswer.size()));
    } else if (line.starts_with(kHand)) {
      out.push_back({line.substr(kHand.size()), true, std::nullopt});
    } else if (!line.empty() && !line.starts_with("--")) {
      out.push_back({line, false, std::nullopt});
    }
  }
  return out;
}

// The values the answers named so far ("${name}" in the files), as texts.
using Names = std::map<std::string, std::string>;

std::optional<std::string> name_in(const json& cell) {
  if (!cell.is_string()) return std::nullopt;
  const auto& text = cell.get_ref<const std::string&>();
  if (!text.starts_with("${") || !text.ends_with("}")) return std::nullopt;
  return text.substr(2, text.size() - 3);
}

bool is_wildcard(const json& cell) { return cell == "*" || name_in(cell).has_value(); }

json cell_of(const DbValue& value) {
  if (const auto* n = std::get_if<std::int64_t>(&value)) return *n;
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  return nullptr;
}

json answer_of(const DbRows& rows) {
  json out = json::array();
  for (const DbRow& row : rows.rows) {
    json cells = json::array();
    for (const DbValue& value : row.values) cells.push_back(cell_of(value));
    out.push_back(std::move(cells));
  }
  return out;
}

bool cell_matches(const json& want, const json& got, Names& names) {
  if (got.is_null()) return want.is_null();
  if (want == "*") return true;
  if (auto name = name_in(want)) {
    const std::string text = got.is_string() ? got.get<std::string>() : got.dump();
    const auto [at, fresh] = names.try_emplace(*name, text);
    return fresh || at->second == text;
  }
  return want == got;
}

bool row_matches(const json& want, const json& got, Names& names) {
  if (!want.is_array() || want.size() != got.size()) return false;
  for (std::size_t c = 0; c < want.size(); ++c) {
    if (!cell_matches(want[c], got[c], names)) return false;
  }
  return true;
}

// The rows in any order, as a release that reads a catalogue takes them: each row written
// exactly is looked for first, then each with a wildcard among the rows left.
bool answer_matches(const json& want, const json& got, Names& names) {
  if (!want.is_array() || want.size() != got.size()) return false;
  std::vector<std::size_t> order(want.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) {
    return std::none_of(want[i].begin(), want[i].end(), is_wildcard);
  });
  Names named = names;
  std::vector<bool> taken(got.size(), false);
  for (const std::size_t i : order) {
    bool found = false;
    for (std::size_t j = 0; j < got.size() && !found; ++j) {
      Names trial = named;
      if (taken[j] || !row_matches(want[i], got[j], trial)) continue;
      taken[j] = found = true;
      named = std::move(trial);
    }
    if (!found) return false;
  }
  names = std::move(named);
  return true;
}

// The statement with each "${name}" replaced by the value an earlier answer gave it.
std::optional<std::string> with_names(std::string sql, const Names& names) {
  for (auto at = sql.find("${"); at != std::string::npos; at = sql.find("${", at)) {
    const auto end = sql.find('}', at);
    if (end == std::string::npos) return std::nullopt;
    const auto value = names.find(sql.substr(at + 2, end - at - 2));
    if (value == names.end()) return std::nullopt;
    sql.replace(at, end + 1 - at, value->second);
    at += value->second.size();
  }
  return sql;
}

// The release's statements on one connection of its own, as at its start, its writes passed
// over by the change table as a serving release's are; the hand's on another. The first that
// fails or reads another answer ends the replay: the release would go on otherwise from there.
void replay(const TestDb& db, const std::string& release) {
  auto pool = db.connect(Clock{}, ItemChangeTracking::told_in_process);
  auto hand = db.connect();
  auto conn = pool->acquire().value();
  Names names;
  for (const Step& step : steps_of(release, db.is_postgres())) {
    if (step.by_hand) {
      auto r = hand->run(step.sql);
      ASSERT_TRUE(r) << step.sql << "\n" << r.error().text;
      continue;
    }
    const auto sql = with_names(step.sql, names);
    ASSERT_TRUE(sql) << "no answer named what this statement takes: " << step.sql;
    auto rows = conn->run(*sql, {});
    ASSERT_TRUE(rows) << *sql << "\n" << rows.error().text;
    if (!step.answer) continue;
    const json got = answer_of(*rows);
    ASSERT_TRUE(answer_matches(*step.answer, got, names))
        << *sql << "\nexpected: " << step.answer->dump() << "\ngot:      " << got.dump();
  }
}

// Reads the changes since `after`, finds the hand's change to `id` among them, and lets go of
// them, as the board does at a poll; the mark read up to.
ItemChangeMark follow(Pool& pool, const ItemChangeMark& after, const std::string& id) {
  auto since = item_changes_since(pool, after, 100).value();
  EXPECT_TRUE(since) << "the changes since the last reading cannot be told: " << id;
  if (!since) return after;
  EXPECT_NE(std::find(since->items.begin(), since->items.end(), ItemKey{"catatan-luar", id}),
            since->items.end())
      << id;
  EXPECT_TRUE(forget_item_changes(pool, since->through));
  return since->through;
}

// This program's writes and a hand's, followed as the board follows them and the window
// trimmed, so that the change table and its note hold what a store in use holds. The hand writes
// a kind that the board does not show.
void use(const TestDb& db, const std::string& round) {
  auto pool = db.connect(Clock{}, ItemChangeTracking::told_in_process);
  auto hand = db.connect();
  ItemChangeMark mark = item_change_mark(*pool).value();
  {
    auto tx = begin_write(*pool).value();
    ASSERT_TRUE(put_item_text(tx, "meeting", "m-" + round, "{}"));
    ASSERT_TRUE(tx.commit());
  }
  const std::string id = "h-" + round;
  ASSERT_TRUE(
      hand->run("INSERT INTO items(kind,id,body) VALUES('catatan-luar','" + id + "','{}')"));
  mark = follow(*pool, mark, id);
  ASSERT_TRUE(hand->run("DELETE FROM items WHERE id='" + id + "'"));
  mark = follow(*pool, mark, id);
  ASSERT_TRUE(trim_item_changes(*pool, 1));
}

TEST(EarlierReleases, StartAndServeOnAStoreThisProgramOpened) {
  TestDb db;
  {
    auto pool = db.connect();
    // Served in the mode the releases are started in.
    ASSERT_TRUE(check_database_mode(*pool, "demo"));
    // As 445af05 left a store it opened: without the note's column `below`, which it dropped and
    // the next release brought back. This program adds it again wherever it is missing.
    if (db.is_postgres()) {
      ASSERT_TRUE(pool->run("ALTER TABLE item_changes_pruned DROP COLUMN below"));
    }
  }
  for (const std::string release : {"dd0f450", "f3cf4e1"}) {
    SCOPED_TRACE(release);
    use(db, release + "-before");
    replay(db, release);
    use(db, release + "-after");
  }
}

}  // namespace
}  // namespace tavro::test
