/*
 * Fixes the exact failure texts and line/column positions of the record reader, using Recurrence
 * as the target. It also covers the nesting limit, defaults, the value-based reader, plain JSON
 * values with their key ordering, and string and float formatting in the writer. Finally it checks
 * how read_body turns content-type, size, syntax and type errors into status codes with plain-text
 * messages. PrintTo lets gtest print a BodyRefusal when a comparison fails.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/body_reader.hpp"
#include "records/json.hpp"
#include "records/json_reader.hpp"
#include "records/json_writer.hpp"
#include "records/recurrence.hpp"

namespace tavro::test {
namespace {

struct Case {
  std::string input;
  std::string expected;  // the failure text, or "" when the read succeeds
};

// Turns a result into "" on success or the failure text, so one table holds both kinds of case.
std::string outcome(const JsonResult<Recurrence>& r) { return r ? "" : r.error().text(); }

TEST(RecordReader, FailureMessagesAndPositions) {
  // Integers must be exact: "1.0" and -0 count as floats, and 2^63 overflows i64. 2^64 is too
  // large even for an unsigned integer and is read as a float, while -2^63 fits. Duplicate keys
  // are refused here, unlike parse_json, which keeps the last. Unknown keys such as x are ignored.
  // A Recurrence array must have all five elements.
  const std::vector<Case> cases = {
      {R"({})", "missing field `kind` at line 1 column 2"},
      {R"({"kind":"weekly","kind":"daily"})", "duplicate field `kind` at line 1 column 23"},
      {R"({"kind":"weekly","kind" :"daily"})", "duplicate field `kind` at line 1 column 24"},
      {R"({"kind":"weekly","interval":"2"})",
       R"(invalid type: string "2", expected i64 at line 1 column 31)"},
      {R"({"kind":"weekly","interval":1.0})",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 31"},
      {R"({"kind":"weekly","interval":-0})",
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 30"},
      {R"({"kind":"weekly","interval":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 47"},
      {R"({"kind":"weekly","interval":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 48"},
      {R"({"kind":"weekly","interval":-9223372036854775808})", ""},
      {R"({"kind":"weekly","weekdays":[1,256]})",
       "invalid value: integer `256`, expected u8 at line 1 column 34"},
      {R"({"kind":"weekly","weekdays":[-1]})",
       "invalid value: integer `-1`, expected u8 at line 1 column 31"},
      {R"({"kind":"weekly","weekdays":7})",
       "invalid type: integer `7`, expected a sequence at line 1 column 29"},
      {R"({"kind":"weekly","weekdays":{}})",
       "invalid type: map, expected a sequence at line 1 column 28"},
      {R"({"kind":"weekly","interval":null})",
       "invalid type: null, expected i64 at line 1 column 32"},
      {R"({"kind":true})", "invalid type: boolean `true`, expected a string at line 1 column 12"},
      {"{\"kind\":\"a\\\"\\n\"", "EOF while parsing an object at line 1 column 15"},
      {R"({"kind":5,"x":1})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"{\n  \"kind\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 11"},
      {R"([])", "invalid length 0, expected struct Recurrence with 5 elements at line 1 column 2"},
      {R"(["weekly"])",
       "invalid length 3, expected struct Recurrence with 5 elements at line 1 column 10"},
      {R"(["weekly",1,[],null])",
       "invalid length 4, expected struct Recurrence with 5 elements at line 1 column 20"},
      {R"(["weekly",1,[],null,null])", ""},
      {R"(["weekly",1,[],null,null,1])", "trailing characters at line 1 column 26"},
      {R"(["weekly",1,[],null,null,])", "trailing comma at line 1 column 26"},
      {R"("x")", R"(invalid type: string "x", expected struct Recurrence at line 1 column 3)"},
      {R"(null)", "invalid type: null, expected struct Recurrence at line 1 column 4"},
      {R"({"kind":"weekly"} x)", "trailing characters at line 1 column 19"},
      {R"({"kind":"weekly",})", "trailing comma at line 1 column 18"},
      {R"({"kind":"weekly" "x":1})", "expected `,` or `}` at line 1 column 18"},
      {R"({"kind" "weekly"})", "expected `:` at line 1 column 9"},
      {R"({kind:1})", "key must be a string at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"({"kind":"weekly")", "EOF while parsing an object at line 1 column 16"},
      {R"({"kind":"wee)", "EOF while parsing a string at line 1 column 12"},
      {R"({"kind":"a\q"})", "invalid escape at line 1 column 12"},
      {"{\"kind\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string "
       "at line 1 column 11"},
      {R"({"kind":"a","x":01})", "invalid number at line 1 column 18"},
      {R"({"kind":"a","x":1.})", "invalid number at line 1 column 19"},
      {R"({"kind":"a","x":-})", "invalid number at line 1 column 18"},
      {R"({"kind":"a","x":tru})", "expected ident at line 1 column 20"},
      {R"({"kind":"a","x":x})", "expected value at line 1 column 17"},
      {R"({"kind":"weekly","count":null,"until":null,"tz":[{"a":[1,2.5e3]}]})", ""},
      {R"({"kind":"a","x":[1,2})", "expected `,` or `]` at line 1 column 21"},
      {R"({"kind":"a\u00e9\ud83d\ude00"})", ""},
      {R"({"kind":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(read_text<Recurrence>(c.input)), c.expected) << c.input;
  }
}

TEST(RecordReader, RecursionLimitIs128Levels) {
  // Puts `levels` arrays inside the record object. The prefix `{"kind":"a","x":` is 16 characters
  // long.
  auto nested = [](int levels) {
    return std::string(R"({"kind":"a","x":)") + std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']') + "}";
  };
  EXPECT_TRUE(read_text<Recurrence>(nested(127)));  // the object itself is the first level
  // The object counts as the first level, so 128 arrays make 129 levels and fail. The error points
  // after the 128th '[', at column 16 + 128 = 144.
  EXPECT_EQ(read_text<Recurrence>(nested(128)).error().text(),
            "recursion limit exceeded at line 1 column 144");
  // A bare value has no enclosing object, so 128 levels pass and 129 fail, at column 129.
  EXPECT_TRUE(parse_json(std::string(128, '[') + std::string(128, ']')));
  EXPECT_EQ(parse_json(std::string(129, '[') + std::string(129, ']')).error().text(),
            "recursion limit exceeded at line 1 column 129");
}

TEST(RecordReader, DefaultsAndRoundTrip) {
  // Unknown keys, even nested ones, are skipped. Missing ones take their defaults: interval 1, no
  // weekdays, no count.
  auto rule = read_text<Recurrence>(R"({"kind":"weekly","extra":{"k":[1,{"z":null}]}})");
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->interval, 1);
  EXPECT_TRUE(rule->weekdays.empty());
  EXPECT_FALSE(rule->count);
  EXPECT_EQ(write_text(*rule),
            R"({"kind":"weekly","interval":1,"weekdays":[],"count":null,"until":null})");
  Recurrence r{RecurrenceKind::weekly, 2, {1, 4}, 10, std::nullopt};
  EXPECT_EQ(write_text(r),
            R"({"kind":"weekly","interval":2,"weekdays":[1,4],"count":10,"until":null})");
  // The value form sorts keys alphabetically, unlike write_text, which keeps declaration order.
  EXPECT_EQ(dump_json(recurrence_to_value(r)),
            R"({"count":10,"interval":2,"kind":"weekly","until":null,"weekdays":[1,4]})");
  EXPECT_EQ(dump_json(recurrence_to_value(std::nullopt)), "null");
  // Both paths must give back an equal Recurrence, through text and through a JSON value.
  EXPECT_EQ(read_text<Recurrence>(write_text(r)).value(), r);
  EXPECT_EQ(read_value<Recurrence>(to_value(r)).value(), r);
}

TEST(RecordReader, ValuePathHasNoPositionAndCountsLongArrays) {
  // The value path has no source text, so its errors carry no line and column.
  EXPECT_EQ(read_value<Recurrence>(nlohmann::json::object()).error().text(),
            "missing field `kind`");
  EXPECT_EQ(read_value<Recurrence>(nlohmann::json{{"kind", "a"}, {"interval", "2"}}).error().text(),
            R"(invalid type: string "2", expected i64)");
  // Seven elements exceed the five fields, which this path reports as wanting fewer elements.
  EXPECT_EQ(
      read_value<Recurrence>(nlohmann::json::parse(R"(["a",1,[],null,null,7,8])")).error().text(),
      "invalid length 7, expected fewer elements in array");
}

TEST(JsonValues, DuplicateKeysKeepTheLastAndKeysComeOutInByteOrder) {
  // The second "b" replaces the first. Keys come out in byte order: "Z" (0x5A) sorts before "a",
  // and the UTF-8 bytes of é sort after "b".
  auto v = parse_json(R"({"b":1,"a":[true,null,-5,2.5],"b":"x","\u00e9":{},"Z":0})");
  ASSERT_TRUE(v);
  EXPECT_EQ(dump_json(*v), R"({"Z":0,"a":[true,null,-5,2.5],"b":"x","é":{}})");
  EXPECT_EQ(parse_json("[1] 2").error().text(), "trailing characters at line 1 column 5");
  // 1e400 does not fit a double and is refused at column 5.
  EXPECT_EQ(parse_json("1e400").error().text(), "number out of range at line 1 column 5");
  // Any number written with an exponent or minus zero is kept as a float, so -0 prints as -0.0 and
  // 1E2 prints as 100.0.
  EXPECT_EQ(dump_json(parse_json("-0").value()), "-0.0");
  EXPECT_EQ(dump_json(parse_json("1E2").value()), "100.0");
}

TEST(JsonWriter, TextsAndFloats) {
  std::string out;
  write_json_string(out, "a\"\\/\b\f\n\r\t\x01\x1f\xc3\xa9");
  EXPECT_EQ(out, "\"a\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\xc3\xa9\"");
  // Floats are written with the fewest digits that read back exactly. Decimal notation covers 1e-5
  // up to 1e15, with ".0" added to whole numbers; 1e16 and 1e-6 switch to exponent form.
  const std::vector<std::pair<double, std::string>> floats = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {12.34, "12.34"},
      {1e20, "1e20"},
      {1.5e20, "1.5e20"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {123456789012345680.0, "1.2345678901234568e17"},
  };
  for (const auto& [v, text] : floats) EXPECT_EQ(format_f64(v), text);
}

TEST(BodyReader, RefusalsArePlainTextWithStatusAndPath) {
  const std::string good = R"({"kind":"weekly"})";
  // The media type is compared case-insensitively, and parameters such as charset are ignored.
  EXPECT_TRUE(read_body<Recurrence>("application/json", good));
  EXPECT_TRUE(read_body<Recurrence>("Application/JSON; charset=utf-8", good));
  // Any media type ending in +json is accepted, but a bare "+json" subtype is not, as the refused
  // list shows.
  EXPECT_TRUE(read_body<Recurrence>("application/merge-patch+json", good));
  for (std::string_view ct : {"", "text/plain", "application/jsonx", "application/+json"}) {
    auto r = read_body<Recurrence>(ct, good);
    ASSERT_FALSE(r) << ct;
    EXPECT_EQ(r.error(),
              (BodyRefusal{415, "Expected request with `Content-Type: application/json`"}));
  }
  // A limit of 4 bytes is below the 17-byte body, so it fails with 413 before parsing.
  EXPECT_EQ(read_body<Recurrence>("application/json", good, 4).error(),
            (BodyRefusal{413, "Failed to buffer the request body: length limit exceeded"}));
  // Syntax errors get status 400 and type errors 422, each with its own prefix. The 422 text names
  // the failing path, such as weekdays[1], when the error lies inside a member.
  EXPECT_EQ(read_body<Recurrence>("application/json", "").error(),
            (BodyRefusal{400,
                         "Failed to parse the request body as JSON: EOF while parsing a value "
                         "at line 1 column 0"}));
  EXPECT_EQ(read_body<Recurrence>("application/json", R"({"kind":"a"}x)").error().status, 400);
  EXPECT_EQ(read_body<Recurrence>("application/json", R"({"kind":"a","weekdays":[1,300]})").error(),
            (BodyRefusal{422,
                         "Failed to deserialize the JSON body into the target type: "
                         "weekdays[1]: invalid value: integer `300`, expected u8 at line 1 "
                         "column 29"}));
  EXPECT_EQ(read_body<Recurrence>("application/json", R"({})").error(),
            (BodyRefusal{422,
                         "Failed to deserialize the JSON body into the target type: "
                         "missing field `kind` at line 1 column 2"}));
}

}  // namespace
}  // namespace tavro::test
namespace tavro {
// Must live in namespace tavro so gtest finds it by argument lookup and prints a BodyRefusal as
// status and text.
void PrintTo(const BodyRefusal& r, std::ostream* os) { *os << r.status << " " << r.text; }
}  // namespace tavro
