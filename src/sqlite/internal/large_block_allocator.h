// An allocator for the reader's large per-row arrays: a block of at least 1 MiB is mapped on its
// own, aligned to and rounded up to whole 2 MiB huge pages, and marked for huge pages, so filling
// 200 000 row digests costs a handful of page faults instead of thousands (an unaligned mapping
// gets huge pages only for the aligned stretch inside it, and 4 KiB pages for the rest). Smaller
// blocks come from the ordinary heap.
//
//   std::vector<Row, sqlite_internal::LargeBlockAllocator<Row>> rows;
//   rows.reserve(200000);
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace drevalon::sqlite_internal {

template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  static constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) {
    if (n > (static_cast<std::size_t>(-1) - 2 * kHugePage) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
    // Map one huge page more than needed, then give back the unaligned head and the tail.
    const std::size_t size = mappedSize(bytes);
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::size_t tail = start + size + kHugePage - (aligned + size);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* block = reinterpret_cast<void*>(aligned);
    ::madvise(block, size, MADV_HUGEPAGE);  // advice only; without huge pages it still works
    return static_cast<T*>(block);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) {
      ::operator delete(p, std::align_val_t(alignof(T)));
    } else {
      ::munmap(p, mappedSize(bytes));
    }
  }

  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
};

}  // namespace drevalon::sqlite_internal
