#pragma once

#include <functional>
#include <optional>
#include <string>

#include "meetings/booking_core.hpp"
#include "meetings/meeting_store.hpp"
#include "records/meeting.hpp"
#include "records/recurrence.hpp"
#include "store/write_tx.hpp"
#include "support/office_fixture.hpp"
#include "support/route_fixture.hpp"

namespace tavro::test {

// The office of OfficeFixture with the booking path at hand: meetings booked, confirmed and
// edited as the program would.
class BookingFixture : public OfficeFixture {
 protected:
  BookingPlace place() { return BookingPlace{*pool_, false}; }

  static BookingSubmission submission(const std::string& host_id, std::int64_t start,
                                      std::int64_t length, const std::string& topic) {
    BookingSubmission s;
    s.input = input(host_id, start, length, topic);
    s.idempotency_key = "key-" + topic;
    return s;
  }

  Meeting meeting(const std::string& id) { return get_meeting(*pool_, id).value(); }

  // Marks a booked meeting confirmed, as the completion of its operation would.
  void confirm(const std::string& id) {
    auto tx = begin_write(*pool_);
    ASSERT_TRUE(tx.has_value());
    auto m = get_meeting_tx(*tx, id);
    ASSERT_TRUE(m.has_value());
    m->status = MeetingStatus::confirmed;
    ASSERT_TRUE(put_meeting(*tx, *m).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  // Books one hour (a series under `rule`) and confirms every date; gives the meeting id, or the
  // series id of a series.
  std::string book_confirmed(const std::string& host_id, std::int64_t start,
                             const std::string& topic,
                             std::optional<Recurrence> rule = std::nullopt) {
    auto s = submission(host_id, start, 3600, topic);
    s.recurrence = rule;
    auto r = submit_booking(place(), s, "x");
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    for (const auto& id : *r->meeting_ids) confirm(id);
    return rule ? *r->series_id : *r->meeting_id;
  }

  void edit_meeting(const std::string& id, const std::function<void(Meeting&)>& edit) {
    auto tx = begin_write(*pool_);
    ASSERT_TRUE(tx.has_value());
    auto m = get_meeting_tx(*tx, id);
    ASSERT_TRUE(m.has_value());
    edit(*m);
    ASSERT_TRUE(put_meeting(*tx, *m).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
};

// The staff routes over a BookingFixture database.
using BookingRouteFixture = RouteFixtureOver<BookingFixture>;

}  // namespace tavro::test
