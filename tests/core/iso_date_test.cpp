/*
 * Checks parse_iso_date against a table of texts, each paired with the CivilDate it must give, or
 * with nullopt when the text must be refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "core/iso_date.hpp"

namespace tavro::test {
namespace {

TEST(ParseIsoDate, AcceptsTheDocumentedFormsOnly) {
  // Accepted forms take an optional sign, unpadded or space-padded month and day, and signed years
  // up to 262142. Refused forms include impossible days such as 2100-02-29 (a century year not
  // divisible by 400), trailing text or a trailing space, other separators, a five-digit unsigned
  // year and a three-digit month.
  const std::pair<const char*, std::optional<CivilDate>> cases[] = {
      {"2026-03-05", CivilDate{2026, 3, 5}},
      {"2026-3-5", CivilDate{2026, 3, 5}},
      {"+2026-03-05", CivilDate{2026, 3, 5}},
      {" 2026- 3- 5", CivilDate{2026, 3, 5}},
      {"-44-03-15", CivilDate{-44, 3, 15}},
      {"+262142-12-31", CivilDate{262142, 12, 31}},
      {"2028-02-29", CivilDate{2028, 2, 29}},
      {"2026-02-30", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2100-02-29", std::nullopt},
      {"05-03-2026x", std::nullopt},
      {"2026/03/05", std::nullopt},
      {"20260-03-05", std::nullopt},
      {"2026-03-05 ", std::nullopt},
      {"2026-13-05", std::nullopt},
      {"2026-00-05", std::nullopt},
      {"+262143-01-01", std::nullopt},
      {"", std::nullopt},
      {"2026-03-", std::nullopt},
      {"2026-003-05", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_iso_date(text), expected);
  }
}

}  // namespace
}  // namespace tavro::test
