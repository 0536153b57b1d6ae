#include "engine/knowledge/lazy_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace breluna::engine {
namespace {

// Analyses running side by side reach a deferred table together: it is built once, and every
// reader sees the finished table. A new start forgets it and builds it again from the new rows.
TEST(LazyTable, BuiltOnceForConcurrentReadersAndAgainAfterANewStart) {
  LazyTable<std::vector<int>> table;
  std::atomic<int> builds = 0;
  table.Reset([&] {
    ++builds;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // readers arrive while it builds
    return std::vector<int>(1000, 7);
  });
  std::atomic<int> complete = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i)
    readers.emplace_back([&] {
      const auto& t = table.Get();
      if (t.size() == 1000 && t.back() == 7) ++complete;
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(complete, 8);

  table.Reset([] { return std::vector<int>{1, 2}; });
  EXPECT_EQ(table.Get(), (std::vector<int>{1, 2}));
  table.Reset();  // a start that failed before handing a builder: an empty table
  EXPECT_TRUE(table.Get().empty());
}

}  // namespace
}  // namespace breluna::engine
