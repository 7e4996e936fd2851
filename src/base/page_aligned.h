#pragma once
// Host memory that starts a page: copies between buffers at the same offset in their
// pages run at full speed, whatever was allocated before them.

#include <cstddef>
#include <new>
#include <vector>

namespace base {

inline constexpr size_t kHostPageBytes = 4096;

template <typename T>
struct PageAlignedAllocator {
  using value_type = T;
  PageAlignedAllocator() = default;
  template <typename U>
  PageAlignedAllocator(const PageAlignedAllocator<U>&) {}
  T* allocate(size_t n) {
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{kHostPageBytes}));
  }
  void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{kHostPageBytes}); }
  template <typename U>
  bool operator==(const PageAlignedAllocator<U>&) const {
    return true;
  }
};

template <typename T>
using PageAlignedVector = std::vector<T, PageAlignedAllocator<T>>;

}  // namespace base
