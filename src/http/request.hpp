#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/headers.hpp"
#include "records/status_words.hpp"

namespace tavro {

// The signed-in user of a request, filled by the session guard from the stored user.
struct CurrentUser {
  std::string id;
  std::string email;
  std::string name;
  Word<Role> role;
};

// The public-API client of a request: the name of the API token that let it in.
struct Caller {
  std::string name;
};

// The actor that audit entries name when no signed-in user causes the write.
inline constexpr std::string_view kDefaultActor = "Operator internal (belum terverifikasi)";

// One request as a handler sees it. Plain data, no server types: handlers and guards are ordinary
// synchronous functions over this.
struct Request {
  std::string method;  // as received, e.g. "GET"
  std::string target;  // the request target as received, query included
  std::string path;    // the target without its query, not percent-decoded; "/" when empty
  std::string query;   // the text after "?", not decoded; empty when there is none
  // The route's one braced segment, percent-decoded, and its name ("id", "provider", ...).
  std::string param_name;
  std::string param;
  Headers headers;
  std::string body;

  // Set by the guards; a handler behind the session guard always finds `current_user`, one
  // behind the token guard always finds `caller`.
  std::optional<CurrentUser> current_user;
  std::optional<Caller> caller;
  // Who the audit trail names for writes caused by this request.
  std::string actor = std::string(kDefaultActor);
};

}  // namespace tavro
