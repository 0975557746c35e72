/*
 * Turns a verified provider identity into a local user, and stores calendar links.
 * resolve_sso_user reads all user rows in one write transaction and matches the lower-cased
 * address exactly. It then either signs in an existing active account or, when auto-creation and
 * the address's domain allow it, creates one. In both cases check_subject binds the account to the
 * provider's subject in that same transaction before the commit. Rows that do not read but may
 * hold the address block sign-in. store_calendar_link renews the first link found for the user and
 * provider or creates one, sealing the refresh token.
 */
#include "sso/sso_identity.hpp"

#include <fmt/format.h>

#include "accounts/users.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"
#include "core/uuid.hpp"
#include "http/request.hpp"
#include "records/json_members.hpp"
#include "sso/sso_texts.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// Which provider account an account answers to: item (sso_subject, "{provider}:{user id}").

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Lower-cases only A to Z, byte by byte, so non-ASCII characters must match exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view email_domain(std::string_view key) {
  auto at = key.find('@');
  if (at == std::string_view::npos) return {};
  std::string_view rest = key.substr(at + 1);
  return rest.substr(0, rest.find('@'));
}

// Binds the account to the subject on its first sign-in with the provider; afterwards only that
// subject passes. Gives the failure message, or nothing.
Result<std::string> check_subject(WriteTx& tx, SsoProvider provider, const User& user,
                                  std::string_view subject) {
  // The key joins the provider word and the local user id, so an account holds at most one bound
  // subject per provider.
  std::string id = fmt::format("{}:{}", word_text(provider), user.id);
  auto bound = get_json_item(tx, kSsoSubjectKind, id);
  // A bound subject must match exactly. A mismatch comes back as a message in the value, not as an
  // error, so the caller can redirect with it.
  if (bound) {
    bool same = json_text(json_member(*bound, "subject")) == subject;
    return same ? std::string() : std::string(kSsoOtherSubject);
  }
  // Only not-found means unbound; any other read error aborts instead of binding again.
  if (!is_not_found(bound.error())) return bound.error();
  nlohmann::json body = {
      {"provider", word_text(provider)}, {"subject", subject}, {"user_id", user.id}};
  if (auto r = put_json_item(tx, kSsoSubjectKind, id, body); !r) return r.error();
  return std::string();
}

}  // namespace

// Entries are trimmed and stripped of leading '@', then compared ignoring ASCII case, so "
// @Kantor.co.id" accepts "kantor.co.id". An entry left empty matches only an empty domain.
bool domain_in_allowed_list(const std::vector<std::string>& allowed, std::string_view domain) {
  for (const std::string& entry : allowed) {
    std::string_view d = trim_white_space(entry);
    while (!d.empty() && d.front() == '@') d.remove_prefix(1);
    if (ascii_iequals(d, domain)) return true;
  }
  return false;
}

