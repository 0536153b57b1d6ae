// The window's tests need a display: without one (no Xvfb) they report themselves skipped.
#include <gtk/gtk.h>

#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: skipped\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
