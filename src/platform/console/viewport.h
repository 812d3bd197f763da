// How the door's local screen sits on the sysop's terminal: the screen's
// size is fixed at set-up from the terminal's, and a terminal smaller than
// the screen shows a part of it that holds the cursor. Pure functions.
#pragma once

namespace plat {

// The PC text modes the local screen takes: 25 rows, or the taller 43 and
// 50 row modes when the terminal has that many. Never fewer than 25, so the
// chat and the text window keep the places the PC gives them.
inline constexpr int SCREEN_ROWS_PC = 25;
inline constexpr int SCREEN_ROWS_EGA = 43;
inline constexpr int SCREEN_ROWS_VGA = 50;

// The rows of the local screen for a terminal of termrows rows (0 when the
// terminal does not say).
int screenrows(int termrows);

// One axis of the viewport: the first cell (from 0) that a view of `view`
// cells shows of a screen of `size` cells when the cursor is in cell pos
// (from 0). The view starts as near the screen's start as it can while it
// holds the cursor, so the terminal shows the screen from the top left
// whenever the cursor lets it; a view as large as the screen starts at 0.
int viewstart(int pos, int view, int size);

}  // namespace plat
