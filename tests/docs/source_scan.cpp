/*
 * Scans source text without a parser: readSources loads files with comments blanked, and
 * findCalls, textCases, namedConstants and assignedFrom then search that text with regular
 * expressions. Blanking keeps every character's position, so offsets found in the scanned text
 * match the file. The helpers argumentsAt and blockAt walk brackets from a known opening position
 * and step over string and character literals, so quoted brackets and commas do not count.
 */
#include "source_scan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>

#include "vek_test_support/file_content.h"

namespace docs {

namespace {

// Blanks // and /* */ comments, leaving string and character literals and line breaks alone.
std::string withoutComments(const std::string& text) {
  // Works on a copy of the same length; inside a literal, a backslash skips the next character so
  // an escaped quote does not end it.
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == '"' || c == '\'') {
      for (++i; i < out.size() && out[i] != c; ++i)
        if (out[i] == '\\') ++i;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      size_t end = out.find("*/", i + 2);
      end = end == std::string::npos ? out.size() : end + 2;
      for (; i < end; ++i)
        if (out[i] != '\n') out[i] = ' ';
      --i;
    }
  }
  return out;
}

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  std::string inner = text.substr(begin, end - begin + 1);
  // Whitespace runs (line breaks of a wrapped call) read as one space.
  std::string out;
  for (char c : inner) {
    bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    // Example: "a,\n    b" becomes "a, b".
    if (space && !out.empty() && out.back() == ' ') continue;
    out += space ? ' ' : c;
  }
  return out;
}

// Past the literal that starts at i.
size_t skipLiteral(const std::string& code, size_t i) {
  char quote = code[i];
  for (++i; i < code.size() && code[i] != quote; ++i)
    if (code[i] == '\\') ++i;
  // Returns one past the closing quote, or a position past the end of code when the literal never
  // closes.
  return i + 1;
}

// The arguments of the call whose '(' is at open, split at top-level commas.
std::vector<std::string> argumentsAt(const std::string& code, size_t open) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  for (size_t i = open + 1; i < code.size();) {
    char c = code[i];
    if (c == '"' || c == '\'') {
      size_t end = skipLiteral(code, i);
      current += code.substr(i, end - i);
      i = end;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') {
      // A closer at depth zero is the call's own ')', which ends the arguments.
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) {
      args.push_back(trimmed(current));
      current.clear();
    } else {
      current += c;
    }
    ++i;
  }
  std::string last = trimmed(current);
  // An empty argument list gives no arguments, while "f(a, )" still gives a and an empty last one.
  if (!last.empty() || !args.empty()) args.push_back(last);
  return args;
}

// The body of the block whose '{' is at open.
std::string blockAt(const std::string& code, size_t open) {
  int depth = 0;
  for (size_t i = open; i < code.size();) {
    char c = code[i];
    if (c == '"' || c == '\'') {
      i = skipLiteral(code, i);
      continue;
    }
    if (c == '{') ++depth;
    // Depth counts the opening brace itself, so the return happens at its matching '}' and leaves
    // both braces out; unbalanced text gives everything after the opening brace.
    if (c == '}' && --depth == 0) return code.substr(open + 1, i - open - 1);
    ++i;
  }
  return code.substr(open + 1);
}

}  // namespace

std::vector<SourceFile> readSources(const std::string& root) {
  std::vector<SourceFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".mm"))
      continue;
    // Paths are stored relative to root, which is also what the sort below orders by, so the
    // result does not depend on directory iteration order.
    files.push_back({std::filesystem::relative(entry.path(), root).string(),
                     withoutComments(vektest::fileContent(entry.path().string()))});
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

std::string Call::text() const {
  std::string joined;
  for (const std::string& arg : args) joined += (joined.empty() ? "" : ", ") + arg;
  return file->path + ": " + name + "(" + joined + ")";
}

