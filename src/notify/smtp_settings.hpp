#pragma once

#include "core/api_error.hpp"
#include "records/settings.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The stored settings of item (setting, smtp), or the defaults when none are stored. An
// unreadable item or a database failure is an error; the defaults never stand in for those.
Result<Smtp> get_smtp_settings(Pool& pool);
Result<Smtp> get_smtp_settings_tx(WriteTx& tx);

}  // namespace tavro
