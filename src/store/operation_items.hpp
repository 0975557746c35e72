#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// The bodies of the `operation` items whose stored `status` is `status`, in ascending bytewise
// `id` order. Found through the status index: the cost follows the operations of that status,
// not every operation ever stored.
Result<std::vector<std::string>> list_operation_texts_by_status(Pool& pool,
                                                                std::string_view status);
Result<std::vector<std::string>> list_operation_texts_by_status(WriteTx& tx,
                                                                std::string_view status);

}  // namespace tavro
