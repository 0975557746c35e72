#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "records/meeting.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The addresses a meeting mail goes to: the first meeting's contact, plus the contact and owner
// of every request linked to one of the meetings. Order and repeats carry no meaning.
Result<std::vector<std::string>> meeting_mail_recipients(WriteTx& tx,
                                                         const std::vector<Meeting>& meetings);

// Queues the notification of a completed operation (kind `confirmed`, `updated`, `moved` or
// `cancelled`) with its calendar part, in the completion's transaction.
Result<void> queue_meeting_mail(WriteTx& tx, const AppState& state, std::string_view kind,
                                const std::vector<Meeting>& meetings);

}  // namespace tavro
