#include "bootstrap/bootstrap_cache.hpp"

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

std::uint64_t BootstrapCache::whole_builds() const {
  std::lock_guard lock(mutex_);
  return whole_builds_;
}

Result<std::vector<BodyPiece>> BootstrapCache::answer(AppState& state, const CurrentUser& user) {
  const auto answer_with = [&](const Entry& entry) {
    return bootstrap_answer_pieces(entry.doc, user, state.pool->clock().now_unix());
  };
  // The mark first: a document built after reading it holds at least that version's data, so a
  // write that lands meanwhile only makes the next poll build again.
  auto mark = data_mark(*state.pool);
  if (!mark) return mark.error();
  const BootstrapFlags flags = bootstrap_flags(state);
  std::optional<Key> key;
  if (*mark) {
    key = Key{(*mark)->version, flags};
    if (auto entry = current(*key)) return answer_with(*entry);
  }
  std::lock_guard one_build(build_mutex_);
  if (key) {
    // Built by the poll this one waited for.
    if (auto entry = current(*key)) return answer_with(*entry);
  }
  auto parts = read(state, *mark, flags);
  if (!parts) return parts.error();
  auto entry =
      std::make_shared<const Entry>(Entry{key.value_or(Key{}), bootstrap_document(**parts, flags)});
  if (key) {
    source_ = Source{**mark, flags, *parts};
    std::lock_guard lock(mutex_);
    entry_ = entry;
  }
  // Without a mark, commits kept coming while it was read: a document of its own, kept for
  // nobody.
  return answer_with(*entry);
}

Result<std::shared_ptr<const BootstrapParts>> BootstrapCache::read(
    AppState& state, const std::optional<DataMark>& mark, const BootstrapFlags& flags) {
  Pool& pool = *state.pool;
  std::optional<BootstrapParts> parts;
  if (mark && source_ && source_->flags == flags && written_here_alone(source_->mark, *mark)) {
    if (auto changed = pool.write_gate().changes_since(source_->mark.writes, mark->writes)) {
      auto reread = reread_bootstrap_parts(*source_->parts, pool, *changed, unreadable_);
      if (!reread) return reread.error();
      parts = std::move(*reread);
    }
  }
  const bool whole = !parts;

  if (whole) {
    auto read = read_bootstrap_parts(pool, unreadable_);
    if (!read) return read.error();
    parts = std::move(*read);
  }
  {
    std::lock_guard lock(mutex_);
    ++builds_;
    if (whole) ++whole_builds_;
  }
  return std::make_shared<const BootstrapParts>(std::move(*parts));
}

}  // namespace tavro
