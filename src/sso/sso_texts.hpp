/*
 * Holds the texts, in Indonesian, that single sign-on shows to a person. sso_start passes
 * kSsoNotEnabled to its failure redirect, kSsoSignInFirst to an unauthenticated error and
 * kSsoBadProviderAddress to a bad-input error. Several texts end in a colon and a space, ready to
 * be followed by further text, and some hold a "{}" place for a value.
 */
#pragma once

#include <string_view>

namespace tavro {

// What single sign-on tells the person, in the web UI's `sso_error` or as a JSON error.
inline constexpr std::string_view kSsoNotEnabled =
    "Login dengan penyedia ini belum diaktifkan administrator";
// This is answered when a calendar link is started without a session or by a requester.
inline constexpr std::string_view kSsoSignInFirst = "Masuk terlebih dahulu";
// This is used both for a Microsoft tenant that fails is_valid_tenant and for an authorization
// base that is not an absolute http(s) URL with a host.
inline constexpr std::string_view kSsoBadProviderAddress = "Alamat penyedia login tidak valid";
inline constexpr std::string_view kSsoIncomplete = "Permintaan login tidak lengkap";
inline constexpr std::string_view kSsoExpired = "Sesi login kedaluwarsa, coba lagi";
inline constexpr std::string_view kSsoOtherBrowser =
    "Login harus diselesaikan di browser yang memulainya; coba lagi";
inline constexpr std::string_view kSsoOtherUser =
    "Kalender hanya dapat dihubungkan oleh pengguna yang memulainya; masuk lagi lalu coba lagi";
inline constexpr std::string_view kSsoCancelled = "Login dibatalkan: ";
inline constexpr std::string_view kSsoUnknownProvider = "Penyedia login tidak dikenal";
inline constexpr std::string_view kSsoUnreachable = "Penyedia login tidak dapat dijangkau";
inline constexpr std::string_view kSsoRefused = "Penyedia login menolak: ";
inline constexpr std::string_view kSsoBadIdToken = "ID token tidak valid";
inline constexpr std::string_view kSsoWrongAudience = "ID token bukan untuk aplikasi ini";
inline constexpr std::string_view kSsoNonceMismatch = "Nonce login tidak cocok";
inline constexpr std::string_view kSsoTokenExpired = "Login kedaluwarsa, coba lagi";
inline constexpr std::string_view kSsoUnknownIssuer = "Penerbit token tidak dikenal";
inline constexpr std::string_view kSsoGoogleUnverified = "Email Google belum terverifikasi";
inline constexpr std::string_view kSsoNoEmail = "Akun tidak memiliki email";
inline constexpr std::string_view kSsoForeignTenant =
    "Akun Microsoft ini bukan dari direktori organisasi yang diizinkan";
inline constexpr std::string_view kSsoOtherSubject =
    "Akun ini sudah terhubung dengan identitas lain di penyedia ini. Hubungi administrator";
inline constexpr std::string_view kSsoInactive = "Akun Anda dinonaktifkan";
// The "{}" stands where the value belongs within the sentence.
inline constexpr std::string_view kSsoNotRegistered =
    "{} belum terdaftar. Minta administrator menambahkan akun Anda";
// No account is made by sign-on for an address that a damaged user row may hold.
inline constexpr std::string_view kSsoAddressOfUnreadable =
    "Email ini sudah terdaftar pada data pengguna yang tidak terbaca (id {}); minta IT "
    "memperbaiki data itu";
// Like the previous text, this one carries a "{}" for a user row's value.
inline constexpr std::string_view kSsoUnreadableUser =
    "Akun Anda belum dapat dibuat: data pengguna {} tidak terbaca dan perlu diperbaiki oleh IT. "
    "Hubungi IT";
inline constexpr std::string_view kSsoNoRefreshToken =
    "Penyedia tidak memberi izin akses jangka panjang; coba hubungkan ulang";

}  // namespace tavro
