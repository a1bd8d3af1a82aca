// Reads the library's sources as text, for checks of what the code says against what the
// documentation says: comments are blanked, and calls are found with their arguments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace docs {

struct SourceFile {
  std::string path;  // relative to the source root
  std::string code;  // comments blanked to spaces, string literals kept
};

// Every .h, .cpp and .mm file under root, in a stable order.
std::vector<SourceFile> readSources(const std::string& root);

struct Call {
  const SourceFile* file;
  size_t at;                      // where the call's name begins
  std::string name;               // as written: raise, push_event, onUploadFileResult, ...
  std::vector<std::string> args;  // each trimmed, split at top-level commas
  std::string text() const;       // "name(arg, arg)" for messages
};

// The calls of any of names in the files (a name preceded by "::" is a definition's, and
// skipped).
std::vector<Call> findCalls(const std::vector<SourceFile>& files, const std::vector<std::string>& names);

// The contents of a plain string literal ("a \"b\"" gives a "b"), or nothing when text is not
// exactly one.
std::optional<std::string> stringLiteral(const std::string& text);

// Integer constants the code names: enumerators and k-prefixed constants, NAME = digits.
std::map<std::string, int> namedConstants(const std::vector<SourceFile>& files);

// The labels and results of the switch in a function returning texts: {label, text}, where a
// label is the case's constant as written or "default", and text is empty for a null result.
struct TextCase {
  std::string label;
  std::optional<std::string> text;
};
std::vector<TextCase> textCases(const std::vector<SourceFile>& files, const std::string& function);

// The function whose result was last assigned to variable before position at in file
// ("text = leaveText(code)" gives leaveText), or "".
std::string assignedFrom(const SourceFile& file, size_t at, const std::string& variable);

}  // namespace docs
