// The configuration text: one [section] per logger, key=value lines below it.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "qlog/qlog_file.h"
#include "qlog/qlog_manager.h"

namespace ternoak {
namespace qlog {

namespace {

// Each byte goes through unsigned char, so tolower never receives a negative value for bytes above
// 0x7F.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return text;
}

// Only the exact words "false" and "0" turn a flag off, so an empty value or a misspelling turns
// it on; callers lowercase first, so "FALSE" counts as off.
bool flagValue(const std::string& value) {
  return value != "false" && value != "0";
}

// -1 for a word the parser does not know.
int levelValue(const std::string& word) {
  // "all" is the same level as "trace", and "warning" is the same as "warn"; an unknown word
  // leaves the logger's level as it was.
  static const std::pair<const char*, int> words[] = {
      {"trace", LOG_TRACE}, {"all", LOG_TRACE},   {"debug", LOG_DEBUG},
      {"info", LOG_INFO},   {"warn", LOG_WARN},   {"warning", LOG_WARN},
      {"error", LOG_ERROR}, {"alarm", LOG_ALARM}, {"fatal", LOG_FATAL},
  };
  for (const auto& entry : words) {
    if (word == entry.first) return entry.second;
  }
  return -1;
}

void printConfigError(const char* middle) {
  printf(" !!! !!! !!! !!!\r\n");
  printf("%s", middle);
  printf(" !!! !!! !!! !!!\r\n");
}

}  // namespace

// The name is recorded before the file is read, so after a failed read any later call is still
// refused, and updateConfig keeps retrying that same file.
bool LogerManager::config(const char* file) {
  if (file == nullptr) return false;
  std::string text;
  {
    AutoLock lock(configLock);
    if (!configFile.empty()) {
      std::string message =
          std::string(" !!! !!! qlog configure error: too many calls to Config. the old config file=") +
          configFile + ",  the new config file=" + file + " !!! !!! \r\n";
      printConfigError(message.c_str());
      return false;
    }
    configFile = file;
  }
  if (!readWholeFile(file, text)) {
    std::string message =
        std::string(" !!! !!! qlog load config file error. filename=") + file + "  !!! !!! \r\n";
    printConfigError(message.c_str());
    return false;
  }
  return configFromStringImpl(text.c_str(), false);  // the text ends at its first NUL
}

bool LogerManager::configFromString(const char* text) {
  if (text == nullptr) return false;
  return configFromStringImpl(text, false);
}

// The name is copied under the lock and read without it; update=true means only loggers that
// already exist are changed.
bool LogerManager::updateConfig() {
  std::string file;
  {
    AutoLock lock(configLock);
    file = configFile;
  }
  if (file.empty()) return false;
  std::string text;
  if (!readWholeFile(file, text)) {
    std::string message = " !!! !!! qlog load config file error. filename=" + file + "  !!! !!! \r\n";
    printConfigError(message.c_str());
    return false;
  }
  return configFromStringImpl(text.c_str(), true);
}

// The checksum is the byte sum, wrapping modulo 2^32: "ab" gives 97+98=195. A text whose sum
// equals that of the last applied text is treated as unchanged and returns true without being
// applied.
bool LogerManager::configFromStringImpl(std::string text, bool update) {
  uint32_t sum = 0;
  for (unsigned char c : text) sum += c;
  int checksum = static_cast<int>(sum);

  // The whole apply runs under configLock, so two texts never interleave their setter calls.
  AutoLock lock(configLock);
  if (checksum == configChecksum) return true;
  configChecksum = checksum;
  ConfigMap entries;
  parseConfigFromString(text, entries);
  for (const auto& entry : entries) {
    int id = findLogger(entry.first.c_str());
    if (id == INVALID_LOGGER_ID) {
      // When updating, sections for unknown loggers are skipped. Otherwise a section whose logger
      // cannot be created is dropped silently.
      if (update) continue;
      id = createLogger(entry.first.c_str());
      if (id == INVALID_LOGGER_ID) continue;
    }
    const LoggerInfo& info = entry.second;
    // Every field is set, so a key missing from a section resets that setting to its default
    // rather than keeping the current value, for example the path falls back to "./log/".
    enableLogger(id, info.enable);
    setLoggerName(id, info.name.c_str());
    setLoggerPath(id, info.path.c_str());
    setLoggerLevel(id, info.level);
    setLoggerFileLine(id, info.fileLine);
    setLoggerDisplay(id, info.display);
    setLoggerOutFile(id, info.outfile);
    setLoggerLimitsize(id, info.limitsize);
    setLoggerMonthdir(id, info.monthdir);
    setLoggerReserveTime(id, info.reserve);
  }
  return true;
}

bool LogerManager::parseConfigFromString(std::string text, ConfigMap& out) {
  std::string currentKey;
  int number = 0;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t cut = text.find_first_of("\r\n", begin);
    if (cut == std::string::npos) cut = text.size();
    parseConfigLine(text.substr(begin, cut - begin), ++number, currentKey, out);
    begin = cut + 1;
  }
  return true;
}

