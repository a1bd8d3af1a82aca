#include "os/osx/kit/option_key_table.h"

namespace wexlo {
namespace vek {

namespace {

struct OptionKeyRow {
  const char16_t* text;
  int key;
};

// The Option layer of the US layout, in row order; the first equal row wins.
const OptionKeyRow kOptionKeyRows[] = {
    {u"å", 'a'}, {u"∫", 'b'},  {u"ç", 'c'}, {u"∂", 'd'}, {u"´", 'e'}, {u"ƒ", 'f'}, {u"©", 'g'}, {u"˙", 'h'},
    {u"ˆ", 'i'}, {u"∆", 'j'},  {u"˚", 'k'}, {u"¬", 'l'}, {u"µ", 'm'}, {u"˜", 'n'}, {u"ø", 'o'}, {u"π", 'p'},
    {u"œ", 'q'}, {u"®", 'r'},  {u"ß", 's'}, {u"†", 't'}, {u"¨", 'u'}, {u"√", 'v'}, {u"∑", 'w'}, {u"≈", 'x'},
    {u"¥", 'y'}, {u"Ω", 'z'},  {u"¡", '1'}, {u"™", '2'}, {u"£", '3'}, {u"¢", '4'}, {u"∞", '5'}, {u"§", '6'},
    {u"¶", '7'}, {u"•", '8'},  {u"ª", '9'}, {u"º", '0'}, {u"≠", '='}, {u"“", '['}, {u"‘", ']'}, {u"«", '\\'},
    {u"…", ';'}, {u"æ", '\''}, {u"≤", ','}, {u"≥", '.'}, {u"÷", '/'},
};

// Option+E is a dead key: its release carries no text, only the E key's code.
constexpr unsigned kEKeyCode = 14;

}  // namespace

int optionKeyTable(const std::u16string& text, unsigned keyCode) {
  for (const OptionKeyRow& row : kOptionKeyRows) {
    if (text == row.text) return row.key;
  }
  if (text.empty() && keyCode == kEKeyCode) return 'e';
  return 0;
}

}  // namespace vek
}  // namespace wexlo
