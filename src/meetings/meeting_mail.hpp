#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "records/meeting.hpp"
#include "records/request.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The mails that follow stored changes of requests and meetings. They live beside booking
// because their texts need the organisation's dates and the calendar writer; the outbox itself
// sits lower, in notify.

// The mail about a booking request: a rejected request gets the refusal texts, any other the
// receipt. `extra` is appended to the contact's addresses unchecked (the signed-in requester or
// the owner of a rejected request).
Result<void> queue_templated_mail(WriteTx& tx, const RequestRecord& request,
                                  const Word<RequestStatus>& status,
                                  const std::optional<std::string>& extra);

// What a completed Zoom operation tells the people of its meetings.
enum class MeetingMailKind { confirmed, updated, moved, cancelled };

// The addresses of the first meeting's contact, of the contacts of the requests linked to any of
// the meetings, and the account e-mails of those requests' owners. Order and repeats carry no
// meaning (the outbox sorts and de-duplicates).
Result<std::vector<std::string>> meeting_mail_recipients(WriteTx& tx,
                                                         const std::vector<Meeting>& meetings);

// One e-mail with one calendar (an event per meeting) about the meetings a completion wrote.
// No recipients means no mail and success.
Result<void> queue_meeting_mail(WriteTx& tx, MeetingMailKind kind,
                                const std::vector<Meeting>& meetings);

}  // namespace tavro
