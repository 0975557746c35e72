// Whether a sideways-scrolling box has more to show past its left or right edge, kept current as
// it scrolls and as it or its content changes size, so that the view can draw a cue there.
import { onBeforeUnmount, onMounted, reactive, type Ref } from 'vue'

export function useScrollEdges(box: Ref<HTMLElement | null>) {
  const more = reactive({ left: false, right: false })
  let observer: ResizeObserver | null = null

  function update() {
    const el = box.value
    if (!el) return
    more.left = el.scrollLeft > 1
    more.right = el.scrollLeft + el.clientWidth < el.scrollWidth - 1
  }

  onMounted(() => {
    const el = box.value
    if (!el) return
    el.addEventListener('scroll', update, { passive: true })
    observer = new ResizeObserver(update)
    observer.observe(el)
    if (el.firstElementChild) observer.observe(el.firstElementChild)
    update()
  })
  onBeforeUnmount(() => {
    box.value?.removeEventListener('scroll', update)
    observer?.disconnect()
  })
  return more
}
