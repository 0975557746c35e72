#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro {

inline constexpr std::string_view kBackupFolderName = "backups";

// The data folder's `backups` folder.
std::filesystem::path backup_folder(const std::filesystem::path& data_dir);

// The worker's automatic files: ".qxbk" names that carry "-auto-". Only these are counted and
// pruned, so a password backup or any other file kept in the folder is never deleted.
bool is_auto_backup_name(std::string_view file_name);

// {name, size} of each entry whose name ends in ".qxbk" (case-sensitive), in listing order. A
// missing or unreadable folder lists nothing.
std::vector<nlohmann::json> list_backup_files(const std::filesystem::path& folder);

// The paths of the automatic backup files in the folder (folders excluded), in listing order.
std::vector<std::filesystem::path> auto_backup_entries(const std::filesystem::path& folder);

}  // namespace tavro
