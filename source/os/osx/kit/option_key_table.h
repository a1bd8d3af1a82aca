// Keys typed with Option held, turned back into the base key that produced them on the
// US layout, so the controlled side can press Option with that key itself.
#pragma once

#include <string>

namespace wexlo {
namespace vek {

// The base key for the text an Option key release produced, or 0 when no row matches.
// An empty text stands for the E key's dead key only with key code 14.
int optionKeyTable(const std::u16string& text, unsigned keyCode);

}  // namespace vek
}  // namespace wexlo
