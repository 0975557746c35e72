#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/unicode.hpp"

namespace tavro {

// The stable orderings in which listed records are shown or worked through. Every one is a
// stable sort, so elements with equal keys keep their input order (ascending `id` for store
// lists), in descending orders too. Texts compare bytewise (std::string's order is unsigned
// byte order).

namespace ordering_detail {

template <class T, class Key>
void sort_by_key_asc(std::vector<T>& list, Key key) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
    return std::invoke(key, a) < std::invoke(key, b);
  });
}

// Reversed comparison, not a reversed list: equal keys keep their input order.
template <class T, class Key>
void sort_by_key_desc(std::vector<T>& list, Key key) {
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
    return std::invoke(key, b) < std::invoke(key, a);
  });
}

// The booking fields of a stored meeting sit in its `input`.
template <class M>
std::int64_t start_of(const M& m) {
  if constexpr (requires { m.input.start_at; }) {
    return m.input.start_at;
  } else {
    return m.start_at;
  }
}

template <class T>
const T& deref(const T& v) {
  return v;
}
template <class T>
const T& deref(const T* v) {
  return *v;
}
template <class T>
const T& deref(std::reference_wrapper<T> v) {
  return v.get();
}

}  // namespace ordering_detail

// Case-insensitive (less_nocase): full Unicode lower-casing, final sigma included, then bytewise.
template <class User>
void sort_users_by_name_nocase(std::vector<User>& users) {
  std::stable_sort(users.begin(), users.end(),
                   [](const User& a, const User& b) { return less_nocase(a.name, b.name); });
}

template <class Host>
void sort_hosts_by_name(std::vector<Host>& hosts) {
  ordering_detail::sort_by_key_asc(hosts,
                                   [](const Host& h) -> const std::string& { return h.name; });
}

template <class Holiday>
void sort_holidays_by_date(std::vector<Holiday>& holidays) {
  ordering_detail::sort_by_key_asc(holidays,
                                   [](const Holiday& h) -> const std::string& { return h.date; });
}

void sort_strings_asc(std::vector<std::string>& texts);
void sort_weekdays(std::vector<std::uint8_t>& days);

// Component by component, each bytewise; "/" and "\" both separate.
bool less_path(const std::filesystem::path& a, const std::filesystem::path& b);
void sort_backup_paths(std::vector<std::filesystem::path>& paths);

// `name` descending, bytewise; entries without a text `name` last, in input order.
void sort_backup_list_by_name_desc(std::vector<nlohmann::json>& entries);

// Entries whose `available` is the JSON true first; everything else after, in input order.
void sort_json_available_first(std::vector<nlohmann::json>& entries);

template <class R>
void sort_by_created_at_asc(std::vector<R>& list) {
  ordering_detail::sort_by_key_asc(list, [](const R& r) { return std::int64_t{r.created_at}; });
}
template <class R>
void sort_by_created_at_desc(std::vector<R>& list) {
  ordering_detail::sort_by_key_desc(list, [](const R& r) { return std::int64_t{r.created_at}; });
}

template <class Connection>
void sort_connections_by_created_at_asc(std::vector<Connection>& list) {
  sort_by_created_at_asc(list);
}
template <class Email>
void sort_emails_by_created_at_asc(std::vector<Email>& list) {
  sort_by_created_at_asc(list);
}
template <class Operation>
void sort_operations_by_created_at_asc(std::vector<Operation>& list) {
  sort_by_created_at_asc(list);
}
template <class Email>
void sort_emails_by_created_at_desc(std::vector<Email>& list) {
  sort_by_created_at_desc(list);
}
template <class Operation>
void sort_operations_by_created_at_desc(std::vector<Operation>& list) {
  sort_by_created_at_desc(list);
}
template <class Request>
void sort_requests_by_created_at_desc(std::vector<Request>& list) {
  sort_by_created_at_desc(list);
}
template <class ApiToken>
void sort_api_tokens_by_created_at_desc(std::vector<ApiToken>& list) {
  sort_by_created_at_desc(list);
}

template <class Audit>
void sort_audit_by_at_desc(std::vector<Audit>& list) {
  ordering_detail::sort_by_key_desc(list, [](const Audit& a) { return std::int64_t{a.at}; });
}

template <class Meeting>
void sort_meetings_by_start_asc(std::vector<Meeting>& list) {
  ordering_detail::sort_by_key_asc(list,
                                   [](const Meeting& m) { return ordering_detail::start_of(m); });
}

// References (pointers or reference_wrappers) to meetings held elsewhere.
template <class Ref>
void sort_meeting_refs_by_start_asc(std::vector<Ref>& refs) {
  ordering_detail::sort_by_key_asc(
      refs, [](const Ref& r) { return ordering_detail::start_of(ordering_detail::deref(r)); });
}

// `minutes` descending, then `name` ascending bytewise.
template <class Participant>
void sort_participants(std::vector<Participant>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Participant& a, const Participant& b) {
    if (a.minutes != b.minutes) return b.minutes < a.minutes;
    return a.name < b.name;
  });
}

// Available first, then fewer booked minutes, then the host id bytewise.
template <class Entry>
bool compare_host_candidates(const Entry& a, const Entry& b) {
  if (a.available != b.available) return a.available;
  if (a.booked_minutes != b.booked_minutes) return a.booked_minutes < b.booked_minutes;
  return a.host.id < b.host.id;
}

template <class Entry>
void sort_host_candidates(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return compare_host_candidates(a, b); });
}

}  // namespace tavro
