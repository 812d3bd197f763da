// The local screen's size and the viewport that follows the cursor. See
// viewport.h.
#include "platform/console/viewport.h"

namespace plat {

int screenrows(int termrows) {
  if (termrows >= SCREEN_ROWS_VGA) return SCREEN_ROWS_VGA;
  if (termrows >= SCREEN_ROWS_EGA) return SCREEN_ROWS_EGA;
  return SCREEN_ROWS_PC;
}

int viewstart(int pos, int view, int size) {
  if (view >= size) return 0;
  if (view < 1) view = 1;
  int start = pos - view + 1;
  if (start > size - view) start = size - view;
  return start < 0 ? 0 : start;
}

}  // namespace plat