SsoUserOutcome resolve_sso_user(const AppState& state, SsoProvider provider,
                                const VerifiedIdentity& identity, const SsoSettings& settings) {
  SsoUserOutcome out;
  auto failed = [&out](std::string message) {
    out.failure = std::move(message);
    return out;
  };
  // A token without sub cannot be bound, so it is refused before any store access.
  if (identity.subject.empty()) return failed(std::string(kSsoBadIdToken));
  // Matching below is exact equality with the stored address, so it finds only accounts stored in
  // this trimmed, lower-cased form.
  const std::string key = to_lower_full(trim_white_space(identity.email));
  const std::string_view word = word_text(provider);

  // The user lookup, subject binding, user write and audit entry all share this transaction, and
  // every failure returns before the commit.
  auto tx = begin_write(*state.pool);
  if (!tx) return failed(tx.error().message);
  auto rows = read_user_rows_tx(*tx);
  if (!rows) return failed(rows.error().message);
  const User* found = nullptr;
  for (const User& u : rows->users) {
    if (u.email == key) {
      found = &u;
      break;
    }
  }
  // An existing account: an inactive one is refused. Otherwise its subject must match or is bound
  // now, and the provider word is recorded on the user.
  if (found != nullptr) {
    if (!found->active) return failed(std::string(kSsoInactive));
    User user = *found;
    auto subject = check_subject(*tx, provider, user, identity.subject);
    if (!subject) return failed(subject.error().message);
    if (!subject->empty()) return failed(std::move(*subject));
    user.provider = std::string(word);
    if (auto r = put_user(*tx, user); !r) return failed(r.error().message);
    if (auto r = tx->commit(); !r) return failed(r.error().message);
    out.user = std::move(user);
    return out;
  }

  // A user row that does not read may be this address's own account: its owner is told that
  // the row needs mending, not that the address is unknown, and no second account is made for it
  // while the row waits. That holds whether or not an account would be made here: an
  // administrator's add of the address is refused the same way. Past rows that show other
  // addresses, the address is as unknown as without them.
  if (const auto held = unreadable_row_holding(rows->unreadable, key)) {
    log_event(
        LogLevel::warn, "tavro_meeting::sso",
        "sign-on refused: a user row that does not read may hold the address",
        {{"kind", "user"}, {"id", held->row->id}, {"address_shown", held->shown ? "yes" : "no"}});
    // held->shown picks which message is used; both formats receive the row id.
    return failed(fmt::format(
        fmt::runtime(held->shown ? kSsoAddressOfUnreadable : kSsoUnreadableUser), held->row->id));
  }
  // Creation needs auto_create and the address's domain in the allowed list; failing either, the
  // address is reported as not registered.
  if (!settings.auto_create ||
      !domain_in_allowed_list(settings.allowed_domains, email_domain(key))) {
    return failed(fmt::format(fmt::runtime(kSsoNotRegistered), key));
  }
  User user;
  user.id = new_uuid();
  user.email = key;
  std::string_view name = trim_white_space(identity.name);
  // A blank name falls back to the address.
  user.name = name.empty() ? key : std::string(name);
  // When the configured default role reports no value, requester is used.
  user.role = settings.default_role.value() ? settings.default_role : Word<Role>(Role::requester);
  user.active = true;
  user.created_at = state.clock.now_unix();
  user.provider = std::string(word);
  if (auto r = put_user(*tx, user); !r) return failed(r.error().message);
  // A new account has no bound subject yet, so this writes the binding and no mismatch can come
  // back.
  if (auto r = check_subject(*tx, provider, user, identity.subject); !r) {
    return failed(r.error().message);
  }
  if (auto r = insert_audit_entry(*tx, "Pengguna dibuat lewat SSO",
                                  fmt::format("{} ({})", key, user.role.text()), key);
      !r) {
    return failed(r.error().message);
  }
  if (auto r = tx->commit(); !r) return failed(r.error().message);
  out.user = std::move(user);
  return out;
}

Result<Link> store_calendar_link(const AppState& state, SsoProvider provider,
                                 std::string_view email, std::string_view refresh_token,
                                 std::string_view user_id) {
  const std::string_view word = word_text(provider);
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto links = list_items<Link>(*tx);
  if (!links) return links.error();
  Link link;
  bool renewed = false;
  // The first existing link of this user and provider is reused with its id, scope and creation
  // time. Otherwise a new link starts with scope "all".
  for (const Link& l : *links) {
    if (l.user_id == user_id && l.provider == word) {
      link = l;
      renewed = true;
      break;
    }
  }
  if (!renewed) {
    link.id = new_uuid();
    link.user_id = std::string(user_id);
    link.provider = std::string(word);
    link.scope = "all";
    link.created_at = state.clock.now_unix();
  }
  // Both paths set the address and token again, reset last_sync to 0 and clear any stored error.
  // Only the sealed token is kept.
  link.email = to_lower_full(email);
  link.refresh_token = seal_secret(*state.vault, refresh_token);
  link.last_sync = 0;
  link.error.clear();
  if (auto r = put_item(*tx, link.id, link); !r) return r.error();
  // The actor is kDefaultActor, as no request actor reaches this function.
  if (auto r = insert_audit_entry(*tx, "Kalender dihubungkan",
                                  fmt::format("{} ({})", link.email, word), kDefaultActor);
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return link;
}

}  // namespace tavro
