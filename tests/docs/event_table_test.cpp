// The README's event table against the code. Every event and code the library can raise has
// a row, every row is one it raises, a text the code spells out appears in its row, and the
// numbers, names and delegate values are those of the headers and the kit. A new code makes
// this fail until its row is added; the failure prints the row to start from.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "os/osx/kit/event_values.h"
#include "raised_events.h"
#include "readme_table.h"
#include "source_scan.h"
#include "vek_test_support/file_content.h"

namespace docs {
namespace {

const std::string kRoot = VEK_SOURCE_DIR;

// The README and the code, read once for all cases.
class EventTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    eventNumbers_ = enumerators(vektest::fileContent(kRoot + "/source/WexloVEKEngine.h"), "VEK_EVENT_");
    delegateNames_ =
        enumerators(vektest::fileContent(kRoot + "/source/os/osx/WexloVEKEngineKit.h"), "WexloVEKEventType");
    rows_ = readmeEventRows(vektest::fileContent(kRoot + "/README.md"), "## Events");
    files_ = readSources(kRoot + "/source");
    raised_ = raisedEvents(files_, eventNumbers_);
  }
  void SetUp() override { ASSERT_FALSE(eventNumbers_.empty()); }

  static std::string nameOf(int event) {
    for (const auto& e : eventNumbers_)
      if (e.second == event) return e.first;
    return "?";
  }

  // The event number of a row, or -1.
  static int eventOf(const EventRow& row) {
    std::smatch m;
    return std::regex_match(row.event, m, std::regex("(\\d+) `VEK_EVENT_\\w+`")) ? std::stoi(m[1].str()) : -1;
  }

  static bool textMatches(const EventRow& row, const RaisedEvent& e) {
    return !e.text || row.text.find("\"" + *e.text + "\"") != std::string::npos;
  }

  // A row to start from for an event the table lacks.
  static std::string suggestedRow(const RaisedEvent& e) {
    return "| " + std::to_string(e.event) + " `" + nameOf(e.event) + "` | " +
           std::to_string(wexlo::vek::delegateEventValue(e.event)) + " | " + e.code +
           " | (what it means) | " + (e.text ? "\"" + *e.text + "\"" : "(its text)") + " |";
  }

  static std::map<std::string, int> eventNumbers_;
  static std::map<std::string, int> delegateNames_;
  static std::vector<EventRow> rows_;
  static std::vector<SourceFile> files_;
  static RaisedEvents raised_;
};
std::map<std::string, int> EventTable::eventNumbers_;
std::map<std::string, int> EventTable::delegateNames_;
std::vector<EventRow> EventTable::rows_;
std::vector<SourceFile> EventTable::files_;
RaisedEvents EventTable::raised_;

TEST_F(EventTable, TheCodeIsReadWhole) {
  EXPECT_TRUE(raised_.problems.empty()) << ::testing::PrintToString(raised_.problems);
  // Every event the header names (it names those the library raises) was found raised.
  std::set<int> raised, named;
  for (const RaisedEvent& e : raised_.events) raised.insert(e.event);
  for (const auto& e : eventNumbers_)
    if (e.first.find("UNUSED") == std::string::npos) named.insert(e.second);
  EXPECT_EQ(raised, named);
}

TEST_F(EventTable, RowsNameTheEventsAndDelegateValuesOfTheHeaders) {
  ASSERT_FALSE(rows_.empty()) << "no table under \"## Events\" in README.md";
  const std::regex event("(\\d+) `(VEK_EVENT_\\w+)`");
  const std::regex delegate("(\\d+)(?: `(WexloVEKEventType\\w+)`)?");
  const std::regex code("\\d+|other");
  for (const EventRow& row : rows_) {
    SCOPED_TRACE("README.md:" + std::to_string(row.line));
    std::smatch e, d;
    ASSERT_TRUE(std::regex_match(row.event, e, event)) << row.event;
    auto named = eventNumbers_.find(e[2].str());
    ASSERT_NE(named, eventNumbers_.end()) << row.event;
    EXPECT_EQ(named->second, std::stoi(e[1].str())) << row.event;
    ASSERT_TRUE(std::regex_match(row.delegate, d, delegate)) << row.delegate;
    EXPECT_EQ(std::stoi(d[1].str()), wexlo::vek::delegateEventValue(named->second)) << row.delegate;
    if (d[2].matched) {
      auto value = delegateNames_.find(d[2].str());
      ASSERT_NE(value, delegateNames_.end()) << row.delegate;
      EXPECT_EQ(value->second, std::stoi(d[1].str())) << row.delegate;
    }
    EXPECT_TRUE(std::regex_match(row.code, code)) << row.code;
    EXPECT_FALSE(row.meaning.empty());
    EXPECT_FALSE(row.text.empty());
  }
}

TEST_F(EventTable, EveryCodeTheLibraryRaisesHasARow) {
  for (const RaisedEvent& e : raised_.events) {
    bool found = false;
    for (const EventRow& row : rows_)
      found = found || (eventOf(row) == e.event && row.code == e.code && textMatches(row, e));
    EXPECT_TRUE(found) << e.where << " raises event " << e.event << " with code " << e.code
                       << (e.text ? " and \"" + *e.text + "\"" : "") << "; add to README.md:\n"
                       << suggestedRow(e);
  }
}

TEST_F(EventTable, EveryRowIsRaisedByTheLibrary) {
  for (const EventRow& row : rows_) {
    bool found = false;
    for (const RaisedEvent& e : raised_.events)
      found = found || (eventOf(row) == e.event && row.code == e.code && textMatches(row, e));
    EXPECT_TRUE(found) << "README.md:" << row.line << ": nothing raises event " << row.event << " with code "
                       << row.code << " and the text " << row.text;
  }
}

}  // namespace
}  // namespace docs
