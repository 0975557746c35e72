// The browser's offer to install the app, held until the person asks for it; the rail and the
// notifications pane both offer it.
import { reactive } from 'vue'

interface InstallPrompt extends Event {
  prompt: () => Promise<void>
  userChoice: Promise<{ outcome: string }>
}

export const install = reactive({ offer: null as InstallPrompt | null })

/** Listens once for the offer and for the installation; `installed` runs after one. */
export function watchInstallOffer(installed: () => void): () => void {
  const onOffer = (e: Event) => {
    e.preventDefault()
    install.offer = e as InstallPrompt
  }
  const onInstalled = () => {
    install.offer = null
    installed()
  }
  window.addEventListener('beforeinstallprompt', onOffer)
  window.addEventListener('appinstalled', onInstalled)
  return () => {
    window.removeEventListener('beforeinstallprompt', onOffer)
    window.removeEventListener('appinstalled', onInstalled)
  }
}

export async function installApp(): Promise<void> {
  const offer = install.offer
  if (!offer) return
  await offer.prompt()
  await offer.userChoice.catch(() => null)
}
