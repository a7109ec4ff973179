// An allocator for the reader's large per-row arrays: a block of at least 4 MiB is mapped on its
// own and marked for huge pages, so filling 200 000 row digests costs a handful of page faults
// instead of thousands; smaller blocks come from the ordinary heap.
//
//   std::vector<Row, sqlite_internal::LargeBlockAllocator<Row>> rows;
//   rows.reserve(200000);
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace drevalon::sqlite_internal {

template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  static constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    ::madvise(block, bytes, MADV_HUGEPAGE);  // advice only; without huge pages it still works
    return static_cast<T*>(block);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) {
      ::operator delete(p, std::align_val_t(alignof(T)));
    } else {
      ::munmap(p, bytes);
    }
  }

  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace drevalon::sqlite_internal
