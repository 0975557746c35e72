// Writes the field names of the stored records that the web UI reads, as one JSON object from
// record name to its names in declaration order. The web UI's tests compare them with its own
// types, so that the two cannot drift apart unnoticed.
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/attendance.hpp"
#include "records/audit.hpp"
#include "records/calendar.hpp"
#include "records/connection.hpp"
#include "records/email.hpp"
#include "records/host.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "records/push.hpp"
#include "records/request.hpp"
#include "records/settings.hpp"
#include "records/update.hpp"
#include "records/user.hpp"

namespace {

// The record's own writer knows its fields: a default record written out names every one, a
// flattened member's fields in its place, an absent optional one as null.
template <class T>
void add(nlohmann::ordered_json& out, std::string_view name) {
  nlohmann::ordered_json written = nlohmann::ordered_json::parse(tavro::write_text(T{}));
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  for (const auto& item : written.items()) names.push_back(item.key());
  out[std::string(name)] = std::move(names);
}

}  // namespace

int main() {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  add<tavro::MeetingInput>(out, "MeetingInput");
  add<tavro::Meeting>(out, "Meeting");
  add<tavro::Recurrence>(out, "Recurrence");
  add<tavro::Host>(out, "Host");
  add<tavro::ConnectionView>(out, "ConnectionView");
  add<tavro::RequestRecord>(out, "RequestRecord");
  add<tavro::Operation>(out, "Operation");
  add<tavro::Audit>(out, "Audit");
  add<tavro::Attendance>(out, "Attendance");
  add<tavro::Participant>(out, "Participant");
  add<tavro::Holiday>(out, "Holiday");
  add<tavro::Org>(out, "Org");
  add<tavro::Policy>(out, "Policy");
  add<tavro::User>(out, "User");
  add<tavro::ApiToken>(out, "ApiToken");
  add<tavro::Smtp>(out, "Smtp");
  add<tavro::Email>(out, "Email");
  add<tavro::Provider>(out, "Provider");
  add<tavro::SsoSettings>(out, "SsoSettings");
  add<tavro::Prefs>(out, "Prefs");
  add<tavro::Link>(out, "Link");
  add<tavro::Status>(out, "Status");
  std::cout << out.dump(2) << '\n';
  return 0;
}
