/*
 * Declares the macOS mouse service. The click, drag, move and wheel calls post CoreGraphics
 * events, and get_cursor_status polls the system cursor, reporting only changes.
 */
#pragma once

#include "os/sysop.h"

namespace wexlo {
namespace vek {

class MacMouseManager : public MouseManager {
 public:
  ~MacMouseManager() override {}

  int left_click(int x, int y) override;
  int left_dbl_click(int x, int y) override;
  int right_click(int x, int y) override;
  int right_dbl_click(int x, int y) override;
  int move(int x, int y) override;
  int drag_begin(int x, int y) override;
  int drag_move(int x, int y) override;
  int drag_end(int x, int y) override;
  int mouse_wheel(int delta) override;
  int get_cursor_status(int& type, int& x, int& y) override;

 private:
  // Matches no cursor type, so the first poll always reports.
  static constexpr int kNoCursorReported = -1;

  // Holds the last reported cursor type. get_cursor_status compares against it and overwrites it
  // on change.
  int last_cursor_ = kNoCursorReported;
};

}  // namespace vek
}  // namespace wexlo
