#include "bootstrap/item_texts.hpp"

#include <algorithm>

namespace tavro {

namespace {

// Large enough that a document of 20,000 meetings goes out in some fifty pieces, small enough
// that writing one anew for a changed item costs little next to reading the item.
constexpr std::size_t kChunkBytes = 256 * 1024;

}  // namespace

// Every element is written with a comma before it, so that chunks follow one another as they
// are; the first chunk of an array is sent from its second byte.
struct ItemTexts::Chunk {
  std::string text;
  std::vector<std::uint32_t> ends;  // where each element's text ends
  std::string ids;
  std::vector<std::uint32_t> id_ends;

  std::size_t size() const { return ends.size(); }
  std::string_view id(std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : id_ends[i - 1];
    return std::string_view(ids).substr(from, id_ends[i] - from);
  }
  // Without its comma.
  std::string_view element(std::size_t i) const {
    const std::size_t from = (i == 0 ? 0 : ends[i - 1]) + 1;
    return std::string_view(text).substr(from, ends[i] - from);
  }
};

ItemTexts::Builder::Builder() : limit_(kChunkBytes) {}
ItemTexts::Builder::Builder(std::size_t limit) : limit_(limit), halves_(true) {}
ItemTexts::Builder::~Builder() = default;
ItemTexts::Builder::Builder(Builder&&) noexcept = default;
ItemTexts::Builder& ItemTexts::Builder::operator=(Builder&&) noexcept = default;

std::string& ItemTexts::Builder::open(std::string_view id) {
  if (open_ && open_->text.size() >= limit_) {
    if (halves_ && open_->size() > 1) {
      split_chunk();
    } else {
      end_chunk();
    }
  }
  if (!open_) reserve(halves_ ? 0 : kChunkBytes + kChunkBytes / 16);
  open_->ids += id;
  open_->id_ends.push_back(static_cast<std::uint32_t>(open_->ids.size()));
  open_->text += ',';
  return open_->text;
}

void ItemTexts::Builder::close() {
  open_->ends.push_back(static_cast<std::uint32_t>(open_->text.size()));
}

void ItemTexts::Builder::add_text(std::string_view id, std::string_view text) {
  open(id) += text;
  close();
}

void ItemTexts::Builder::reserve(std::size_t bytes) {
  if (!open_) open_ = std::make_unique<Chunk>();
  open_->text.reserve(open_->text.size() + bytes);
}

void ItemTexts::Builder::add_unchanged(const std::shared_ptr<const Chunk>& chunk) {
  const bool short_open = open_ && open_->text.size() < kChunkBytes / 4;
  if (short_open && open_->text.size() + chunk->text.size() < limit_) {
    reserve(chunk->text.size());
    for (std::size_t i = 0; i < chunk->size(); ++i) add_text(chunk->id(i), chunk->element(i));
    return;
  }
  end_chunk();
  done_.push_back(chunk);
}

void ItemTexts::Builder::end_chunk() {
  if (!open_) return;
  // Room made for elements that all turned out removed.
  if (open_->size() == 0) {
    open_.reset();
    return;
  }
  // Strings grow by doubling: a finished chunk gives back what it will never use.
  if (open_->text.capacity() > open_->text.size() + open_->text.size() / 8) {
    open_->text.shrink_to_fit();
  }
  done_.push_back(std::move(open_));
}

void ItemTexts::Builder::split_chunk() {
  Chunk& whole = *open_;
  const std::size_t half = whole.size() / 2;
  auto first = std::make_unique<Chunk>();
  auto second = std::make_unique<Chunk>();
  first->text.reserve(whole.ends[half - 1] + 1);
  second->text.reserve(whole.text.size() - whole.ends[half - 1] + kChunkBytes / 16);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    Chunk& to = i < half ? *first : *second;
    to.ids += whole.id(i);
    to.id_ends.push_back(static_cast<std::uint32_t>(to.ids.size()));
    to.text += ',';
    to.text += whole.element(i);
    to.ends.push_back(static_cast<std::uint32_t>(to.text.size()));
  }
  open_ = std::move(first);
  end_chunk();
  open_ = std::move(second);
}

ItemTexts ItemTexts::Builder::finish() {
  end_chunk();
  ItemTexts out;
  out.chunks_ = std::move(done_);
  done_.clear();
  return out;
}

ItemTexts ItemTexts::with(const std::vector<Change>& changes) const {
  Builder out(2 * kChunkBytes);
  auto change = changes.begin();
  for (std::size_t c = 0; c < chunks_.size(); ++c) {
    const Chunk& chunk = *chunks_[c];
    // The chunk takes the changes below the next chunk's first id; the first and last chunks
    // also those before and after every element.
    auto end = changes.end();
    if (c + 1 < chunks_.size()) {
      const std::string_view next = chunks_[c + 1]->id(0);
      end = std::find_if(change, changes.end(), [&](const Change& x) { return x.id >= next; });
    }
    if (change == end) {
      out.add_unchanged(chunks_[c]);
      continue;
    }
    std::size_t room = chunk.text.size();
    for (auto x = change; x != end; ++x) room += x->text ? x->text->size() + 1 : 0;
    out.reserve(room);
    std::size_t i = 0;
    while (i < chunk.size() || change != end) {
      const bool take_change = change != end && (i == chunk.size() || change->id <= chunk.id(i));
      if (!take_change) {
        out.add_text(chunk.id(i), chunk.element(i));
        ++i;
        continue;
      }
      if (i < chunk.size() && change->id == chunk.id(i)) ++i;  // replaced or removed
      if (change->text) out.add_text(change->id, *change->text);
      ++change;
    }
  }
  for (; change != changes.end(); ++change) {
    if (change->text) out.add_text(change->id, *change->text);
  }
  return out.finish();
}

std::size_t ItemTexts::size() const {
  std::size_t n = 0;
  for (const auto& chunk : chunks_) n += chunk->size();
  return n;
}

void ItemTexts::write_to(PieceWriter& out) const {
  bool first = true;
  for (const auto& chunk : chunks_) {
    if (chunk->size() == 0) continue;
    std::string_view bytes = chunk->text;
    if (first) bytes.remove_prefix(1);
    first = false;
    out.add(chunk, bytes);
  }
}

std::vector<std::size_t> ItemTexts::chunk_sizes() const {
  std::vector<std::size_t> out;
  for (const auto& chunk : chunks_) out.push_back(chunk->size());
  return out;
}

std::vector<std::string> ItemTexts::ids() const {
  std::vector<std::string> out;
  for (const auto& chunk : chunks_) {
    for (std::size_t i = 0; i < chunk->size(); ++i) out.emplace_back(chunk->id(i));
  }
  return out;
}

}  // namespace tavro
