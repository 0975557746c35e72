/*
 * Writes one automatic backup. The database is snapshotted and sealed under the vault key, then
 * written atomically into the backups folder under a name taken from the current UTC second.
 * Pruning runs only after a successful write, so a failed run deletes nothing.
 */
#include "backup/auto_backup.hpp"

#include <system_error>

#include "backup/backup_file.hpp"
#include "backup/backup_folder.hpp"
#include "backup/backup_time.hpp"
#include "backup/snapshot_store.hpp"
#include "platform/whole_file.hpp"
#include "store/orderings.hpp"
#include "store/vault.hpp"

namespace tavro {

Result<void> write_auto_backup(const AppState& state) {
  const auto folder = backup_folder(state.data_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return bad_input_error("Folder cadangan tidak dapat dibuat");
  auto snapshot = snapshot_database(state);
  if (!snapshot) return snapshot.error();
  auto bytes = export_auto_backup(*snapshot, state.vault->key());
  if (!bytes) return bytes.error();
  const auto name = "tavro-meeting-auto-" + utc_file_second(state.clock.now_unix()) + ".qxbk";
  // A truthy result from write_file_atomically is treated as failure.
  if (write_file_atomically(folder / name, *bytes)) {
    return bad_input_error("Cadangan otomatis gagal ditulis");
  }
  prune_auto_backups(folder, kKeptAutoBackups);
  return ok();
}

void prune_auto_backups(const std::filesystem::path& folder, std::size_t keep) {
  auto paths = auto_backup_entries(folder);
  sort_backup_paths(paths);
  // The check i + keep < size cannot underflow when fewer than keep files exist. With 16 files and
  // keep 14, indices 0 and 1 are removed after sorting.
  for (std::size_t i = 0; i + keep < paths.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(paths[i], ec);
  }
}

}  // namespace tavro
