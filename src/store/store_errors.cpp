/*
 * Turns database, JSON and lookup failures into ApiError values, each with a kind, one of the
 * header's fixed texts for the caller and, when there is something to log, an ErrorCause. The
 * DbError overload picks its case in a set order: unknown outcome, then stop, then lock wait, and
 * otherwise the generic storage error.
 */
#include "store/store_errors.hpp"

#include <functional>
#include <string>

namespace tavro {

ApiError storage_error(std::string_view cause) {
  return ApiError{ErrorKind::storage,
                  std::string(kStorageFailedText),
                  {},
                  ErrorCause{"database error", std::string(cause)}};
}

ApiError storage_error(const DbError& e) {
  // Checked before `stopping`, so a stop that cut off an unanswered commit still warns that the
  // change may have been saved instead of giving the plain stopping text.
  if (e.outcome_unknown) {
    return ApiError{e.stopping ? ErrorKind::stopping : ErrorKind::storage,
                    std::string(e.stopping ? kStoppingUnknownText : kUnknownOutcomeText),
                    {},
                    ErrorCause{"database commit unanswered",
                               e.text + "; what the write changed may have been saved"}};
  }
  if (e.stopping) return ApiError{ErrorKind::stopping, std::string(kStoppingText)};
  // Neither stop nor lock wait: the statement's own text becomes the generic "database error"
  // cause.
  if (!e.lock_wait) return storage_error(e.text);
  std::string cause = e.text;
  cause += "; held by ";
  cause += e.holder.empty() ? "a session the database does not name" : e.holder;
  return ApiError{ErrorKind::busy,
                  std::string(kBusyText),
                  {},
                  ErrorCause{"database lock wait", std::move(cause)}};
}

ApiError data_error(std::string_view json_error_text) {
  return ApiError{ErrorKind::storage,
                  std::string(kBadDataText),
                  {},
                  ErrorCause{"data error", std::string(json_error_text)}};
}

ApiError unreadable_item(ApiError error, std::string_view kind, std::string_view id,
                         std::string_view body) {
  error.cause.record_kind = kind;
  error.cause.record_id = id;
  // Names the body by a std::hash digest, whose value depends on the standard library in use, so
  // digests are comparable only within one build.
  error.cause.record_digest = std::to_string(std::hash<std::string_view>{}(body));
  return error;
}

ApiError not_found_error() { return not_found_error(std::string(kNotFoundText)); }

}  // namespace tavro
