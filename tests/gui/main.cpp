// SPDX-License-Identifier: MIT
// The window's tests share one application object; without a display they draw
// off screen.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "modelling/Numeric.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tavo::InitTables();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
