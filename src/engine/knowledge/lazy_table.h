// A table built at its first use rather than at start-up: for tables whose building costs more
// than reading their document (compiled expressions, large maps), and that an analysis may never
// consult. The start-up loader checks the document as before (so a broken one still stops or
// warns at start-up) and hands the table its builder; the first reader builds it, once, under
// std::call_once, so concurrent analyses see one finished table that is only read afterwards.
//
//   LazyTable<std::vector<Rule>> rules;
//   startup::LoadResult loadRules() {            // start-up: check, then defer the building
//     ...check the document...
//     rules.Reset([rows = std::move(rows)] { return compile(rows); });
//   }
//   for (const Rule& r : rules.Get()) ...        // an analysis: built at the first call
//
// Reset is called only by the start-up steps, which run before any analysis (a test may run the
// start again); it is not safe against a concurrent Get.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace breluna::engine {

template <class T>
class LazyTable {
 public:
  // Forgets the table; the next Get builds it with `build` (an empty builder gives an empty table).
  void Reset(std::function<T()> build = {}) {
    build_ = std::move(build);
    once_ = std::make_unique<std::once_flag>();
    value_ = T{};
    built_.store(false, std::memory_order_relaxed);
  }

  // The table, built at the first call after Reset.
  const T& Get() {
    // Readers after the first pay one load, not the call_once machinery.
    if (built_.load(std::memory_order_acquire)) return value_;
    std::call_once(*once_, [this] {
      if (build_) value_ = build_();
      build_ = nullptr;  // the builder's captured rows are no longer needed
      built_.store(true, std::memory_order_release);
    });
    return value_;
  }

 private:
  std::function<T()> build_;
  std::unique_ptr<std::once_flag> once_ = std::make_unique<std::once_flag>();
  T value_{};
  std::atomic<bool> built_ = false;
};

}  // namespace breluna::engine
