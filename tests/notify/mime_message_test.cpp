/*
 * Pins the exact bytes that compose_mime produces from a MimeMessage, and the header helpers it
 * builds on: encode_unstructured and encode_display_name for header text, parse_mailbox for
 * address input, rfc5322_date and is_token. Output is compared either in full or by searching for
 * fragments. Encoded words are turned back into bytes with base64_decode through the local
 * decode_words helper. This way the tests check that text survives encoding unchanged and that no
 * CR or LF escapes into a new header line.
 */
#include "notify/mime_message.hpp"

#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "notify/mail_header.hpp"
#include "notify/mailbox.hpp"

namespace tavro::test {
namespace {

// Plain ASCII text gives a single 7bit part. Bare LF line ends become CRLF, a final CRLF is added,
// and a line that starts with a dot is left as it is.
TEST(MimeMessage, SinglePartTextIsByteForByte) {
  MimeMessage m;
  m.from = {"Tavro Meeting", "it@kantor.id"};
  m.to = {{"", "a@x.id"}, {"", "b@x.id"}};
  m.subject = "Undangan: Rapat";
  m.date = 1'700'000'000;
  m.text = "Halo\nBaris dua\n.titik";
  // Several recipients are joined with a comma and folded onto continuation lines that start with
  // a space.
  EXPECT_EQ(compose_mime(m),
            "From: \"Tavro Meeting\" <it@kantor.id>\r\n"
            "To: a@x.id,\r\n b@x.id\r\n"
            "Subject: Undangan: Rapat\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "Halo\r\nBaris dua\r\n.titik\r\n");
}

// The attachment makes the message multipart/mixed with boundary number 0. The non-ASCII text part
// goes base64, while the calendar part stays 7bit and gets a CRLF before the closing boundary.
TEST(MimeMessage, MultipartWithCalendarAndEncodedHeadersIsByteForByte) {
  MimeMessage m;
  // Quotes and backslashes in the name are escaped inside the quoted string.
  m.from = {"Tim \"IT\" \\ Kantor", "it@kantor.id"};
  m.to = {{"Budi \xCE\xA9", "budi@x.id"}};
  // A topic that tries to add a header: it must stay inside the Subject.
  m.subject = "Rapat\r\nBcc: x@y.id";
  m.date = 1'700'000'000;
  m.text = "Halo \xCE\xA9\n";
  m.attachment = MimeAttachment{"undangan.ics", "text/calendar; charset=utf-8; method=REQUEST",
                                "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"};
  EXPECT_EQ(compose_mime(m),
            "From: \"Tim \\\"IT\\\" \\\\ Kantor\" <it@kantor.id>\r\n"
            "To: =?utf-8?B?QnVkaSDOqQ==?= <budi@x.id>\r\n"
            "Subject: =?utf-8?B?UmFwYXQNCkJjYzogeEB5Lmlk?=\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"=_tavro_0\"\r\n"
            "\r\n"
            "--=_tavro_0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "SGFsbyDOqQ0K\r\n"
            "--=_tavro_0\r\n"
            "Content-Type: text/calendar; charset=utf-8; method=REQUEST\r\n"
            "Content-Disposition: attachment; filename=\"undangan.ics\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n\r\n"
            "--=_tavro_0--\r\n");
}

// The boundary number counts up until no part contains the marker. The text holds the 0 and 1
// forms, so 2 is used. An attachment with empty content still gets its headers and blank line, and
// an empty display name leaves the bare address.
TEST(MimeMessage, BoundaryAvoidsPartContentAndEmptyCalendarStillAttaches) {
  MimeMessage m;
  m.from = {"", "it@kantor.id"};
  m.to = {{"", "a@x.id"}};
  m.text = "--=_tavro_0 dan --=_tavro_1";
  m.attachment = MimeAttachment{"undangan.ics", "text/calendar; charset=utf-8; method=PUBLISH", ""};
  std::string text = compose_mime(m);
  EXPECT_NE(text.find("From: it@kantor.id\r\n"), std::string::npos);
  EXPECT_NE(text.find("boundary=\"=_tavro_2\""), std::string::npos);
  EXPECT_NE(text.find("filename=\"undangan.ics\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n\r\n"
                      "--=_tavro_2--\r\n"),
            std::string::npos);
}

// A 1000-byte line is longer than the 998-octet line limit of RFC 5322, so the text goes base64.
// The loop checks that every CRLF-ended line of the result stays within that limit.
TEST(MimeMessage, LongLinesAndControlCharactersGoBase64) {
  MimeMessage m;
  m.from = {"", "it@kantor.id"};
  m.to = {{"", "a@x.id"}};
  m.text = std::string(1000, 'a');
  std::string text = compose_mime(m);
  EXPECT_NE(text.find("Content-Transfer-Encoding: base64\r\n"), std::string::npos);
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    EXPECT_LE(end - at, 998u);
  }
}

// Decodes the encoded words of a header value written by encode_unstructured.
std::string decode_words(std::string_view value) {
  std::string out;
  while (!value.empty()) {
    // An encoded word starts with the ten-character =?utf-8?B? prefix, and its payload runs up to
    // the next ?=.
    auto start = value.find("=?utf-8?B?");
    auto end = value.find("?=", start + 10);
    EXPECT_NE(start, std::string_view::npos);
    auto bytes = base64_decode(value.substr(start + 10, end - start - 10));
    EXPECT_TRUE(bytes.has_value());
    out.append(bytes->begin(), bytes->end());
    value.remove_prefix(end + 2);
    // A fold between words is CRLF plus one space; it is dropped so that the next word starts at
    // the front.
    if (value.starts_with("\r\n ")) value.remove_prefix(3);
  }
  return out;
}

TEST(MailHeader, UnstructuredTexts) {
  // Plain printable ASCII passes through unchanged, and an empty text stays empty.
  EXPECT_EQ(encode_unstructured("Subject", "Rapat bulanan"), "Rapat bulanan");
  EXPECT_EQ(encode_unstructured("Subject", ""), "");
  // Texts a reader would take for encoded words are encoded themselves.
  EXPECT_EQ(encode_unstructured("Subject", "=?x?"), "=?utf-8?B?PT94Pw==?=");
  // A tab makes the whole text encoded, just as a lookalike encoded word does.
  EXPECT_EQ(encode_unstructured("Subject", "a\tb"), "=?utf-8?B?YQli?=");

  // Long non-ASCII texts fold into words of at most 75 characters, never splitting a character.
  std::string topic;
  // Forty lines of non-ASCII text with CRLF give a value far too long for one encoded word.
  for (int i = 0; i < 40; ++i) topic += "Rapat \xE2\x80\x94 \xCE\xA9\r\n";
  std::string value = encode_unstructured("Subject", topic);
  EXPECT_EQ(decode_words(value), topic);
  // Each folded piece is at most 75 characters and decodes on its own. Its first decoded byte is
  // never a UTF-8 continuation byte, which would mean the previous word ended in the middle of a
  // character.
  for (std::size_t at = 0, end; at < value.size(); at = end + 3) {
    end = value.find("\r\n ", at);
    if (end == std::string::npos) end = value.size();
    EXPECT_LE(end - at, 75u);
    auto word = decode_words(value.substr(at, end - at));
    EXPECT_NE(static_cast<unsigned char>(word.front()) & 0xC0, 0x80u) << "split character";
  }
  // Every CR and LF left is part of a fold.
  std::string without_folds = value;
  for (auto at = without_folds.find("\r\n "); at != std::string::npos;
       at = without_folds.find("\r\n ")) {
    without_folds.erase(at, 3);
  }
  EXPECT_EQ(without_folds.find_first_of("\r\n"), std::string::npos);
}

// ASCII names are quoted, which keeps commas and angle brackets inside the name; a name with CR or
// LF becomes an encoded word instead.
TEST(MailHeader, DisplayNames) {
  EXPECT_EQ(encode_display_name("Tavro Meeting"), "\"Tavro Meeting\"");
  EXPECT_EQ(encode_display_name("a, b <c@d.id>"), "\"a, b <c@d.id>\"");
  EXPECT_EQ(encode_display_name("x\r\nBcc: y@z.id"), "=?utf-8?B?eA0KQmNjOiB5QHouaWQ=?=");
}

// parse_mailbox trims its input. It accepts a bare address, or an angle-bracket form with an
// optional plain or quoted name, plus whatever is_valid_email allows. It refuses unbalanced
// brackets, text after the closing bracket, a bracket inside the address, control bytes, malformed
// UTF-8, and CR LF that could start a new SMTP command.
TEST(Mailbox, ReadsWhatTheOutboxAcceptsAndRefusesWhatCouldBreakALine) {
  struct Case {
    std::string text;
    bool ok;
    std::string name;
    std::string address;
  };
  const Case cases[] = {
      {"budi@kantor.id", true, "", "budi@kantor.id"},
      {"  budi@kantor.id ", true, "", "budi@kantor.id"},
      {"Budi <budi@kantor.id>", true, "Budi", "budi@kantor.id"},
      {"\"Budi, IT\" <budi@kantor.id>", true, "Budi, IT", "budi@kantor.id"},
      {"<budi@kantor.id>", true, "", "budi@kantor.id"},
      // Everything is_valid_email accepts is sendable: dots in a row, a second @, non-ASCII.
      {"a..b@kantor.id", true, "", "a..b@kantor.id"},
      {".a@kantor.id", true, "", ".a@kantor.id"},
      {"a@b@kantor.id", true, "", "a@b@kantor.id"},
      {"s\xC3\xA9kr\xC3\xA9taris@kantor.id", true, "", "s\xC3\xA9kr\xC3\xA9taris@kantor.id"},
      {"", false, "", ""},
      {"budi", false, "", ""},
      {"budi@kantor.id>", false, "", ""},
      {"Budi <budi@kantor.id", false, "", ""},
      {"Budi <budi@kantor.id> x", false, "", ""},
      {"a<b@kantor.id", false, "", ""},
      {"bu\x01"
       "di@kantor.id",
       false, "", ""},
      {"budi@kantor.id\x7f", false, "", ""},
      {"bu\xC2\x85"
       "di@kantor.id",
       false, "", ""},
      {"budi@kan\xFFtor.id", false, "", ""},
      {"budi@kantor.id\r\nRCPT TO:<x@y.id>", false, "", ""},
  };
  for (const auto& c : cases) {
    auto m = parse_mailbox(c.text);
    // PrintToString keeps the control bytes of a failing case readable in the message.
    ASSERT_EQ(m.has_value(), c.ok) << ::testing::PrintToString(c.text);
    if (!c.ok) continue;
    EXPECT_EQ(m->name, c.name) << c.text;
    EXPECT_EQ(m->address, c.address) << c.text;
  }
}

// Dates come out in UTC with an unpadded day and a +0000 zone. is_token accepts letters and
// hyphens, but refuses empty text, spaces, separators such as ; and =, quotes, CR LF and non-ASCII
// bytes.
TEST(MimeMessage, DatesAndTokens) {
  EXPECT_EQ(rfc5322_date(0), "Thu, 1 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(rfc5322_date(1'800'000'000), "Fri, 15 Jan 2027 08:00:00 +0000");
  EXPECT_TRUE(is_token("REQUEST"));
  EXPECT_TRUE(is_token("X-CUSTOM"));
  for (std::string bad : {"", "RE QUEST", "A;B", "\"A\"", "A\r\nB", "A=B", "\xC3\xA9"}) {
    EXPECT_FALSE(is_token(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavro::test
