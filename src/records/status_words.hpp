/*
 * Declares each stored word set as an enum class with a WordTexts specialisation, so that Word,
 * word_text and word_from_text can turn enumerators into their exact texts and back. word_text
 * indexes texts by the enumerator's integer value, and word_from_text returns the index of the
 * first equal text, so each array's order must match its enumerator order. Each set is looked up
 * on its own, so a text that appears in two sets, such as unknown or failed, never clashes.
 */
#pragma once

#include <array>
#include <string_view>

#include "records/word.hpp"

namespace tavro {

// The word sets of the stored records. The enumerators follow the order of their texts.

enum class MeetingStatus { pending, confirmed, updating, cancelling, cancelled, failed };
// The array size must equal the enumerator count, because a shorter initializer list still
// compiles and leaves the last texts empty. Example: word_text(MeetingStatus::cancelling) reads
// texts[3], which is "cancelling".
template <>
struct WordTexts<MeetingStatus> {
  static constexpr std::array<std::string_view, 6> texts = {"pending",    "confirmed", "updating",
                                                            "cancelling", "cancelled", "failed"};
};

enum class MeetingExecution { scheduled, live, ended, unknown };
template <>
struct WordTexts<MeetingExecution> {
  static constexpr std::array<std::string_view, 4> texts = {"scheduled", "live", "ended",
                                                            "unknown"};
};

enum class MeetingSource { app, demo, external };
template <>
struct WordTexts<MeetingSource> {
  static constexpr std::array<std::string_view, 3> texts = {"app", "demo", "external"};
};

enum class OperationAction { create, create_series, update, cancel, cancel_series, sync };
template <>
struct WordTexts<OperationAction> {
  static constexpr std::array<std::string_view, 6> texts = {"create", "create_series", "update",
                                                            "cancel", "cancel_series", "sync"};
};

// Example: word_from_text<OperationStatus>("uncertain") finds the text at index 4 and yields
// OperationStatus::uncertain.
enum class OperationStatus {
  queued,
  processing,
  succeeded,
  failed,
  uncertain,
  dismissed,
  superseded
};
template <>
struct WordTexts<OperationStatus> {
  static constexpr std::array<std::string_view, 7> texts = {
      "queued", "processing", "succeeded", "failed", "uncertain", "dismissed", "superseded"};
};

enum class RequestStatus { submitted, approved, rejected, withdrawn };
template <>
struct WordTexts<RequestStatus> {
  static constexpr std::array<std::string_view, 4> texts = {"submitted", "approved", "rejected",
                                                            "withdrawn"};
};

enum class HostHealth { healthy, unknown, error };
template <>
struct WordTexts<HostHealth> {
  static constexpr std::array<std::string_view, 3> texts = {"healthy", "unknown", "error"};
};

// Here unknown is the first enumerator, so a value-initialised ConnectionStatus{} is unknown. In
// HostHealth and MeetingExecution, unknown is not at index 0.
enum class ConnectionStatus { unknown, connected, error };
template <>
struct WordTexts<ConnectionStatus> {
  static constexpr std::array<std::string_view, 3> texts = {"unknown", "connected", "error"};
};

enum class ConnectionSource { ui, file };
template <>
struct WordTexts<ConnectionSource> {
  static constexpr std::array<std::string_view, 2> texts = {"ui", "file"};
};

enum class ApiTokenStatus { active, revoked, expired };
template <>
struct WordTexts<ApiTokenStatus> {
  static constexpr std::array<std::string_view, 3> texts = {"active", "revoked", "expired"};
};

enum class EmailStatus { queued, sent, failed };
template <>
struct WordTexts<EmailStatus> {
  static constexpr std::array<std::string_view, 3> texts = {"queued", "sent", "failed"};
};

// Who starts a meeting: IT staff, an alternative host, or the participants before the host.
enum class StartMethod { it, alternative, before_host };
template <>
struct WordTexts<StartMethod> {
  static constexpr std::array<std::string_view, 3> texts = {"it", "alternative", "before_host"};
};

// `operator` is a C++ keyword, hence the trailing underscore; the text has none.
enum class Role { requester, operator_, admin };
// word_from_text<Role>("operator") yields Role::operator_, and word_text of that enumerator gives
// back "operator".
template <>
struct WordTexts<Role> {
  static constexpr std::array<std::string_view, 3> texts = {"requester", "operator", "admin"};
};

enum class RecurrenceKind { daily, weekly, monthly };
template <>
struct WordTexts<RecurrenceKind> {
  static constexpr std::array<std::string_view, 3> texts = {"daily", "weekly", "monthly"};
};

}  // namespace tavro
