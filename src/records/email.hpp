#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// One e-mail of the outbox (kind `email`).
struct Email {
  std::string id;
  std::vector<std::string> to;
  std::string subject;
  std::string body;
  std::optional<std::string> ics;
  std::string ics_method;
  Word<EmailStatus> status = EmailStatus::queued;  // `sent` and `failed` are final
  std::int64_t attempts = 0;
  std::int64_t next_at = 0;
  std::string error;
  std::int64_t created_at = 0;
  std::string secret;  // sealed one-time code, replaces "[[kode-rahasia]]" at delivery
  std::int64_t expires_at = 0;

  friend bool operator==(const Email&, const Email&) = default;
};

}  // namespace tavro
