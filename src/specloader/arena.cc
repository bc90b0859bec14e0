#include "specloader/arena.h"

#include <cstdint>

namespace korvel::specloader {

void* ChunkArena::do_allocate(std::size_t bytes, std::size_t align) {
  std::size_t at = (used_ + align - 1) & ~(align - 1);
  if (at + bytes <= kChunkSize && align <= alignof(std::max_align_t)) {
    used_ = at + bytes;
    return chunk_ + at;
  }
  // Large requests get a block of their own, so a chunk is not abandoned
  // half empty for them.
  if (bytes > kChunkSize / 4 || align > alignof(std::max_align_t)) {
    blocks_.emplace_back(new char[bytes + align]);
    auto p = reinterpret_cast<std::uintptr_t>(blocks_.back().get());
    return reinterpret_cast<void*>((p + align - 1) & ~(std::uintptr_t{align} - 1));
  }
  blocks_.emplace_back(new char[kChunkSize]);
  chunk_ = blocks_.back().get();
  used_ = bytes;
  return chunk_;
}

}  // namespace korvel::specloader