std::vector<Call> findCalls(const std::vector<SourceFile>& files, const std::vector<std::string>& names) {
  std::string alternatives;
  for (const std::string& name : names) alternatives += (alternatives.empty() ? "" : "|") + name;
  // Names go into the pattern unescaped, so each must be a plain identifier; the optional "::"
  // group marks a qualified name, as in a definition, which the loop skips.
  const std::regex call("(::\\s*)?\\b(" + alternatives + ")\\s*\\(");
  std::vector<Call> calls;
  for (const SourceFile& file : files) {
    for (auto it = std::sregex_iterator(file.code.begin(), file.code.end(), call);
         it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      if (m[1].matched) continue;
      // The match ends with the '(', so its last character is where argumentsAt starts.
      size_t open = static_cast<size_t>(m.position(0) + m.length(0) - 1);
      calls.push_back({&file, static_cast<size_t>(m.position(2)), m[2].str(), argumentsAt(file.code, open)});
    }
  }
  return calls;
}

std::optional<std::string> stringLiteral(const std::string& text) {
  // skipLiteral must land exactly at the end, so text like "a" "b" or "a"x is refused.
  if (text.size() < 2 || text.front() != '"' || skipLiteral(text, 0) != text.size()) return std::nullopt;
  std::string value;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // An escape keeps only the character after the backslash: \" gives a quote.
    if (text[i] == '\\') ++i;
    value += text[i];
  }
  return value;
}

std::map<std::string, int> namedConstants(const std::vector<SourceFile>& files) {
  const std::regex constant("\\b(k[A-Z]\\w*|[A-Z][A-Z0-9]*_[A-Z0-9_]+)\\s*=\\s*(\\d+)\\b");
  std::map<std::string, int> constants;
  for (const SourceFile& file : files) {
    for (auto it = std::sregex_iterator(file.code.begin(), file.code.end(), constant);
         it != std::sregex_iterator(); ++it)
      constants[(*it)[1].str()] = std::stoi((*it)[2].str());
  }
  return constants;
}

std::vector<TextCase> textCases(const std::vector<SourceFile>& files, const std::string& function) {
  // The parameter list may hold no parentheses, and only the first file with a matching definition
  // is read.
  const std::regex definition("\\b" + function + "\\s*\\([^()]*\\)\\s*\\{");
  const std::regex step(
      "\\bcase\\s+(\\w+)\\s*:|\\bdefault\\s*:|\\breturn\\s+(\"(?:[^\"\\\\]|\\\\.)*\"|nullptr)\\s*;|\\b(break)"
      "\\s*;");
  for (const SourceFile& file : files) {
    std::smatch m;
    if (!std::regex_search(file.code, m, definition)) continue;
    const std::string body = blockAt(file.code, static_cast<size_t>(m.position(0) + m.length(0) - 1));
    std::vector<TextCase> cases;
    std::vector<std::string> pending;  // labels waiting for their return
    // Example: "case A: case B: return \"x\"; case C: break;" gives {A, x} and {B, x}, and C gives
    // nothing.
    for (auto it = std::sregex_iterator(body.begin(), body.end(), step); it != std::sregex_iterator(); ++it) {
      const std::smatch& s = *it;
      // A case that breaks out gives no text of its own.
      if (s[3].matched) {
        pending.clear();
        continue;
      }
      if (!s[2].matched) {
        pending.push_back(s[1].matched ? s[1].str() : "default");
        continue;
      }
      // A return after the switch, with no label pending, answers no case.
      for (const std::string& label : pending) cases.push_back({label, stringLiteral(s[2].str())});
      pending.clear();
    }
    return cases;
  }
  return {};
}

std::string assignedFrom(const SourceFile& file, size_t at, const std::string& variable) {
  const std::regex assignment("\\b" + variable + "\\s*=\\s*(\\w+)\\s*\\(");
  // Only text before at is searched, and the last assignment found wins over earlier ones.
  const std::string before = file.code.substr(0, at);
  std::string function;
  for (auto it = std::sregex_iterator(before.begin(), before.end(), assignment); it != std::sregex_iterator();
       ++it)
    function = (*it)[1].str();
  return function;
}

}  // namespace docs
