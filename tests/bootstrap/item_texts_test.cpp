#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bootstrap/item_texts.hpp"
#include "http/response.hpp"

namespace tavro::test {
namespace {

// The array text of `texts` (elements joined by commas), as the pieces of `out` carry it.
std::string written(const ItemTexts& texts) {
  PieceWriter out;
  out.text() += '[';
  texts.write_to(out);
  out.text() += ']';
  return join_pieces(out.finish());
}

std::string expected(const std::map<std::string, std::string>& model) {
  std::string out = "[";
  for (const auto& [id, text] : model) {
    if (out.size() > 1) out += ',';
    out += text;
  }
  return out + "]";
}

// Elements of some kilobytes each, so that a few hundred of them make many chunks.
std::string element(const std::string& id, int version, std::size_t size) {
  return fmt::format(R"({{"id":"{}","v":{},"pad":"{}"}})", id, version, std::string(size, 'x'));
}

ItemTexts built(const std::map<std::string, std::string>& model) {
  ItemTexts::Builder builder;
  for (const auto& [id, text] : model) builder.add_text(id, text);
  return builder.finish();
}

// Changes at random over a model: after each round the shared chunks give the same array as
// the model, also where changes fall before the first element, after the last, on chunk bounds,
// or empty whole chunks; chunks stay few however the array grows and shrinks.
TEST(ItemTexts, ChangesKeepTheArrayOfAFreshBuild) {
  std::mt19937 random(20240611);
  std::map<std::string, std::string> model;
  for (int i = 0; i < 400; ++i) {
    const std::string id = fmt::format("m{:05}", i * 10);
    model[id] = element(id, 0, 2000 + i % 7 * 500);
  }
  ItemTexts texts = built(model);
  ASSERT_TRUE(written(texts) == expected(model));
  ASSERT_GT(texts.chunks(), 3u);

  for (int round = 1; round <= 100; ++round) {
    SCOPED_TRACE(round);
    std::map<std::string, std::optional<std::string>> wanted;
    const int count = round % 10 == 0 ? 120 : 1 + static_cast<int>(random() % 4);
    for (int n = 0; n < count; ++n) {
      const std::string id = fmt::format("m{:05}", static_cast<int>(random() % 4200));
      const int what = static_cast<int>(random() % 3);
      // Removals outweigh additions in the middle rounds, so the array shrinks and grows again.
      const bool remove = what == 0 || (round > 30 && round < 60 && what == 1);
      if (remove) {
        wanted[id] = std::nullopt;
      } else {
        wanted[id] = element(id, round, 500 + random() % 6000);
      }
    }
    std::vector<ItemTexts::Change> changes;
    for (auto& [id, text] : wanted) {
      changes.push_back({id, text});
      if (text) {
        model[id] = *text;
      } else {
        model.erase(id);
      }
    }
    const ItemTexts before = texts;
    const std::string before_text = written(before);
    texts = texts.with(changes);
    ASSERT_TRUE(written(texts) == expected(model));
    // The chunks the old one shares are left as they were, for the answers still sending them.
    ASSERT_TRUE(written(before) == before_text);
    std::vector<std::string> ids;
    for (const auto& [id, text] : model) ids.push_back(id);
    ASSERT_EQ(texts.ids(), ids);
    ASSERT_EQ(texts.size(), model.size());
    // A fresh build needs about one chunk per 256 KiB; changed ones may be up to twice that
    // or short, but never splinter into many.
    if (round % 10 == 0) {
      const std::size_t fresh = built(model).chunks();
      ASSERT_LE(texts.chunks(), 2 * fresh + 2) << fresh;
    }
  }
}

TEST(ItemTexts, EmptyArraysAndArraysEmptied) {
  ItemTexts empty;
  EXPECT_EQ(written(empty), "[]");
  EXPECT_EQ(written(empty.with({{"a", "1"}, {"b", "2"}})), "[1,2]");
  const ItemTexts gone = empty.with({{"a", "1"}}).with({{"a", std::nullopt}});
  EXPECT_EQ(written(gone), "[]");
  EXPECT_EQ(gone.size(), 0u);
  EXPECT_EQ(written(gone.with({{"z", "26"}})), "[26]");
  EXPECT_EQ(written(built({})), "[]");
  EXPECT_EQ(written(empty.with({{"x", std::nullopt}})), "[]");
}

// Every element of one chunk removed at once, the first, one in the middle or the last, then
// changes on both sides of where it was.
TEST(ItemTexts, AChunkEmptiedWhole) {
  std::map<std::string, std::string> model;
  for (int i = 0; i < 300; ++i) {
    const std::string id = fmt::format("m{:05}", i);
    model[id] = element(id, 0, 4000);
  }
  const ItemTexts full = built(model);
  const auto sizes = full.chunk_sizes();
  ASSERT_GE(sizes.size(), 3u);
  const auto ids = full.ids();
  std::size_t first = 0;
  for (std::size_t k = 0; k < sizes.size(); first += sizes[k], ++k) {
    SCOPED_TRACE(k);
    auto left = model;
    std::vector<ItemTexts::Change> removed;
    for (std::size_t i = first; i < first + sizes[k]; ++i) {
      removed.push_back({ids[i], std::nullopt});
      left.erase(ids[i]);
    }
    ItemTexts texts = full.with(removed);
    ASSERT_TRUE(written(texts) == expected(left));
    // Before it, back inside it, after it, and at both ends.
    std::map<std::string, std::string> around = {
        {ids.front(), "0"}, {ids[first + sizes[k] / 2], "1"}, {ids.back(), "2"}};
    if (first > 0) around[ids[first - 1]] = "3";
    if (first + sizes[k] < ids.size()) around[ids[first + sizes[k]]] = "4";
    std::vector<ItemTexts::Change> changes;
    for (const auto& [id, text] : around) {
      changes.push_back({id, text});
      left[id] = text;
    }
    texts = texts.with(changes);
    ASSERT_TRUE(written(texts) == expected(left));
    ASSERT_EQ(texts.ids().size(), left.size());
  }
}

// An unchanged chunk goes out where it lies: answers sent from an older array and from a newer
// one share its bytes rather than copies of them.
TEST(ItemTexts, UnchangedChunksAreSharedNotCopied) {
  std::map<std::string, std::string> model;
  for (int i = 0; i < 300; ++i) {
    const std::string id = fmt::format("m{:05}", i);
    model[id] = element(id, 0, 4000);
  }
  const ItemTexts before = built(model);
  const ItemTexts after = before.with({{"m00150", element("m00150", 1, 4000)}});
  PieceWriter a;
  PieceWriter b;
  before.write_to(a);
  after.write_to(b);
  const auto pa = a.finish();
  const auto pb = b.finish();
  ASSERT_EQ(pa.size(), pb.size());
  std::size_t shared = 0;
  for (std::size_t i = 0; i < pa.size(); ++i) shared += pa[i].bytes.data() == pb[i].bytes.data();
  EXPECT_EQ(shared, pa.size() - 1);
}

}  // namespace
}  // namespace tavro::test
