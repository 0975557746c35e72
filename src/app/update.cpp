/*
 * Checks for a newer release by fetching the manifest over HTTP, turning its body into a Status,
 * comparing its version numbers with ours, and storing the result under the "update" item in one
 * write transaction. A manifest that cannot be reached, that answers outside 2xx, or whose body
 * does not parse becomes the status's error text instead of a failed Result. The report wraps a
 * status with this program's version, platform and checksum, plus a verdict on whether that
 * checksum matches the manifest's.
 */
#include "app/update.hpp"

#include <fmt/format.h>

#include <charconv>

#include "core/unicode.hpp"
#include "http/http_client.hpp"
#include "platform/platform_text.hpp"
#include "records/json.hpp"
#include "records/json_members.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

constexpr std::chrono::seconds kManifestTimeout{15};

// The whole piece must be digits. An empty piece, a run that from_chars stops short of, or a value
// over 64 bits gives nothing.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only A to Z are folded, which is enough for hex checksums written in either case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The status is written exactly as given, and the same value is returned once the commit succeeds.
Result<Status> store_status(const AppState& state, const Status& status) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  if (auto put = put_item(*tx, "update", status); !put) return put.error();
  if (auto committed = tx->commit(); !committed) return committed.error();
  return status;
}

}  // namespace

std::optional<std::array<std::uint64_t, 3>> parse_version_numbers(std::string_view text) {
  std::string_view rest = trim_white_space(text);
  while (rest.starts_with('v')) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find_first_of("-+"));
  std::array<std::uint64_t, 3> numbers{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    auto value = parse_u64(piece);
    // from_chars takes a sign-less run of digits only, so "+1" or " 1" never count.
    if (i == 0 && !value) return std::nullopt;
    numbers[i] = value.value_or(0);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return numbers;
}

Status status_from_manifest(std::string_view body, std::int64_t checked_at) {
  Status status;
  status.checked_at = checked_at;
  auto manifest = parse_json(body);
  if (!manifest) {
    status.error = "Manifest pembaruan tidak valid";
    return status;
  }
  status.latest = json_text_or_empty(*manifest, "version");
  status.notes =
      std::string(char_prefix(json_text_or_empty(*manifest, "notes"), kUpdateNotesChars));
  status.release_url = json_text_or_empty(*manifest, "url");
  // The download fields come only from the entry named by our platform text, so a manifest without
  // that platform leaves them empty.
  if (manifest->is_object()) {
    auto downloads = manifest->find("downloads");
    if (downloads != manifest->end() && downloads->is_object()) {
      auto entry = downloads->find(std::string(kPlatformText));
      if (entry != downloads->end()) {
        status.download_url = json_text_or_empty(*entry, "url");
        status.sha256 = json_text_or_empty(*entry, "sha256");
        status.binary_sha256 = json_text_or_empty(*entry, "binary_sha256");
      }
    }
  }
  auto theirs = parse_version_numbers(status.latest);
  auto ours = parse_version_numbers(kVersionText);
  // The arrays compare number by number, so 1.10.0 is newer than 1.9.9. If either side cannot be
  // parsed, newer stays false.
  status.newer = theirs && ours && *theirs > *ours;
  // The other fields parsed so far are still returned along with this error.
  if (status.latest.empty()) status.error = "Manifest pembaruan tidak memuat versi";
  return status;
}

Result<Status> check_for_update(const AppState& state) {
  // Taken before the request, which can wait up to 15 seconds, so checked_at records when the
  // check began.
  const std::int64_t started = state.clock.now_unix();
  HttpClient client(http_client_options_from_env());
  HttpRequest request;
  request.method = "GET";
  request.url = state.update_manifest_url;
  request.headers.add("User-Agent",
                      fmt::format("TavroMeeting/{} ({})", kVersionText, kPlatformText));
  request.timeout = kManifestTimeout;
  HttpResponse response = client.send(request);

  Status status;
  status.checked_at = started;
  if (!response.answered()) {
    status.error = "Server pembaruan tidak dapat dijangkau";
  } else if (response.status < 200 || response.status > 299) {
    status.error = fmt::format("Server pembaruan menjawab {}", response.status);
  } else {
    status = status_from_manifest(response.body, started);
  }
  // Every outcome is stored, failed checks included, and the returned Result fails only if storing
  // fails.
  return store_status(state, status);
}

nlohmann::json update_status_report(const Status& status, std::string_view running_sha256) {
  std::string_view integrity = "unknown";
  // A verdict is given only when both checksums are present and the manifest's latest version is
  // exactly ours, since its binary checksum describes that version's build. In every other case
  // the verdict stays "unknown".
  if (!running_sha256.empty() && !status.binary_sha256.empty() && status.latest == kVersionText) {
    integrity =
        equal_ignoring_ascii_case(status.binary_sha256, running_sha256) ? "match" : "mismatch";
  }
  nlohmann::json report = nlohmann::json::object();
  report["version"] = std::string(kVersionText);
  report["target"] = std::string(kPlatformText);
  report["status"] = update_status_to_value(status);
  report["binary_sha256"] = std::string(running_sha256);
  report["integrity"] = std::string(integrity);
  return report;
}

}  // namespace tavro
