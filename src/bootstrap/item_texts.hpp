#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bootstrap/piece_writer.hpp"

namespace tavro {

// The written-out elements of one JSON array, one per stored item, in ascending bytewise order
// of the items' ids, held in chunks of a few hundred kilobytes that documents share: changing a
// few items writes only their chunks anew, and every other chunk stays where it is, also for the
// documents still being sent. Immutable once built; copies share the chunks.
class ItemTexts {
 public:
  struct Chunk;

  // Collects elements given in ascending id order into chunks.
  class Builder {
   public:
    Builder();
    // Chunks of up to `limit` bytes, each split in halves once it grows past the limit: for
    // chunks written anew around a few changed items, which may grow or shrink a little without
    // setting off new chunk bounds all the way to the end of the array.
    explicit Builder(std::size_t limit);
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;

    // `write` appends the element's text to the string it is given.
    template <class Write>
    void add(std::string_view id, Write&& write) {
      write(open(id));
      close();
    }
    void add_text(std::string_view id, std::string_view text);
    ItemTexts finish();

   private:
    friend class ItemTexts;
    std::string& open(std::string_view id);
    void close();
    // Makes room in the chunk under way for `bytes` more of text: a chunk's text grows to a few
    // hundred kilobytes, and growing it step by step copies it over and over.
    void reserve(std::size_t bytes);
    // Takes the unchanged `chunk`: shared, unless the chunk under way is too short to stand
    // alone and both fit in one.
    void add_unchanged(const std::shared_ptr<const Chunk>& chunk);
    void end_chunk();
    // Ends the first half of the chunk under way and keeps the second half open.
    void split_chunk();

    std::size_t limit_;
    bool halves_ = false;
    std::unique_ptr<Chunk> open_;
    std::vector<std::shared_ptr<const Chunk>> done_;
  };

  // The new text of the item `id`, or none when the item is gone (or left out).
  struct Change {
    std::string id;
    std::optional<std::string> text;
  };

  // These elements with `changes` (ascending by id, each id once) made: replaced, added or
  // removed. Chunks without a change are shared with this one.
  ItemTexts with(const std::vector<Change>& changes) const;

  std::size_t size() const;  // elements
  // The elements separated by commas (no brackets), as pieces sharing the chunks.
  void write_to(PieceWriter& out) const;
  // The ids of the elements, in order: for tests and diagnostics.
  std::vector<std::string> ids() const;
  std::size_t chunks() const { return chunks_.size(); }
  // The elements of each chunk: for tests.
  std::vector<std::size_t> chunk_sizes() const;

 private:
  std::vector<std::shared_ptr<const Chunk>> chunks_;
};

}  // namespace tavro
