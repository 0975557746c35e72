#pragma once

#include <concepts>
#include <string_view>

#include "records/attendance.hpp"
#include "records/audit.hpp"
#include "records/calendar.hpp"
#include "records/connection.hpp"
#include "records/email.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "records/push.hpp"
#include "records/request.hpp"
#include "records/settings.hpp"
#include "records/update.hpp"
#include "records/user.hpp"

namespace tavro {

// The kind words of the `items` table. Stored files, backups and peers carry them, so each is
// spelt here once and never changes.

// Kinds held as plain JSON, without a record type of their own.
inline constexpr std::string_view kLoginKind = "login";
inline constexpr std::string_view kOauthStateKind = "oauth_state";
inline constexpr std::string_view kPwresetKind = "pwreset";
inline constexpr std::string_view kPwresetRateKind = "pwreset_rate";
inline constexpr std::string_view kSessionKind = "session";
inline constexpr std::string_view kLiveBlockKind = "live_block";
inline constexpr std::string_view kNoticeKind = "notice";
inline constexpr std::string_view kFeedKind = "feed";
inline constexpr std::string_view kWebhookPendingKind = "webhook_pending";
inline constexpr std::string_view kSsoSubjectKind = "sso_subject";
// The program's mode, written at the first start and never carried by a backup.
inline constexpr std::string_view kEnvironmentKind = "environment";
// One item per setting, named by its id; most have a record type (below).
inline constexpr std::string_view kSettingKind = "setting";

// The kind word of each stored record type: `ItemKind<T>::word`. The typed item calls
// (store/items) take it from here, so a call site names the type and never the word.
template <class T>
struct ItemKind;

template <class T>
concept StoredRecord = requires {
  { ItemKind<T>::word } -> std::convertible_to<std::string_view>;
};

template <StoredRecord T>
inline constexpr std::string_view kKindOf = ItemKind<T>::word;

#define TAVRO_ITEM_KIND(Type, text)                  \
  template <>                                        \
  struct ItemKind<Type> {                            \
    static constexpr std::string_view word = (text); \
  }

TAVRO_ITEM_KIND(Meeting, "meeting");
TAVRO_ITEM_KIND(Host, "host");
TAVRO_ITEM_KIND(RequestRecord, "request");
TAVRO_ITEM_KIND(Operation, "operation");
TAVRO_ITEM_KIND(Email, "email");
TAVRO_ITEM_KIND(Audit, "audit");
TAVRO_ITEM_KIND(Attendance, "attendance");
TAVRO_ITEM_KIND(ConnectionRecord, "connection");
TAVRO_ITEM_KIND(Policy, "policy");
TAVRO_ITEM_KIND(Link, "cal_link");
TAVRO_ITEM_KIND(Mapping, "cal_event");
TAVRO_ITEM_KIND(Subscription, "push_sub");
TAVRO_ITEM_KIND(User, "user");
TAVRO_ITEM_KIND(ApiToken, "api_token");
// The settings: one kind, one item per record type, told apart by id.
TAVRO_ITEM_KIND(Org, kSettingKind);
TAVRO_ITEM_KIND(Smtp, kSettingKind);
TAVRO_ITEM_KIND(SsoSettings, kSettingKind);
TAVRO_ITEM_KIND(VapidRecord, kSettingKind);
TAVRO_ITEM_KIND(Status, kSettingKind);

#undef TAVRO_ITEM_KIND

}  // namespace tavro
