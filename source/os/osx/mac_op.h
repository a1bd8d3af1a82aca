// The macOS calls behind the platform services: pasteboard, cursor shape, screens.
#pragma once

#include <string>

#ifdef __OBJC__
@class NSImage;
#endif

namespace wexlo {
namespace vek {

// Pasteboard. is_file when it holds a file: out is the first file's path; otherwise out
// is its text, or left as it was when it has none.
int osx_get_clipboard(bool& is_file, std::string& out);
// Replaces the general pasteboard's content with the file reference or the text.
int osx_set_clipboard(bool is_file, const std::string& content);

// The CursorType of the cursor the system shows now; CT_ARROW when it cannot be read.
int current_osx_cursor();

// The number of screens, from a screen list taken on the first call and kept.
int osx_get_monitor_size();
// The bounds and name of a screen, index clamped into the list; -1 when the list is
// empty (outputs untouched).
int osx_get_monitor_info(int index, std::string& name, int& left, int& top, int& width, int& height);

#ifdef __OBJC__
// One of the four resize CursorTypes, told apart by the image measure.
int recognizeCursorStyle(NSImage* image);
// The image measure: the byte length of its PNG encoding at one pixel per point.
int calcImage(NSImage* image);
#endif

}  // namespace vek
}  // namespace wexlo
