// The local screen's size for a terminal, and the viewport that holds the
// cursor, as tables.
#include <gtest/gtest.h>

#include "platform/console/viewport.h"

namespace {

TEST(Viewport, ScreenRowsAreThePcModes) {
  const struct {
    int termrows, rows;
  } cases[] = {{0, 25},  {1, 25},  {18, 25}, {24, 25}, {25, 25},  {42, 25},
               {43, 43}, {49, 43}, {50, 50}, {51, 50}, {200, 50}, {-3, 25}};
  for (const auto& c : cases) EXPECT_EQ(plat::screenrows(c.termrows), c.rows) << c.termrows;
}

TEST(Viewport, StartsNearestTheScreenStartThatHoldsTheCursor) {
  const struct {
    int pos, view, size, start;
  } cases[] = {
      {0, 80, 80, 0},    // the whole width
      {79, 132, 80, 0},  // wider than the screen
      {0, 60, 80, 0},   {59, 60, 80, 0},   // inside the first view
      {60, 60, 80, 1},  {61, 60, 80, 2},   // just past it
      {79, 60, 80, 20},                    // the last column: the view ends there
      {0, 18, 25, 0},   {17, 18, 25, 0},   {22, 18, 25, 5},  {24, 18, 25, 7},
      {24, 24, 25, 1},  {22, 24, 25, 0},   // 24 rows: row 23, the window's last, stays in view
      {40, 1, 80, 40},  {40, 0, 80, 40},   // a view of one cell, or none, follows exactly
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::viewstart(c.pos, c.view, c.size), c.start)
        << "pos " << c.pos << " view " << c.view << " size " << c.size;
}

}  // namespace
