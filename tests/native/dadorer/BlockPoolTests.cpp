// The pool behind a project's file states: blocks never overlap, a block
// given back is taken again first, and room made ahead is used before any
// new slab.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "fs/BlockPool.h"

using dadorer::fs::BlockPool;

namespace {
// Fills every block with its own byte and checks each still holds it: a
// block handed out twice, or two that overlap, shows.
void FillAndCheck(const std::vector<void*>& blocks, std::size_t size) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    std::memset(blocks[i], static_cast<int>(i % 251), size);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto* b = static_cast<const unsigned char*>(blocks[i]);
    for (std::size_t k = 0; k < size; k += 37)
      ASSERT_EQ(b[k], i % 251) << "block " << i << " byte " << k;
    ASSERT_EQ(b[size - 1], i % 251);
  }
}
}  // namespace

TEST(BlockPoolTest, BlocksAreDistinctAlignedAndReusedAfterGiveBack) {
  for (std::size_t size : {1u, 24u, 520u, 4096u, 5000u}) {
    SCOPED_TRACE(size);
    BlockPool pool(size);
    std::vector<void*> blocks;
    // More than one slab's worth, grown as taken.
    while (blocks.size() < 300 || pool.Slabs() < 2)
      blocks.push_back(pool.Take());
    EXPECT_GT(pool.Slabs(), 1u);
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (void* b : blocks)
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::max_align_t), 0u);
    FillAndCheck(blocks, size);
    // The ones given back come back, and no slab is made for them.
    const std::size_t slabs = pool.Slabs();
    std::set<void*> given{blocks[3], blocks[150], blocks[299]};
    for (void* b : given)
      pool.Give(b);
    std::set<void*> again;
    for (int i = 0; i < 3; ++i)
      again.insert(pool.Take());
    EXPECT_EQ(again, given);
    EXPECT_EQ(pool.Slabs(), slabs);
    for (void* b : blocks)
      pool.Give(b);
  }
}

TEST(BlockPoolTest, RoomMadeAheadIsUsedBeforeAnyNewSlab) {
  BlockPool pool(528);
  std::vector<void*> blocks;
  blocks.push_back(pool.Take());  // a small slab, mostly untaken
  ASSERT_EQ(pool.Slabs(), 1u);
  // Room for 10,000 in one slab, the first slab's rest counted in.
  pool.Reserve(10000);
  EXPECT_EQ(pool.Slabs(), 2u);
  for (int i = 0; i < 10000; ++i)
    blocks.push_back(pool.Take());
  EXPECT_EQ(pool.Slabs(), 2u);
  // Enough room already: nothing made.
  for (int i = 0; i < 500; ++i) {
    pool.Give(blocks.back());
    blocks.pop_back();
  }
  pool.Reserve(500);
  EXPECT_EQ(pool.Slabs(), 2u);
  for (int i = 0; i < 500; ++i)
    blocks.push_back(pool.Take());
  EXPECT_EQ(pool.Slabs(), 2u);
  std::set<void*> distinct(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), blocks.size());
  FillAndCheck(blocks, 528);
  for (void* b : blocks)
    pool.Give(b);
}

TEST(BlockPoolTest, LargeSlabsHoldAtLeastWhatWasAskedFor) {
  // Slabs large enough to be made of huge pages where the system has them,
  // of sizes that do not fill them evenly, and a pool grown past the size
  // from which every slab is.
  struct Case {
    std::size_t size;
    std::vector<std::size_t> asks;
  };
  for (const Case& c : {Case{528, {700, 300, 1000, 65}}, Case{4096, {700, 300, 1000, 65}},
                        Case{70000, {20, 7, 40}}}) {
    SCOPED_TRACE(c.size);
    BlockPool pool(c.size);
    std::vector<void*> blocks;
    std::size_t slabs = 0;
    for (std::size_t ask : c.asks) {
      pool.Reserve(ask);
      EXPECT_LE(pool.Slabs(), slabs + 1);
      slabs = pool.Slabs();
      for (std::size_t i = 0; i < ask; ++i)
        blocks.push_back(pool.Take());
      EXPECT_EQ(pool.Slabs(), slabs);  // all it asked for was made room for
    }
    std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    FillAndCheck(blocks, c.size);
    for (void* b : blocks)
      pool.Give(b);
  }
}
