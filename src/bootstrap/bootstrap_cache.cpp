#include "bootstrap/bootstrap_cache.hpp"

namespace tavro {

namespace {

// Changes past this many are read as a whole document: the parts read whole any kind of which
// many items changed anyway.
constexpr std::size_t kChangesReadAlone = 4096;

}  // namespace

std::shared_ptr<const BootstrapCache::Entry> BootstrapCache::current() const {
  std::lock_guard lock(mutex_);
  return entry_;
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
    return bootstrap_answer_pieces(*entry.doc, user, state.pool->clock().now_unix());
  };
  const BootstrapFlags flags = bootstrap_flags(state);
  // Nothing of the program's own since the kept document: only the change table can tell of
  // more. Both are looked at before anything is read, so a change that lands meanwhile only
  // makes the next poll read its items.
  std::optional<ItemChangeMark> untold;
  if (auto entry = current(); entry && entry->at.flags == flags &&
                              entry->at.own == state.pool->write_gate().changes_told()) {
    auto outside = item_changes_since(*state.pool, entry->at.outside, kChangesReadAlone);
    if (!outside) return outside.error();
    if (*outside && (*outside)->items.empty()) return answer_with(*entry);
    if (!*outside) untold = entry->at.outside;
  }
  std::lock_guard one_build(build_mutex_);
  const auto previous = current();
  bool reread = false;
  auto source = read(state, flags, untold, reread);
  if (!source) return source.error();
  auto doc =
      !reread && previous && previous->at.flags == flags
          ? previous->doc
          : std::make_shared<const BootstrapDocument>(bootstrap_document(*source->parts, flags));
  auto entry = std::make_shared<const Entry>(Entry{source->at, std::move(doc)});
  source_ = std::move(*source);
  {
    std::lock_guard lock(mutex_);
    entry_ = entry;
  }
  return answer_with(*entry);
}

Result<BootstrapCache::Source> BootstrapCache::read(AppState& state, const BootstrapFlags& flags,
                                                    const std::optional<ItemChangeMark>& untold,
                                                    bool& reread) {
  Pool& pool = *state.pool;
  // Where the data stands, taken before any of it is read: what is read after holds at least
  // every change up to here.
  const std::uint64_t own = pool.write_gate().changes_told();
  std::optional<Source> next;
  // The program's own changes first: one untold, or too many, makes a whole read, and the change
  // table need not be asked.
  auto told = source_ && source_->at.flags == flags
                  ? pool.write_gate().changes_since(source_->at.own, own)
                  : std::nullopt;
  // The change table was just found unable to tell from the same mark: asking it again would
  // only wait again for whatever held it up.
  if (told && told->size() <= kChangesReadAlone && untold != source_->at.outside) {
    auto outside = item_changes_since(pool, source_->at.outside, kChangesReadAlone);
    if (!outside) return outside.error();
    if (*outside) {
      std::vector<ItemKey> changed = std::move(*told);
      changed.insert(changed.end(), (*outside)->items.begin(), (*outside)->items.end());
      sort_unique(changed);
      const Position at{own, (*outside)->through, flags};
      if (!shown_in_bootstrap(changed)) {
        next = Source{at, source_->parts};
      } else {
        auto parts = reread_bootstrap_parts(*source_->parts, pool, changed);
        if (!parts) return parts.error();
        next = Source{at, std::make_shared<const BootstrapParts>(std::move(*parts))};
        reread = true;
      }
      if (!(*outside)->items.empty()) {
        // Read: the database may let them go.
        if (auto r = forget_item_changes(pool, at.outside); !r) log_error_cause(r.error());
      }
    }
  }
  const bool whole = !next;
  if (whole) {
    auto mark = item_change_mark(pool);
    if (!mark) return mark.error();
    auto parts = read_bootstrap_parts(pool);
    if (!parts) return parts.error();
    next = Source{Position{own, *mark, flags},
                  std::make_shared<const BootstrapParts>(std::move(*parts))};
    reread = true;
    if (auto r = forget_item_changes(pool, *mark); !r) log_error_cause(r.error());
  }
  {
    std::lock_guard lock(mutex_);
    if (reread) ++builds_;
    if (whole) ++whole_builds_;
  }
  return std::move(*next);
}

}  // namespace tavro
