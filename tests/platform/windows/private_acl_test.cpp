// What the private files are on Windows: an access list of their own for the current user alone.
#include <windows.h>

// After windows.h, which it needs.
#include <aclapi.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../platform_folder.hpp"
#include "platform/path_text.hpp"
#include "platform/private_files.hpp"

namespace tavro {
namespace {

std::vector<std::uint8_t> current_user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> user(size);
  GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  auto* bytes = static_cast<std::uint8_t*>(sid);
  return std::vector<std::uint8_t>(bytes, bytes + GetLengthSid(sid));
}

// The access list of a file: protected or not, and the trustees of its allowing entries.
struct AccessList {
  bool protected_list = false;
  std::vector<std::vector<std::uint8_t>> allowed;
  int denied = 0;
};

AccessList access_list_of(const std::filesystem::path& path) {
  AccessList out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring name = path.native();
  if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  out.protected_list = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      auto* sid = reinterpret_cast<std::uint8_t*>(&allowed->SidStart);
      out.allowed.emplace_back(sid, sid + GetLengthSid(reinterpret_cast<PSID>(sid)));
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      ++out.denied;
    }
  }
  LocalFree(sd);
  return out;
}

// Wine keeps no access list of a file's own (it answers every query with the same default), so
// this is a check for Windows itself.
bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(PlatformPrivateWindows, FolderAndFilesGrantTheCurrentUserAlone) {
  if (under_wine()) GTEST_SKIP() << "Wine stores no access lists on files";
  test::PlatformFolder root;
  const auto folder = root.path() / path_from_text("data \xC3\x9C");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(make_folder_private(folder), std::nullopt);
  ASSERT_EQ(create_private_file(folder / "tavro.db"), std::nullopt);
  ASSERT_EQ(write_new_private_file(folder / "tavro-secret.key", "k\n"), std::nullopt);
  const auto user = current_user_sid();
  for (const auto& path : {folder, folder / "tavro.db", folder / "tavro-secret.key"}) {
    SCOPED_TRACE(path_text(path));
    const auto list = access_list_of(path);
    EXPECT_TRUE(list.protected_list);
    EXPECT_EQ(list.allowed, std::vector<std::vector<std::uint8_t>>{user});
    EXPECT_EQ(list.denied, 0);
  }
}

}  // namespace
}  // namespace tavro
