// The arena that document trees are built in: memory handed out from 64 KiB
// chunks of the ordinary heap and released all at once with the arena.
//
// Why not a monotonic_resource: its blocks double in size and soon come
// straight from the kernel as fresh pages, and on a virtual machine a fresh
// page costs microseconds; small chunks reuse heap pages that are already
// mapped. Why not the heap node by node: freeing a large tree one node at a
// time costs about as much as building it.
#pragma once

#include <boost/json.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace korvel::specloader {

class ChunkArena final : public boost::json::memory_resource {
 public:
  static constexpr std::size_t kChunkSize = 64 << 10;

  ChunkArena() = default;
  ChunkArena(const ChunkArena&) = delete;
  ChunkArena& operator=(const ChunkArena&) = delete;

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* chunk_ = nullptr;          // the chunk being filled
  std::size_t used_ = kChunkSize;  // bytes of chunk_ handed out
};

}  // namespace korvel::specloader

// Values in the arena skip freeing their nodes one by one.
template <>
struct boost::json::is_deallocate_trivial<korvel::specloader::ChunkArena> : std::true_type {};
