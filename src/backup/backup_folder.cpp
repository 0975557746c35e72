/*
 * Lists the backup folder. each_entry walks it once, in the directory's own unspecified order,
 * handing each entry and its file name as UTF-8 text to a visitor. list_backup_files describes
 * every ".qxbk" file, and auto_backup_entries collects the automatic ones for pruning. A folder
 * that can't be opened, or an error mid-walk, ends the listing with whatever was gathered.
 */
#include "backup/backup_folder.hpp"

#include <system_error>

#include "core/utf8.hpp"
#include "platform/path_text.hpp"

namespace tavro {
namespace {

constexpr std::string_view kBackupExtension = ".qxbk";

template <class Visit>
void each_entry(const std::filesystem::path& folder, Visit visit) {
  std::error_code ec;
  // The error_code overloads keep a missing folder from throwing.
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    // Ill-formed bytes are replaced so names can be compared and sent as valid UTF-8.
    visit(*it, replace_ill_formed_utf8(path_text(it->path().filename())));
  }
}

}  // namespace

std::filesystem::path backup_folder(const std::filesystem::path& data_dir) {
  return data_dir / kBackupFolderName;
}

bool is_auto_backup_name(std::string_view file_name) {
  // Any ".qxbk" name containing "-auto-" counts, including one a user named that way, and such
  // files are pruned.
  return file_name.find("-auto-") != std::string_view::npos &&
         file_name.ends_with(kBackupExtension);
}

std::vector<nlohmann::json> list_backup_files(const std::filesystem::path& folder) {
  std::vector<nlohmann::json> out;
  each_entry(folder, [&](const std::filesystem::directory_entry& entry, const std::string& name) {
    if (!name.ends_with(kBackupExtension)) return;
    std::error_code ec;
    // A directory ending in ".qxbk" is listed with size 0, as is a file whose size can't be read.
    std::uintmax_t size = entry.is_directory(ec) ? 0 : entry.file_size(ec);
    if (ec) size = 0;
    nlohmann::json item = nlohmann::json::object();
    item["name"] = name;
    item["size"] = static_cast<std::uint64_t>(size);
    out.push_back(std::move(item));
  });
  return out;
}

std::vector<std::filesystem::path> auto_backup_entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  each_entry(folder, [&](const std::filesystem::directory_entry& entry, const std::string& name) {
    std::error_code ec;
    // Directories and entries whose type can't be read are left out, so pruning never targets
    // them.
    if (is_auto_backup_name(name) && !entry.is_directory(ec) && !ec) out.push_back(entry.path());
  });
  return out;
}

}  // namespace tavro
