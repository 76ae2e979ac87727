#include "core/head_arena.hpp"

#include <functional>
#include <new>

#include "core/address_sanitizer.hpp"

#ifdef VIREON_ASAN
#include <sanitizer/asan_interface.h>
#define VIREON_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VIREON_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VIREON_POISON(p, n) ((void)(p), (void)(n))
#define VIREON_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vireon {

HeadArena::HeadArena() noexcept { VIREON_POISON(room_.data(), kRoom); }

HeadArena::~HeadArena() { VIREON_UNPOISON(room_.data(), kRoom); }

void* HeadArena::allocate(std::size_t bytes, std::size_t align) {
  if (align <= alignof(std::max_align_t)) {
    const std::size_t at = (used_ + align - 1) / align * align;
    if (at <= kRoom && bytes <= kRoom - at) {
      used_ = at + bytes;
      VIREON_UNPOISON(room_.data() + at, bytes);
      return room_.data() + at;
    }
  }
  return ::operator new(bytes, std::align_val_t(align));
}

void HeadArena::deallocate(void* block, std::size_t, std::size_t align) noexcept {
  if (in_room(block)) return;  // taken back by reset()
  ::operator delete(block, std::align_val_t(align));
}

void HeadArena::reset() noexcept {
  VIREON_POISON(room_.data(), kRoom);
  used_ = 0;
}

bool HeadArena::in_room(const void* block) const noexcept {
  const auto* b = static_cast<const std::byte*>(block);
  return std::less_equal<>()(room_.data(), b) && std::less<>()(b, room_.data() + kRoom);
}

}  // namespace vireon
