/*
 * Writes the staff UI's bootstrap document as compact JSON pieces and, for each answer, splices in
 * the caller's own members. `bootstrap_document` writes fixed text, shared part texts and two
 * marks for the per-answer `me` and `server_time`. `build_bootstrap_document` reads the parts,
 * then writes them. `bootstrap_answer_pieces` turns one stored document plus a user and a time
 * into the answer's pieces.
 */
#include "bootstrap/bootstrap.hpp"

#include <array>

#include "accounts/users.hpp"
#include "bootstrap/piece_writer.hpp"
#include "records/json.hpp"
#include "records/json_writer.hpp"

namespace tavro {

namespace {

constexpr std::string_view kVersion = "1.0.0";

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_shared(PieceWriter& out, const std::shared_ptr<const std::string>& text) {
  out.add(text, *text);
}

void write_listed(PieceWriter& out, const ItemTexts& elements) {
  out.text() += '[';
  elements.write_to(out);
  out.text() += ']';
}

}  // namespace

bool bootstrap_zoom_simulated(const AppState& state) {
  // False when no Zoom settings are held; otherwise true whenever the API base is not the public
  // one.
  return state.zoom && state.zoom->api_base != kZoomPublicApiBase;
}

BootstrapFlags bootstrap_flags(const AppState& state) {
  return {state.practice(), state.host_actions, bootstrap_zoom_simulated(state),
          state.sync.host_fresh_seconds};
}

// The members in byte order of their names, as the serializer writes every object.
BootstrapDocument bootstrap_document(const BootstrapParts& parts, const BootstrapFlags& flags) {
  BootstrapDocument doc;
  PieceWriter out;
  out.text() += R"({"attendance":)";
  write_listed(out, parts.attendance);
  out.text() += R"(,"audit":)";
  write_shared(out, parts.audit_array);
  out.text() += R"(,"connections":)";
  write_shared(out, parts.connections);
  out.text() += R"(,"host_actions":)";
  write_bool(out.text(), flags.host_actions);
  out.text() += R"(,"host_fresh_seconds":)";
  write_json_i64(out.text(), flags.host_fresh_seconds);
  out.text() += R"(,"hosts":)";
  write_shared(out, parts.hosts);
  out.text() += R"(,"last_sync":)";
  // A store with no ended sync writes `null` here.
  out.text() += parts.last_sync ? std::string_view(parts.last_sync->text) : "null";
  out.text() += R"(,"me":)";
  // Only the position is recorded here; the user's identity is inserted at this mark for each
  // answer.
  doc.me_at = out.mark();
  out.text() += R"(,"meetings":)";
  write_listed(out, parts.meetings);
  out.text() += R"(,"mode":)";
  out.text() += flags.practice ? R"("demo")" : R"("live")";
  out.text() += R"(,"operations":)";
  write_shared(out, parts.operations_array);
  out.text() += R"(,"org":)";
  out.text() += parts.org;
  out.text() += R"(,"policy":)";
  out.text() += parts.policy;
  out.text() += R"(,"requests":)";
  write_listed(out, parts.requests);
  out.text() += R"(,"server_time":)";
  doc.server_time_at = out.mark();
  out.text() += R"(,"syncing":)";
  write_bool(out.text(), !parts.open_syncs.empty());
  out.text() += R"(,"update":)";
  out.text() += parts.update;
  out.text() += R"(,"version":)";
  write_json_string(out.text(), kVersion);
  out.text() += R"(,"webhook_base":)";
  out.text() += parts.webhook_base;
  out.text() += R"(,"zoom_simulated":)";
  write_bool(out.text(), flags.zoom_simulated);
  out.text() += '}';
  doc.pieces = out.finish();
  return doc;
}

Result<BootstrapDocument> build_bootstrap_document(AppState& state) {
  auto parts = read_bootstrap_parts(*state.pool);
  // The first part that fails to read ends the build with its error.
  if (!parts) return parts.error();
  return bootstrap_document(*parts, bootstrap_flags(state));
}

std::vector<BodyPiece> bootstrap_answer_pieces(const BootstrapDocument& doc,
                                               const CurrentUser& user, std::int64_t now) {
  // Both strings share one owner, so each piece built from them keeps that owner alive.
  auto own = std::make_shared<std::array<std::string, 2>>();
  auto& [me, server_time] = *own;
  dump_json_to(me, user_identity_json(user));
  dump_json_to(server_time, nlohmann::json(now));
  std::vector<BodyPiece> out;
  out.reserve(doc.pieces.size() + 2);
  // Runs one past the last piece so a mark equal to the piece count is still used. With three
  // pieces and `me_at` 1, the result is p0, me, p1, p2; when both marks are equal, `me` goes
  // first.
  for (std::size_t i = 0; i <= doc.pieces.size(); ++i) {
    if (i == doc.me_at) out.push_back({own, me});
    if (i == doc.server_time_at) out.push_back({own, server_time});
    if (i < doc.pieces.size()) out.push_back(doc.pieces[i]);
  }
  return out;
}

}  // namespace tavro
