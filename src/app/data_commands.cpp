/*
 * Runs the backup and restore commands. Backup resolves the password, snapshots the database,
 * encrypts the snapshot with that password and writes the file atomically. Restore reads the whole
 * file, resolves an optional password, parses the file with it and the vault key, and applies the
 * snapshot as the internal actor. Each step's error ends the command at once and is returned as it
 * is.
 */
#include <cstdio>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "backup/backup_file.hpp"
#include "backup/restore.hpp"
#include "backup/snapshot_store.hpp"
#include "platform/path_text.hpp"
#include "platform/terminal.hpp"
#include "platform/whole_file.hpp"
#include "records/audit.hpp"
#include "store/vault.hpp"

// The `backup` and `restore` commands of the command line.

namespace tavro {
namespace {

// A password given as exactly this text is read from standard input instead.
constexpr std::string_view kPasswordFromStdin = "-";

void write_stdout(std::string_view text) {
  // Flushed straight away so the message appears even if the process stops right after.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// "--password -" keeps the password off the command line, where every local user can see it.
Result<std::string> resolve_password(const std::string& given) {
  // Any other value, including an empty one, is used as the password itself.
  if (given != kPasswordFromStdin) return given;
  auto line = read_secret_line("Kata sandi cadangan: ");
  if (!line) return bad_input_error("Kata sandi tidak terbaca dari masukan standar");
  return std::move(*line);
}

}  // namespace

Result<void> run_backup_command(const AppStatePtr& state, const std::string& out,
                                const std::string& password) {
  auto secret = resolve_password(password);
  if (!secret) return secret.error();
  // The snapshot is taken only after the password is known, so a failed password read touches no
  // data.
  auto snapshot = snapshot_database(*state);
  if (!snapshot) return snapshot.error();
  auto bytes = export_backup_with_password(*snapshot, *secret);
  if (!bytes) return bytes.error();
  // The helper returns failure text, or none on success; only the text is wrapped as an error.
  if (auto failure = write_file_atomically(path_from_text(out), *bytes))
    return internal_error(*failure);
  write_stdout(fmt::format("Cadangan tersimpan di {}\n", out));
  return ok();
}

Result<void> run_restore_command(const AppStatePtr& state, const std::string& file,
                                 const std::optional<std::string>& password) {
  // The file is read before any password prompt, so a missing file fails without asking for one.
  auto file_read = read_whole_file(path_from_text(file));
  if (file_read.error) return internal_error(*file_read.error);
  std::optional<std::string> secret;
  if (password) {
    auto resolved = resolve_password(*password);
    if (!resolved) return resolved.error();
    secret = std::move(*resolved);
  }
  // With no --password, none is passed, and only the vault key is given for reading the file.
  auto snapshot = parse_backup_file(file_read.bytes, secret, state->vault->key());
  if (!snapshot) return snapshot.error();
  auto answer = restore_snapshot(*state, *snapshot, kInternalActor);
  if (!answer) return answer.error();
  // The count of restored data is printed as the JSON text of the result's "restored" member.
  write_stdout(fmt::format("Pemulihan selesai: {} data\n", (*answer)["restored"].dump()));
  return ok();
}

}  // namespace tavro
