// The terminal's yardstick: a bare ncurses program that draws one screen of
// the size of the game's intro, with its prompt, and waits for a key. What
// it takes to start and how much memory it holds is the floor the game's
// terminal figures are compared with.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  for (int row = 0; row < 22; ++row) mvhline(row, 0, row % 2 == 0 ? '=' : '-', 80);
  mvaddstr(23, 20, "F L A M M I K O R N   -   Anleitung? (J/N)");
  refresh();
  getch();
  endwin();
  return 0;
}
