#pragma once

#include "core/api_error.hpp"
#include "records/smtp.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The mail settings a new installation starts with: sending off, port 587, STARTTLS.
Smtp default_smtp();

// The stored settings of item (setting, smtp), or the defaults when none are stored. An
// unreadable item or a database failure is an error; the defaults never stand in for those.
Result<Smtp> get_smtp_settings(Pool& pool);
Result<Smtp> get_smtp_settings_tx(WriteTx& tx);

}  // namespace tavro
