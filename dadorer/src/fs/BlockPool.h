// Blocks of one size taken from large slabs of memory. A project's lists
// make one object for each of thousands of files at once: taken one by one
// from the heap, each page of them is first touched, and so faulted in, one
// at a time, which at ten thousand files costs more than reading them. A
// slab made room for ahead is made ready by the system in one go; a large
// one is made of the system's huge pages where it has them, each made ready
// in about a quarter of the time of the small pages it stands for.
#pragma once

#include <cstddef>
#include <vector>

namespace dadorer::fs {

class BlockPool {
 public:
  // Blocks of `size` bytes, aligned for any object.
  explicit BlockPool(std::size_t size);
  // The slabs are given back; every block must have been given back first.
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // Room for `count` more blocks without another slab (one slab of at least
  // that many when the pool has fewer free), its pages made ready now.
  void Reserve(std::size_t count);
  void* Take();
  void Give(void* block);

  // How many slabs were made (for tests).
  std::size_t Slabs() const { return m_slabs.size(); }

 private:
  struct Slab {
    void* memory;
    std::size_t bytes;
  };
  struct Free {
    Free* next;
  };
  void AddSlab(std::size_t blocks);
  static void* Allocate(std::size_t bytes);
  // Memory of huge pages, made ready, or null.
  static void* AllocateHuge(std::size_t bytes);
  static std::size_t HugePageSize();  // 0: none to be had
  static void Release(void* memory, std::size_t bytes);

  std::size_t m_size;
  std::vector<Slab> m_slabs;
  std::size_t m_capacity = 0;  // blocks in all slabs
  Free* m_free = nullptr;      // given back, taken again first
  std::size_t m_freeCount = 0;
  char* m_next = nullptr;  // the newest slab's part never taken
  char* m_end = nullptr;
};

}  // namespace dadorer::fs
