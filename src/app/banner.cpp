/*
 * Builds the console text shown at start-up and the host-and-port text it displays.
 * print_startup_banner joins a fixed header, a status line, labelled rows made by banner_row, and
 * a closing rule, painting each piece only when colours are on. display_address turns the bound
 * address into what a person should type, folding unspecified and loopback addresses into
 * "localhost".
 */
#include "app/banner.hpp"

#include <array>

#include <fmt/format.h>

#include "app/data_dir_display.hpp"
#include "app/paint.hpp"
#include "platform/ip_text.hpp"

namespace tavro {
namespace {

// Style parameter strings handed to paint; their values are used only through paint.
constexpr std::string_view kOrange = "1;38;5;214";
constexpr std::string_view kBold = "1";
constexpr std::string_view kDim = "2";
constexpr std::string_view kGreen = "1;32";
constexpr std::string_view kLink = "1;4;36";

}  // namespace

std::string banner_row(std::string_view label, bool colors, std::string_view value) {
  // The label is padded to 18 columns before it is painted, so the escape bytes paint adds never
  // count toward the width; "Platform" (8 characters) gets 10 spaces, and every value starts in
  // the same column.
  return fmt::format("     {}  {}\n", paint(kDim, fmt::format("{:<18}", label), colors), value);
}

std::string print_startup_banner(const BannerInfo& info, bool colors) {
  std::string out = "\n";
  // Each piece is painted separately, so with colours off the line is plain text in the same
  // layout.
  out += fmt::format("   {} {}  {}\n", paint(kOrange, "\u258c", colors),
                     paint(kBold, "Tavro Meeting", colors),
                     paint(kDim, "versi " + info.version, colors));
  out += fmt::format("   {} {}\n", paint(kOrange, "\u258c", colors),
                     paint(kDim, "Jadwal dan pemesanan Zoom kantor, PT Vendrixa", colors));
  out += "\n";
  out += fmt::format(
      "   {} {}\n", paint(kGreen, "\u25cf", colors),
      paint(kGreen, info.practice ? "Siap digunakan (mode latihan)" : "Siap digunakan", colors));
  out += "\n";
  out += banner_row("Buka di browser", colors, paint(kLink, info.browser_url, colors));
  // The LAN row appears only when an address was found; otherwise the banner has one address row.
  if (info.lan_url) {
    out += banner_row("Dari komputer lain", colors, paint(kLink, *info.lan_url, colors));
  }
  // With the default folder the row shows the relative name "data" and a note, not a resolved
  // path.
  out += banner_row("Folder data", colors,
                    info.data_dir_default
                        ? "data " + paint(kDim, "(di folder yang sama dengan aplikasi)", colors)
                        : display_data_dir(info.data_dir));
  out += banner_row("Platform", colors, info.platform);
  out += "\n";
  // First run wins over opening the browser: at most one of the two hints is printed.
  if (info.first_run) {
    out += fmt::format("   {} {}\n", paint(kOrange, "\u2192", colors),
                       paint(kBold, "Langkah pertama: buat akun administrator.", colors));
    out += "     Buka alamat di atas, lalu isi formulir penyiapan awal.\n\n";
  } else if (info.opens_browser) {
    out += fmt::format("   {} Membuka browser. Masuk dengan akun Tavro Meeting Anda.\n\n",
                       paint(kOrange, "\u2192", colors));
  }
  out += "     Biarkan jendela ini terbuka selama Tavro Meeting dipakai.\n";
  out += fmt::format("     Tekan {} untuk menghentikan.\n", paint(kBold, "Ctrl+C", colors));
  out += "\n";
  std::string rule;
  // 62 copies of U+2500, which take three bytes each in UTF-8, so the rule is 186 bytes but 62
  // columns wide.
  for (int i = 0; i < 62; ++i) rule += "\u2500";
  out += fmt::format("   {}\n", paint(kDim, rule, colors));
  out += fmt::format("   {}\n", paint(kDim, "Catatan aktivitas", colors));
  return out;
}

std::string display_address(const std::string& ip, std::uint16_t port) {
  if (auto v4 = parse_ipv4(ip)) {
    const auto& bytes = *v4;
    if ((bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) || bytes[0] == 127) {
      return fmt::format("localhost:{}", port);
    }
    return fmt::format("{}:{}", ip, port);
  }
  if (auto v6 = parse_ipv6(ip)) {
    // The all-zero value is "::"; the loopback is "::1", with only the last byte set.
    static constexpr Ipv6Bytes kAny{};
    Ipv6Bytes loopback{};
    loopback[15] = 1;
    if (*v6 == kAny || *v6 == loopback) return fmt::format("localhost:{}", port);
    // The address is re-rendered by ipv6_text rather than echoed, and bracketed so the port's
    // colon cannot be read as part of it.
    return fmt::format("[{}]:{}", ipv6_text(*v6), port);
  }
  // Text that parses as neither family is shown unchanged.
  return fmt::format("{}:{}", ip, port);
}

}  // namespace tavro
