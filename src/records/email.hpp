#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"

namespace tavro {

// One e-mail of the outbox (item kind `email`).
struct Email {
  std::string id;
  std::vector<std::string> to;
  std::string subject;
  std::string body;  // may hold "[[kode-rahasia]]" where the sealed `secret` goes at delivery
  std::optional<std::string> ics;
  std::string ics_method;
  std::string status;  // queued, sent, failed
  std::int64_t attempts = 0;
  std::int64_t next_at = 0;
  std::string error;
  std::int64_t created_at = 0;
  std::string secret;           // sealed with the server key; emptied once no longer queued
  std::int64_t expires_at = 0;  // 0: never

  friend bool operator==(const Email&, const Email&) = default;
};

JsonResult<Email> decode_email(std::string_view text);

}  // namespace tavro
