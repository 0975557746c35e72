#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/router.hpp"
#include "records/json.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "support/mail_settings.hpp"
#include "support/office_fixture.hpp"
#include "support/route_call.hpp"
#include "support/stored_ids.hpp"

namespace tavro::test {

// Routes of the staff UI behind a stand-in session guard that signs every request in as an
// administrator, answered by the real router over the database of an OfficeFixture (`Office`, or
// a fixture built on it). Each test class adds the rows it calls, then checks the guards.
template <class Office>
class RouteFixtureOver : public Office {
 protected:
  RouteFixtureOver() {
    state_.pool = this->pool_;
    sign_in_everyone_as_admin(router_);
  }

  Response call(const std::string& method, const std::string& target, const std::string& body = "",
                bool json = true) {
    return route_call(router_, method, target, body, json);
  }

  nlohmann::json body_of(const Response& r) { return nlohmann::json::parse(body_text(r)); }

  std::size_t items(const std::string& kind) { return item_bodies(this->pool(), kind)->size(); }

  std::vector<std::string> audit_details(const std::string& action) {
    std::vector<std::string> out;
    for (const auto& a : list_json_items(this->pool(), "audit").value()) {
      if (a["action"] == action) out.push_back(a["detail"]);
    }
    return out;
  }

  void enable_mail() {
    auto tx = begin_write(this->pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(store_mail_settings(*tx).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  template <class T>
  void store(const std::string& kind, const std::string& id, const T& value) {
    auto tx = begin_write(this->pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item(*tx, kind, id, value).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  // A meeting request for an unknown host, two days ahead; POST /api/requests must be added.
  std::string request_body(const std::string& contact) {
    auto in = Office::input("h9", this->next_monday_nine(), 3600, "Rapat vendor");
    in.contact = contact;
    return to_value(in).dump();
  }

  std::string submit(const std::string& contact = "ani@example.id") {
    auto r = call("POST", "/api/requests", request_body(contact));
    EXPECT_EQ(r.status, 200) << r.body;
    return body_of(r)["id"];
  }

  AppState state_;
  Router router_;
};

using RouteFixture = RouteFixtureOver<OfficeFixture>;

}  // namespace tavro::test
