#include "raised_events.h"

#include <regex>

namespace docs {

namespace {

// How the transport's reports reach the application: the engine raises each one as this
// event, with the report's code and text (arguments by position; no text argument where the
// engine makes the text with textFunction).
struct Report {
  const char* method;
  const char* event;
  size_t codeArg;
  int textArg;
  const char* textFunction;
};
const Report kReports[] = {
    {"onLoginCallback", "VEK_EVENT_LOGIN", 1, 2, nullptr},
    {"onJoinCallback", "VEK_EVENT_CHANNEL", 1, 2, nullptr},
    {"onLeaveCallback", "VEK_EVENT_CHANNEL", 0, 1, nullptr},
    {"onStateChanged", "VEK_EVENT_STATE_CHANGED", 0, -1, "transportStateText"},
    {"onSendMessageFail", "VEK_EVENT_MESSAGE", 0, 1, nullptr},
    {"onUploadFileResult", "VEK_EVENT_UPLOAD_FILE", 0, 1, nullptr},
    {"onDownloadFileResult", "VEK_EVENT_DOWNLOAD_FILE", 0, 1, nullptr},
};

bool isIdentifier(const std::string& text) {
  return std::regex_match(text, std::regex("[A-Za-z_]\\w*"));
}

class Reader {
 public:
  Reader(const std::vector<SourceFile>& files, const std::map<std::string, int>& eventNumbers)
      : files_(files), events_(eventNumbers), constants_(namedConstants(files)) {}

  RaisedEvents read() {
    readRaises();
    readReports();
    return std::move(result_);
  }

 private:
  // The code written as digits or as a named constant; none for a value passed along.
  std::optional<std::string> code(const std::string& arg) {
    if (std::regex_match(arg, std::regex("\\d+"))) return arg;
    auto constant = constants_.find(arg);
    if (constant != constants_.end()) return std::to_string(constant->second);
    return std::nullopt;
  }

  // The text that arg spells out: a literal, or the format of a str_format call.
  static std::optional<std::string> text(const std::string& arg) {
    std::smatch m;
    if (std::regex_match(arg, m,
                         std::regex("(?:StringUtils::)?str_format\\((\"(?:[^\"\\\\]|\\\\.)*\").*\\)")))
      return stringLiteral(m[1].str());
    return stringLiteral(arg);
  }

  void add(int event, const std::string& code, std::optional<std::string> text, const Call& call) {
    result_.events.push_back({event, code, std::move(text), call.text()});
  }

  void problem(const Call& call, const std::string& why) {
    result_.problems.push_back(call.text() + ": " + why);
  }

  const std::vector<TextCase>& casesOf(const std::string& function) {
    auto known = cases_.find(function);
    if (known == cases_.end()) known = cases_.emplace(function, textCases(files_, function)).first;
    return known->second;
  }

  // Every code and text of a text function: its cases, and "other" for its default.
  void addCases(int event, const std::string& function, const Call& call) {
    const std::vector<TextCase>& cases = casesOf(function);
    if (cases.empty()) problem(call, "no cases found in " + function);
    for (const TextCase& c : cases) {
      if (!c.text) continue;  // a code without a text is not reported
      std::optional<std::string> value = c.label == "default" ? std::string("other") : code(c.label);
      if (!value) {
        problem(call, "case " + c.label + " of " + function + " is no known constant");
        continue;
      }
      add(event, *value, c.text, call);
    }
  }

  // The text of one known code, as a text function gives it.
  std::optional<std::string> caseText(const std::string& function, const std::string& value) {
    std::optional<std::string> fallback;
    for (const TextCase& c : casesOf(function)) {
      if (c.label == "default") fallback = c.text;
      if (code(c.label) == value) return c.text;
    }
    return fallback;
  }

  // raise(VEK_EVENT_..., code, text) by the engine and push_event(...) by the dispatcher.
  void readRaises() {
    for (const Call& call : findCalls(files_, {"raise", "push_event"})) {
      if (call.args.size() != 3 || call.args[0].compare(0, 10, "VEK_EVENT_") != 0) continue;
      auto event = events_.find(call.args[0]);
      if (event == events_.end()) {
        problem(call, "unknown event");
        continue;
      }
      if (std::optional<std::string> value = code(call.args[1])) {
        add(event->second, *value, text(call.args[2]), call);
        continue;
      }
      // A code passed along is a transport report's: its codes are read where it is made.
      bool reported = false;
      for (const Report& report : kReports) reported = reported || call.args[0] == report.event;
      if (!reported) problem(call, "the code is neither a number nor a named constant");
    }
  }

  // trans_callback_->onUploadFileResult(...) and the other reports of the transport.
  void readReports() {
    std::vector<std::string> methods;
    for (const Report& report : kReports) methods.push_back(report.method);
    for (const Call& call : findCalls(files_, methods)) {
      // A report made through the callback, not one defined or overridden.
      if (call.at < 2 || call.file->code.compare(call.at - 2, 2, "->") != 0) continue;
      const Report* report = nullptr;
      for (const Report& r : kReports)
        if (call.name == r.method) report = &r;
      const int event = events_.at(report->event);
      if (call.args.size() <= report->codeArg) {
        problem(call, "too few arguments");
        continue;
      }
      const std::string& codeArg = call.args[report->codeArg];
      std::optional<std::string> value = code(codeArg);
      if (report->textArg < 0) {
        if (!value) problem(call, "the state is not a named constant");
        if (value) add(event, *value, caseText(report->textFunction, *value), call);
        continue;
      }
      const std::string& textArg = call.args[static_cast<size_t>(report->textArg)];
      // The function that makes the text: called in place, or assigned to a variable before.
      std::string function;
      std::smatch m;
      if (std::regex_match(textArg, m, std::regex("(\\w+)\\(.*\\)"))) {
        function = m[1].str();
      } else if (isIdentifier(textArg)) {
        function = assignedFrom(*call.file, call.at, textArg);
      }
      if (value) {
        std::optional<std::string> literal = text(textArg);
        add(event, *value,
            literal            ? literal
            : function.empty() ? std::nullopt
                               : caseText(function, *value),
            call);
      } else if (!function.empty()) {
        addCases(event, function, call);
      } else if (std::optional<std::string> literal = text(textArg)) {
        add(event, "other", literal, call);  // any code the service gives, with one text
      } else {
        problem(call, "neither the code nor its text can be told");
      }
    }
  }

  const std::vector<SourceFile>& files_;
  const std::map<std::string, int>& events_;
  const std::map<std::string, int> constants_;
  std::map<std::string, std::vector<TextCase>> cases_;  // by text function
  RaisedEvents result_;
};

}  // namespace

RaisedEvents raisedEvents(const std::vector<SourceFile>& files,
                          const std::map<std::string, int>& eventNumbers) {
  return Reader(files, eventNumbers).read();
}

std::map<std::string, int> enumerators(const std::string& header, const std::string& prefix) {
  std::map<std::string, int> values;
  const std::regex enumerator("\\b(" + prefix + "\\w*)\\s*=\\s*(\\d+)");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), enumerator); it != std::sregex_iterator();
       ++it)
    values[(*it)[1].str()] = std::stoi((*it)[2].str());
  return values;
}

}  // namespace docs
