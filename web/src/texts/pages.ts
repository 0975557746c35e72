// Pages built apart from the shell (requests, hosts, reports, activity, settings, portal) keep
// their texts in files of their own, merged here.

export const pages = {
  placeholder: 'Halaman ini sedang disiapkan.',
}
