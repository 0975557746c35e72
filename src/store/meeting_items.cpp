#include "store/meeting_items.hpp"

#include "store/store_errors.hpp"

namespace tavro {

namespace {

// Running meetings are few; the text filter lets the database skip every other meeting body
// instead of handing all of them over for decoding.
constexpr std::string_view kLiveMeetingsSql =
    "SELECT body FROM items WHERE kind='meeting' AND body LIKE '%\"execution\":\"live\"%' "
    "ORDER BY id";

}  // namespace

Result<std::vector<std::string>> list_live_meeting_texts(WriteTx& tx) {
  auto rows = tx.run(kLiveMeetingsSql);
  if (!rows) return storage_error(rows.error());
  std::vector<std::string> out;
  out.reserve(rows->rows.size());
  for (const auto& row : rows->rows) {
    auto text = row.text(0);
    if (!text) return storage_error(text.error());
    out.emplace_back(std::move(*text));
  }
  return out;
}

}  // namespace tavro
