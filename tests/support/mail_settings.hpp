#pragma once

#include "core/api_error.hpp"
#include "records/settings.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro::test {

// Mail settings switched on (or off): the outbox queues a message only while they are on.
inline Result<void> store_mail_settings(WriteTx& tx, bool enabled = true) {
  Smtp smtp = default_smtp();
  smtp.enabled = enabled;
  smtp.host = "smtp.kantor.id";
  smtp.from_email = "it@kantor.id";
  return put_item(tx, "setting", "smtp", smtp);
}

}  // namespace tavro::test
