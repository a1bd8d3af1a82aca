// The wire key table, checked entry by entry through standard_keyCode.
#include <gtest/gtest.h>

#include <map>

#include "os/osx/mac_keyboard_manager.h"

using wexlo::vek::MacKeyboardManager;

namespace {

// Key code, the character it types alone, the character it types with Shift (0: none).
struct KeyRow {
  int key;
  int plain;
  int shifted;
};

const KeyRow kPrintable[] = {
    {0x32, '`', '~'}, {0x12, '1', '!'}, {0x13, '2', '@'},  {0x14, '3', '#'}, {0x15, '4', '$'},
    {0x17, '5', '%'}, {0x16, '6', '^'}, {0x1A, '7', '&'},  {0x1C, '8', '*'}, {0x19, '9', '('},
    {0x1D, '0', ')'}, {0x1B, '-', '_'}, {0x18, '=', '+'},  {0x00, 'a', 'A'}, {0x0B, 'b', 'B'},
    {0x08, 'c', 'C'}, {0x02, 'd', 'D'}, {0x0E, 'e', 'E'},  {0x03, 'f', 'F'}, {0x05, 'g', 'G'},
    {0x04, 'h', 'H'}, {0x22, 'i', 'I'}, {0x26, 'j', 'J'},  {0x28, 'k', 'K'}, {0x25, 'l', 'L'},
    {0x2E, 'm', 'M'}, {0x2D, 'n', 'N'}, {0x1F, 'o', 'O'},  {0x23, 'p', 'P'}, {0x0C, 'q', 'Q'},
    {0x0F, 'r', 'R'}, {0x01, 's', 'S'}, {0x11, 't', 'T'},  {0x20, 'u', 'U'}, {0x09, 'v', 'V'},
    {0x0D, 'w', 'W'}, {0x07, 'x', 'X'}, {0x10, 'y', 'Y'},  {0x06, 'z', 'Z'}, {0x31, ' ', 0},
    {0x21, '[', '{'}, {0x1E, ']', '}'}, {0x2A, '\\', '|'}, {0x29, ';', ':'}, {0x27, '\'', '"'},
    {0x2B, ',', '<'}, {0x2F, '.', '>'}, {0x2C, '/', '?'},
};

// Wire code -> key code, none with Shift.
const std::pair<int, int> kNamed[] = {
    {27, 0x35},     {13, 0x24},     {127, 0x33},    {8, 0x33},      {9, 0x30},      {160, 0x38},
    {20, 0x38},     {0xF700, 0x7E}, {0xF701, 0x7D}, {0xF702, 0x7B}, {0xF703, 0x7C}, {0xF704, 0x7A},
    {0xF705, 0x78}, {0xF706, 0x63}, {0xF707, 0x76}, {0xF708, 0x60}, {0xF709, 0x61}, {0xF70A, 0x62},
    {0xF70B, 0x64}, {0xF70C, 0x65}, {0xF70D, 0x6D}, {0xF70E, 0x67}, {0xF70F, 0x6F}, {0xF728, 0x75},
    {0xF729, 0x73}, {0xF72B, 0x77}, {0xF72C, 0x74}, {0xF72D, 0x79}, {0xF746, 0x72},
};

struct Expected {
  int key;
  bool shift;
};

std::map<int, Expected> expectedTable() {
  std::map<int, Expected> table;
  for (const KeyRow& row : kPrintable) {
    table[row.plain] = {row.key, false};
    if (row.shifted) table[row.shifted] = {row.key, true};
  }
  for (const auto& named : kNamed) table[named.first] = {named.second, false};
  return table;
}

}  // namespace

TEST(KeyTable, HoldsAll124EntriesWithTheirKeysAndShift) {
  std::map<int, Expected> table = expectedTable();
  ASSERT_EQ(table.size(), 124u);
  for (const auto& entry : table) {
    bool shift = false;
    EXPECT_EQ(MacKeyboardManager::standard_keyCode(entry.first, shift), entry.second.key)
        << "wire " << entry.first;
    EXPECT_EQ(shift, entry.second.shift) << "wire " << entry.first;
  }
}

TEST(KeyTable, ShiftIsSetForShiftedCharactersAndNeverCleared) {
  bool shift = true;
  EXPECT_EQ(MacKeyboardManager::standard_keyCode('a', shift), 0x00);
  EXPECT_TRUE(shift);
  shift = true;
  EXPECT_EQ(MacKeyboardManager::standard_keyCode(200, shift), 200);
  EXPECT_TRUE(shift);
}

TEST(KeyTable, EveryOtherCodePassesThroughUntouched) {
  std::map<int, Expected> table = expectedTable();
  const int others[] = {-1, -0x8000, 0x7FFFFFFF, 0x10061, 0x1F700};
  for (int code = 0; code <= 0xFFFF; ++code) {
    if (table.count(code)) continue;
    bool shift = false;
    ASSERT_EQ(MacKeyboardManager::standard_keyCode(code, shift), code);
    ASSERT_FALSE(shift) << "code " << code;
  }
  for (int code : others) {
    bool shift = false;
    EXPECT_EQ(MacKeyboardManager::standard_keyCode(code, shift), code);
    EXPECT_FALSE(shift);
  }
}
