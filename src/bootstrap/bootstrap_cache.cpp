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
  const Key key{*version, state.practice(), state.host_actions, bootstrap_zoom_simulated(state)};
  auto entry = current(key);
  if (!entry) {
    std::lock_guard build(build_mutex_);
    entry = current(key);  // built by the poll this one waited for
    if (!entry) {
      auto doc = build_bootstrap_document(state);
      if (!doc) return doc.error();
      entry = std::make_shared<const Entry>(Entry{key, std::move(*doc)});
      std::lock_guard lock(mutex_);
      entry_ = entry;
      ++builds_;
    }
  }
  return bootstrap_answer_pieces(std::shared_ptr<const BootstrapDocument>(entry, &entry->doc), user,
                                 state.pool->clock().now_unix());
}

}  // namespace tavro