bool LogerManager::parseConfigLine(const std::string& line, int number, std::string& currentKey,
                                   ConfigMap& out) {
  // The line is split at the first '=', so a value may itself contain '='. A header like "[x]" has
  // no '=', so the whole line lands in the key.
  std::pair<std::string, std::string> pair = splitPairString(line, "=");
  // An empty line, or one that starts with '=', ends here; a line of whitespace only is trimmed to
  // empty and ends at the next check.
  if (pair.first.empty()) return false;
  std::string key = pair.first;
  std::string value = pair.second;
  trimLogConfig(key, "");
  trimLogConfig(value, "");
  if (key.empty() || key[0] == '#') return true;

  if (key[0] == '[') {
    trimLogConfig(key, "[]");
    // "[ Foo ]" becomes "Foo". Section names are case-sensitive, except that any spelling of main
    // maps to "Main", the key the constructor gives logger 0.
    currentKey = lowerCase(key) == "main" ? "Main" : key;
    if (out.find(currentKey) == out.end()) {
      LoggerInfo info;
      info.enable = true;
      info.key = currentKey;
      info.name = currentKey;
      out.emplace(currentKey, info);
    } else {
      // currentKey still moves to the repeated name, so keys after the repeated header update the
      // first section's entry.
      printf("qlog configure warning: duplicate logger key:[%s] at line: %d \r\n", currentKey.c_str(),
             number);
    }
    return true;
  }

  auto found = out.find(currentKey);
  // Key lines before any section header end up here and are ignored.
  if (found == out.end()) {
    printf("qlog configure warning: not found current logger name:[%s] at line:%d, key=%s, value=%s \r\n",
           currentKey.c_str(), number, key.c_str(), value.c_str());
    return true;
  }
  LoggerInfo& info = found->second;
  // Keys match without regard to case; path and name are returned before the value is lowercased,
  // so they keep their case.
  key = lowerCase(key);
  if (key == "path") {
    info.path = value;
    return true;
  }
  if (key == "name") {
    info.name = value;
    return true;
  }
  value = lowerCase(value);
  if (key == "level") {
    int level = levelValue(value);
    if (level >= 0) info.level = level;
  } else if (key == "display") {
    info.display = flagValue(value);
  } else if (key == "outfile") {
    info.outfile = flagValue(value);
  } else if (key == "monthdir") {
    info.monthdir = flagValue(value);
  } else if (key == "fileline") {
    info.fileLine = flagValue(value);
  } else if (key == "enable") {
    info.enable = flagValue(value);
  } else if (key == "limitsize") {
    // atoi gives 0 for text that is not a number, and a negative number wraps: "-1" becomes
    // 4294967295.
    info.limitsize = static_cast<uint32_t>(atoi(value.c_str()));
  } else if (key == "reserve") {
    info.reserve = atoi(value.c_str());
  }
  return true;
}

std::pair<std::string, std::string> LogerManager::splitPairString(const std::string& text,
                                                                  const std::string& delimiter) {
  // Without the delimiter, the whole text is the key and the value is empty.
  size_t at = text.find(delimiter);
  if (at == std::string::npos) return {text, std::string()};
  return {text.substr(0, at), text.substr(at + delimiter.size())};
}

void LogerManager::trimLogConfig(std::string& text, std::string extra) {
  if (text.empty()) return;
  // extra is a copy, so adding the whitespace characters here does not affect the caller's string.
  extra += "\r\n\t ";
  // A UTF-8 byte-order mark is removed only at the very start of the string, before trimming,
  // which matters for the file's first line.
  if (text.size() > 2 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text.erase(0, 3);
  }
  size_t first = text.find_first_not_of(extra);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  size_t last = text.find_last_not_of(extra);
  // A kept character exists, so last >= first and the length is at least 1.
  text = text.substr(first, last - first + 1);
}

}  // namespace qlog
}  // namespace ternoak
