#include "bootstrap/bootstrap_cache.hpp"

#include "store/item_changes.hpp"

namespace tavro {

namespace {

// Changes past this many are read as a whole document: the parts read whole any kind of which
// many items changed anyway.
constexpr std::size_t kChangesReadAlone = 4096;

}  // namespace

std::shared_ptr<const BootstrapCache::Entry> BootstrapCache::current(const Key& key) const {
  std::lock_guard lock(mutex_);
  if (entry_ && entry_->key == key) return entry_;
  return nullptr;
}

std::uint64_t BootstrapCache::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

std::uint64_t BootstrapCache::whole_builds() const {
  std::lock_guard lock(mutex_);
  return whole_builds_;
}

Result<std::vector<BodyPiece>> BootstrapCache::answer(AppState& state, const CurrentUser& user) {
  const auto answer_with = [&](const Entry& entry) {
    return bootstrap_answer_pieces(entry.doc, user, state.pool->clock().now_unix());
  };
  // The newest change first: a document read after it holds at least that change, so a change
  // that lands meanwhile only makes the next poll read its items.
  auto latest = latest_item_change(*state.pool);
  if (!latest) return latest.error();
  const BootstrapFlags flags = bootstrap_flags(state);
  if (auto entry = current(Key{*latest, flags})) return answer_with(*entry);
  std::lock_guard one_build(build_mutex_);
  // Built by the poll this one waited for, or by one that read newer changes.
  {
    std::lock_guard lock(mutex_);
    if (entry_ && entry_->key.flags == flags && entry_->key.change >= *latest) {
      return answer_with(*entry_);
    }
  }
  auto source = read(state, *latest, flags);
  if (!source) return source.error();
  auto entry = std::make_shared<const Entry>(
      Entry{Key{source->change, flags}, bootstrap_document(*source->parts, flags)});
  source_ = std::move(*source);
  {
    std::lock_guard lock(mutex_);
    entry_ = entry;
  }
  return answer_with(*entry);
}

Result<BootstrapCache::Source> BootstrapCache::read(AppState& state, std::int64_t latest,
                                                    const BootstrapFlags& flags) {
  Pool& pool = *state.pool;
  std::optional<Source> next;
  // A change table that went back (emptied by hand) tells nothing of what changed.
  if (source_ && source_->flags == flags && latest >= source_->change) {
    auto changed = item_changes_since(pool, source_->change, kChangesReadAlone);
    if (!changed) return changed.error();
    if (*changed && (*changed)->through >= latest) {
      auto reread = reread_bootstrap_parts(*source_->parts, pool, (*changed)->items);
      if (!reread) return reread.error();
      next = Source{(*changed)->through, flags,
                    std::make_shared<const BootstrapParts>(std::move(*reread))};
    }
  }
  const bool whole = !next;
  if (whole) {
    auto parts = read_bootstrap_parts(pool);
    if (!parts) return parts.error();
    next = Source{latest, flags, std::make_shared<const BootstrapParts>(std::move(*parts))};
  }
  {
    std::lock_guard lock(mutex_);
    ++builds_;
    if (whole) ++whole_builds_;
  }
  return std::move(*next);
}

}  // namespace tavro
