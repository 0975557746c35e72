// Texts of the Zoom accounts page.

export const hostsPage = {
  head: 'Akun Zoom',
}
