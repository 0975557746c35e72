/*
 * Creates files and folders to which only the current user has access. OwnerOnly builds, from the
 * process token, an access list with a single entry for that user and a security descriptor around
 * it. make_folder_private applies the list to an existing folder, create_private_file creates an
 * empty file carrying the descriptor, and write_new_private_file writes content to a randomly
 * named private temporary file, then moves it to the final name. Each answers an error text, or
 * nothing on success.
 */
#include "platform/private_files.hpp"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/random.hpp"
#include "platform/windows/wide_text.hpp"

// After windows.h, which it needs.
#include <aclapi.h>

namespace tavro {
namespace {

// The security descriptor that grants the current user alone full access: one access-allowed
// entry in a protected list, inherited by files and folders created inside a folder that has it.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      error_ = GetLastError();
      return;
    }
    DWORD size = 0;
    // This first call only asks for the size of the token's user record, so its failure is
    // expected; the second call fills the buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    if (!GetTokenInformation(token, TokenUser, user_.data(), size, &size)) {
      error_ = GetLastError();
      CloseHandle(token);
      return;
    }
    CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // The entry structure ends in a DWORD that overlaps the start of its SID, so the header plus
    // one entry minus that DWORD plus the SID length holds exactly one entry.
    const DWORD acl_size =
        sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    acl_.resize(acl_size);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    // The protected flag keeps entries inherited from the parent folder out of the list;
    // descriptor_ points into acl_'s buffer and attributes_ points at descriptor_, so an OwnerOnly
    // must stay where it is while these are used.
    if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      // On any failure error_ holds the code and attributes_ stays zeroed, so callers check
      // error() before using the rest.
      error_ = GetLastError();
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    // Handles opened with these attributes are not inherited by child processes.
    attributes_.bInheritHandle = FALSE;
  }
  DWORD error() const { return error_; }
  ACL* acl() { return reinterpret_cast<ACL*>(acl_.data()); }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  // Stays ERROR_SUCCESS unless a step of the constructor fails.
  DWORD error_ = ERROR_SUCCESS;
  std::vector<std::uint8_t> user_;
  std::vector<std::uint8_t> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// Six random bytes as twelve lowercase hex digits after ".tmp-"; a byte 0xA7, for example, gives
// "a7". Two writers of the same name are unlikely to share a temporary file.
std::string temp_suffix() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s = ".tmp-";
  for (std::uint8_t b : random_bytes(6)) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace

// Replaces the folder's access list with the owner-only one and marks it protected, dropping
// inherited entries; the null arguments leave the owner and group as they are.
std::optional<std::string> make_folder_private(const std::filesystem::path& folder) {
  OwnerOnly owner;
  if (owner.error() != ERROR_SUCCESS) return win::error_text(owner.error());
  // A copy, because SetNamedSecurityInfoW takes a non-const pointer to the name.
  std::wstring name = folder.native();
  const DWORD rc = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, owner.acl(), nullptr);
  if (rc != ERROR_SUCCESS) return win::error_text(rc);
  return std::nullopt;
}

std::optional<std::string> create_private_file(const std::filesystem::path& path) {
  OwnerOnly owner;
  if (owner.error() != ERROR_SUCCESS) return win::error_text(owner.error());
  // The file is created empty with the owner-only descriptor, so it is private from the moment it
  // exists rather than after a later change.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            owner.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // An existing file counts as success and is left untouched, its access unchanged.
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::nullopt;
    return win::error_text(err);
  }
  CloseHandle(file);
  return std::nullopt;
}

// A private temporary file, flushed, then moved to the name: the move fails when the name exists.
std::optional<std::string> write_new_private_file(const std::filesystem::path& path,
                                                  std::string_view content) {
  OwnerOnly owner;
  if (owner.error() != ERROR_SUCCESS) return win::error_text(owner.error());
  std::filesystem::path tmp = path;
  tmp += temp_suffix();
  // No sharing while the content is written, and CREATE_NEW makes an existing temporary name an
  // error rather than something to overwrite.
  HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, owner.attributes(), CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win::error_text(GetLastError());
  DWORD err = ERROR_SUCCESS;
  std::size_t done = 0;
  while (err == ERROR_SUCCESS && done < content.size()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so the content goes in pieces of at most 2^30 bytes; a short
    // write continues from where it ended.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
    if (!WriteFile(file, content.data() + done, chunk, &n, nullptr)) err = GetLastError();
    done += n;
  }
  // The flush puts the content on disk before the name can appear.
  if (err == ERROR_SUCCESS && !FlushFileBuffers(file)) err = GetLastError();
  CloseHandle(file);
  // Write-through makes the move itself durable before the call returns.
  if (err == ERROR_SUCCESS && !MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
    err = GetLastError();
  if (err != ERROR_SUCCESS) {
    // After any failure the temporary file is deleted, with the result of the delete ignored, and
    // the first error is answered.
    DeleteFileW(tmp.c_str());
    return win::error_text(err);
  }
  return std::nullopt;
}

}  // namespace tavro
