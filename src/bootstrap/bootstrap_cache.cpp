#include "bootstrap/bootstrap_cache.hpp"

#include "store/data_version.hpp"

namespace tavro {

std::shared_ptr<const BootstrapCache::Entry> BootstrapCache::current(const Key& key) const {
  std::lock_guard lock(mutex_);
  if (entry_ && entry_->key == key) return entry_;
  return nullptr;
}

std::uint64_t BootstrapCache::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

Result<std::vector<BodyPiece>> BootstrapCache::answer(AppState& state, const CurrentUser& user) {
  // The version first: a document built after reading it holds at least that version's data,
  // so a write that lands meanwhile only makes the next poll build again.
  auto version = data_version(*state.pool);
  if (!version) return version.error();
  std::shared_ptr<const Entry> entry;
  if (*version) {
    const Key key{**version, state.practice(), state.host_actions, bootstrap_zoom_simulated(state)};
    entry = current(key);
    if (!entry) {
      std::lock_guard one_build(build_mutex_);
      entry = current(key);  // built by the poll this one waited for
      if (!entry) {
        auto built = build(state, key);
        if (!built) return built.error();
        entry = std::move(*built);
        std::lock_guard lock(mutex_);
        entry_ = entry;
      }
    }
  } else {
    // Commits kept coming while the version was read: a document of its own, kept for nobody.
    std::lock_guard one_build(build_mutex_);
    auto built = build(state, Key{});
    if (!built) return built.error();
    entry = std::move(*built);
  }
  return bootstrap_answer_pieces(std::shared_ptr<const BootstrapDocument>(entry, &entry->doc), user,
                                 state.pool->clock().now_unix());
}

Result<std::shared_ptr<const BootstrapCache::Entry>> BootstrapCache::build(AppState& state,
                                                                           const Key& key) {
  auto doc = build_bootstrap_document(state, unreadable_);
  if (!doc) return doc.error();
  {
    std::lock_guard lock(mutex_);
    ++builds_;
  }
  return std::make_shared<const Entry>(Entry{key, std::move(*doc)});
}

}  // namespace tavro
