// The API documentation page; the explorer is added by its own module.
import '../styles/fonts.css'

const root = document.getElementById('docs')
if (root) {
  const h = document.createElement('h1')
  h.textContent = 'Dokumentasi API'
  root.append(h)
}
