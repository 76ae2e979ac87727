#pragma once
// Room for the fields of one message head as Beast's parser stores them. The parser's field
// container takes a block of memory for each header (and one for the request line), which from the
// heap would cost an allocation for every header of every request and answer; with a HeadAllocator
// it takes them from the arena in order instead, and they are all taken back at once by reset().
// What does not fit goes to the heap, block by block.
//
// The one rule: reset() only once the parser that used the arena is gone (or before its first
// use). In sanitizer builds the room is poisoned except for the blocks handed out, so a block used
// after a reset is reported as the use after free it is.
#include <array>
#include <cstddef>

namespace vireon {

class HeadArena {
 public:
  HeadArena() noexcept;
  ~HeadArena();
  HeadArena(const HeadArena&) = delete;
  HeadArena& operator=(const HeadArena&) = delete;

  void* allocate(std::size_t bytes, std::size_t align);
  void deallocate(void* block, std::size_t bytes, std::size_t align) noexcept;
  // Takes back every block of the room.
  void reset() noexcept;

 private:
  static constexpr std::size_t kRoom = 4096;  // a browser's request head, cookies and all
  bool in_room(const void* block) const noexcept;

  alignas(std::max_align_t) std::array<std::byte, kRoom> room_;
  std::size_t used_ = 0;
};

// A standard allocator over a HeadArena, for boost::beast::http::basic_fields.
template <class T>
class HeadAllocator {
 public:
  using value_type = T;

  explicit HeadAllocator(HeadArena& arena) noexcept : arena_(&arena) {}
  template <class U>
  HeadAllocator(const HeadAllocator<U>& other) noexcept : arena_(other.arena_) {}

  T* allocate(std::size_t n) { return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { arena_->deallocate(block, n * sizeof(T), alignof(T)); }

  template <class U>
  bool operator==(const HeadAllocator<U>& other) const noexcept {
    return arena_ == other.arena_;
  }

 private:
  template <class U>
  friend class HeadAllocator;
  HeadArena* arena_;
};

}  // namespace vireon
