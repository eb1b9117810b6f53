#include "fs/BlockPool.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A block given back, or never taken, is out of bounds for the sanitizer as
// freed heap memory is: a file's state used after its file was dropped is
// still caught.
#define POOL_POISON(p, n)   ASAN_POISON_MEMORY_REGION(p, n)
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POOL_POISON(p, n)   ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace dadorer::fs {

namespace {
constexpr std::size_t kAlign = alignof(std::max_align_t);
// The fewest blocks a slab holds: a pool that grows block by block would
// make a slab, and a system call, for each.
constexpr std::size_t kSlabLeast = 64;
// Slabs from this size up, and all slabs of a pool grown to the second size,
// are made of whole huge pages where the system has them: what is made ready
// and never used is then at most a huge page, beside at least this much that
// is.
constexpr std::size_t kLargeSlab = 256 << 10;
constexpr std::size_t kLargePool = 1 << 20;

std::size_t RoundUp(std::size_t n, std::size_t unit) {
  return (n + unit - 1) / unit * unit;
}
}  // namespace

BlockPool::BlockPool(std::size_t size)
    : m_size((std::max(size, sizeof(Free)) + kAlign - 1) / kAlign * kAlign) {}

BlockPool::~BlockPool() {
  // A block still out would point into memory given back to the system.
  assert(m_freeCount + static_cast<std::size_t>(m_end - m_next) / m_size == m_capacity);
  for (const Slab& s : m_slabs) {
    POOL_UNPOISON(s.memory, s.bytes);
    Release(s.memory, s.bytes);
  }
}

void BlockPool::Reserve(std::size_t count) {
  const std::size_t room = m_freeCount + static_cast<std::size_t>(m_end - m_next) / m_size;
  if (room < count)
    AddSlab(std::max(count - room, kSlabLeast));
}

void* BlockPool::Take() {
  if (m_free) {
    Free* f = m_free;
    POOL_UNPOISON(f, m_size);
    m_free = f->next;
    --m_freeCount;
    return f;
  }
  if (m_next == m_end)
    // A quarter more each time: few slabs for a project that grows file by
    // file, and not much made ready that is never used.
    AddSlab(std::max(kSlabLeast, m_capacity / 4));
  void* block = m_next;
  m_next += m_size;
  POOL_UNPOISON(block, m_size);
  return block;
}

void BlockPool::Give(void* block) {
  Free* f = static_cast<Free*>(block);
  f->next = m_free;
  m_free = f;
  ++m_freeCount;
  POOL_POISON(block, m_size);
}

void BlockPool::AddSlab(std::size_t blocks) {
  std::size_t bytes = blocks * m_size;
  m_slabs.reserve(m_slabs.size() + 1);  // before the memory: nothing to lose if it throws
  void* memory = nullptr;
  std::size_t huge = 0;
  if ((bytes >= kLargeSlab || m_capacity * m_size >= kLargePool) && (huge = HugePageSize())) {
    // Whole huge pages: the blocks that fit in them all.
    bytes = RoundUp(bytes, huge);
    memory = AllocateHuge(bytes);
    if (memory)
      blocks = bytes / m_size;
  }
  if (!memory) {
    bytes = blocks * m_size;
    memory = Allocate(bytes);
  }
  m_slabs.push_back({memory, bytes});
  // What the slab it replaces had left is kept, as if given back.
  while (m_next != m_end) {
    POOL_UNPOISON(m_next, m_size);
    Give(m_next);
    m_next += m_size;
  }
  m_next = static_cast<char*>(memory);
  m_end = m_next + blocks * m_size;
  m_capacity += blocks;
  POOL_POISON(memory, bytes);
}

#ifdef _WIN32
void* BlockPool::Allocate(std::size_t bytes) {
  void* memory = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!memory)
    throw std::bad_alloc();
  return memory;
}

void* BlockPool::AllocateHuge(std::size_t) {
  return nullptr;  // large pages need a privilege few users have
}

std::size_t BlockPool::HugePageSize() {
  return 0;
}

void BlockPool::Release(void* memory, std::size_t) {
  ::VirtualFree(memory, 0, MEM_RELEASE);
}
#else
void* BlockPool::Allocate(std::size_t bytes) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  // Every page faulted in by the system at once, which costs less for each
  // than faulting them in one by one as they are first touched. (Doing it on
  // another thread while the slab fills was no sooner: the two wait for
  // each other.)
  flags |= MAP_POPULATE;
#endif
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (memory == MAP_FAILED)
    throw std::bad_alloc();
  return memory;
}

void* BlockPool::AllocateHuge(std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  // Mapped with room to start it at a huge page's bounds (the system gives
  // huge pages only to whole aligned ones), the rest given back.
  const std::size_t huge = HugePageSize();
  void* raw =
      ::mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED)
    return nullptr;
  char* start = static_cast<char*>(raw);
  char* memory = reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(start), huge));
  if (memory != start)
    ::munmap(start, static_cast<std::size_t>(memory - start));
  if (std::size_t tail = static_cast<std::size_t>(start + bytes + huge - (memory + bytes)))
    ::munmap(memory + bytes, tail);
  if (::madvise(memory, bytes, MADV_HUGEPAGE) != 0) {
    // Not for this process: a slab of the size asked for is made instead.
    ::munmap(memory, bytes);
    return nullptr;
  }
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // since Linux 5.14
#endif
  if (::madvise(memory, bytes, MADV_POPULATE_WRITE) != 0) {
    // An older system: a write to each page makes it ready.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < bytes; at += page)
      memory[at] = 0;
  }
  return memory;
#else
  (void)bytes;
  return nullptr;
#endif
}

std::size_t BlockPool::HugePageSize() {
  // Huge pages where the system gives them to memory that asks for them
  // (the setting "always" or "madvise"), and of a size a pool fills.
  static const std::size_t size = [] {
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    std::getline(enabled, setting);
    if (setting.find("[always]") == std::string::npos &&
        setting.find("[madvise]") == std::string::npos)
      return std::size_t{0};
    std::ifstream pmd("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    std::size_t bytes = 0;
    if (!(pmd >> bytes) || bytes > (4u << 20) || bytes % 4096 != 0)
      return std::size_t{0};
    return bytes;
  }();
  return size;
}

void BlockPool::Release(void* memory, std::size_t bytes) {
  ::munmap(memory, bytes);
}
#endif

}  // namespace dadorer::fs
