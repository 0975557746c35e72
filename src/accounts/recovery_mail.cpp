/*
 * Builds the Indonesian body of the reset mail around the outbox placeholder, naming the user and
 * the organisation.
 */
#include "accounts/recovery_mail.hpp"

#include <fmt/format.h>

#include "notify/outbox_texts.hpp"

namespace tavro {

// The 30 minutes written here match the 1800-second code lifetime set in recovery.cpp.
std::string reset_mail_body(std::string_view user_name, std::string_view org_name) {
  return fmt::format(
      "Halo {},\n"
      "\n"
      "Kode untuk mengatur ulang kata sandi Tavro Meeting {} Anda:\n"
      "\n"
      "    {}\n"
      "\n"
      "Kode berlaku {} menit dan hanya untuk satu kali pakai. Masukkan kode ini di layar \"Lupa "
      "kata sandi\".\n"
      "\n"
      "Jika Anda tidak meminta pengaturan ulang, abaikan email ini. Kata sandi Anda tidak "
      "berubah.\n"
      "\n"
      "\u2014\n"
      "Pesan otomatis dari Tavro Meeting {}.",
      user_name, org_name, kSecretPlaceholder, 30, org_name);
}

}  // namespace tavro
