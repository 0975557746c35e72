#pragma once

#include <string_view>

#include "core/api_error.hpp"
#include "records/json.hpp"
#include "store/db.hpp"

namespace tavro {

inline constexpr std::string_view kStorageFailedText = "Penyimpanan gagal; coba kembali";
inline constexpr std::string_view kBadDataText = "Format data tidak valid";
inline constexpr std::string_view kNotFoundText = "Data tidak ditemukan";
inline constexpr std::string_view kBusyText =
    "Penyimpanan sedang sibuk; coba kembali sebentar lagi";
inline constexpr std::string_view kStoppingText =
    "Layanan sedang dihentikan; coba kembali setelah layanan berjalan lagi";
// A write whose commit went to the database and was never answered: it may have been kept.
inline constexpr std::string_view kStoppingUnknownText =
    "Layanan sedang dihentikan; perubahan ini mungkin sudah tersimpan. Periksa kembali setelah "
    "layanan berjalan lagi sebelum mengulanginya";
inline constexpr std::string_view kUnknownOutcomeText =
    "Sambungan ke penyimpanan terputus; perubahan ini mungkin sudah tersimpan. Periksa kembali "
    "sebelum mengulanginya";

// Gives, with the cause for the log ("database error"), 500 "Penyimpanan gagal; coba kembali".
ApiError storage_error(std::string_view cause);
// The same for a failed statement; one that gave up waiting for a lock gives 503 "Penyimpanan
// sedang sibuk; coba kembali sebentar lagi" instead, its cause ("database lock wait") naming who
// held the lock. One the program's stop cut off gives 503 kStoppingText, with no cause to log:
// the stop itself is logged. A commit that was never answered may have been kept: it gives
// kStoppingUnknownText (503) during the stop and kUnknownOutcomeText (500) otherwise, its cause
// ("database commit unanswered") saying so in the log.
ApiError storage_error(const DbError& e);

// Gives, with the JSON error's text for the log ("data error"), 500 "Format data tidak valid".
ApiError data_error(std::string_view json_error_text);
inline ApiError data_error(const JsonError& e) { return data_error(e.text()); }

// `error` (a data error met reading the body `body` of the stored item `id` of `kind`) naming
// that item for the log and the start's refusal.
ApiError unreadable_item(ApiError error, std::string_view kind, std::string_view id,
                         std::string_view body);

// 404 "Data tidak ditemukan"; not logged.
ApiError not_found_error();

}  // namespace tavro
