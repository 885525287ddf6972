/*
 * Parses the shell configuration JSON with rapidjson and copies the known members into a
 * ShellConfig, reporting the first syntax or type error with a line and column. ConfigWalker goes
 * through the DOM, keeping path_ as the chain of keys and indices from the root to the value being
 * read, pushed by enter and popped by leave around each member. The DOM keeps no positions, so an
 * error's location comes from PositionFinder rescanning the text along that path. Once error_ is
 * set, ok() is false and the later readers return without changing the record, so only the first
 * error is kept.
 */
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <string>
#include <string_view>
#include <vector>

#include "orvel/config.h"

namespace orvel {

namespace {

using Value = rapidjson::Value;
// A key of an object or an index of an array, on the way from the root to a value.
struct PathStep {
  // Objects use key and arrays use index; the other field keeps its default.
  std::string key;
  rapidjson::SizeType index = 0;
  bool operator==(const PathStep&) const = default;
};
using Path = std::vector<PathStep>;

// Line and column (both from 1) of the character at `offset`.
std::string line_and_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The DOM keeps no positions, so a value's position is found again in the
// text, which is known to be valid JSON by then: a small scanner follows the
// path and gives the offset of the value's last character.
class PositionFinder {
 public:
  explicit PositionFinder(std::string_view text) : text_(text) {}

  std::size_t end_of(const Path& path) {
    at_ = 0;
    skip_space();
    for (const PathStep& step : path) {
      // A step that cannot be entered leaves the scan wherever enter stopped, such as on a closing
      // brace, and that spot is reported.
      if (!enter(step)) break;
    }
    const std::size_t begin = at_;
    skip_value();
    // One before the end of the skipped value gives its last character, e.g. the closing quote of
    // a string; when nothing could be skipped, the start itself.
    return at_ > begin ? at_ - 1 : begin;
  }

 private:
  // Moves to the start of the member or element that `step` names.
  bool enter(const PathStep& step) {
    if (at_ >= text_.size()) return false;
    const char open = text_[at_];
    if (open != '{' && open != '[') return false;
    ++at_;
    skip_space();
    for (rapidjson::SizeType index = 0; at_ < text_.size() && text_[at_] != '}' && text_[at_] != ']';
         ++index) {
      bool found;
      if (open == '{') {
        const std::string key = read_string();
        skip_space();
        // Valid JSON guarantees a ':' right after each key, so it is stepped over without a check.
        ++at_;  // ':'
        skip_space();
        found = key == step.key;
      } else {
        found = index == step.index;
      }
      // The first member with the key is entered, matching member() in the walker, which also
      // takes the first occurrence.
      if (found) return true;
      skip_value();
      skip_space();
      if (at_ < text_.size() && text_[at_] == ',') ++at_;
      skip_space();
    }
    return false;
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                  text_[at_] == '\r')) {
      ++at_;
    }
  }

  // The key as it stands in the text, escapes undone only for the plain
  // ones; the shell's keys need no more.
  std::string read_string() {
    std::string out;
    ++at_;  // opening quote
    while (at_ < text_.size() && text_[at_] != '"') {
      // A backslash makes the next character literal, so \" does not end the string and \n yields
      // a plain 'n'.
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
      out.push_back(text_[at_++]);
    }
    ++at_;  // closing quote
    return out;
  }

  void skip_value() {
    if (at_ >= text_.size()) return;
    const char c = text_[at_];
    if (c == '"') {
      read_string();
    } else if (c == '{' || c == '[') {
      // depth counts both bracket kinds together, which valid JSON keeps balanced; strings are
      // skipped whole so brackets inside them are not counted. For [1,{"a":[2]}] the scan stops
      // just past the final ']' when depth returns to 0.
      int depth = 0;
      while (at_ < text_.size()) {
        const char d = text_[at_];
        if (d == '"') {
          read_string();
          continue;
        }
        ++at_;
        if (d == '{' || d == '[') ++depth;
        if ((d == '}' || d == ']') && --depth == 0) return;
      }
    } else {
      // Numbers, true, false and null end at a comma, a closing bracket or white space.
      while (at_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[at_]) ==
                                       std::string_view::npos) {
        ++at_;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::size_t position_of(std::string_view text, const Path& path) {
  return PositionFinder(text).end_of(path);
}

// IsInt64 is tested before IsUint64, so only integers above the signed 64-bit range are shown
// through the unsigned branch.
std::string describe(const Value& value) {
  if (value.IsNull()) return "null";
  if (value.IsBool()) return std::string("boolean `") + (value.GetBool() ? "true" : "false") + "`";
  if (value.IsString()) {
    return "string \"" + std::string(value.GetString(), value.GetStringLength()) + "\"";
  }
  if (value.IsInt64()) {
    return "integer `" + std::to_string(value.GetInt64()) + "`";
  }
  if (value.IsUint64()) return "integer `" + std::to_string(value.GetUint64()) + "`";
  if (value.IsNumber()) return "floating point `" + std::to_string(value.GetDouble()) + "`";
  if (value.IsArray()) return "sequence";
  return "map";
}

// Walks the document and fills the record; the first wrong type is the error.
class ConfigWalker {
 public:
  explicit ConfigWalker(std::string_view text) : text_(text) {}

  // Unknown members are ignored and absent ones leave the record's defaults; the status returned
  // carries error_ if any reader set it.
  Status walk(const Value& root, ShellConfig& config) {
    if (!root.IsObject()) {
      set_type_error(root, "struct ShellConfig");
      return failure();
    }
    if (auto* build = child_object(root, "build")) {
      enter("build");
      read_string(*build, "devPath", config.dev_path);
      read_string(*build, "distDir", config.dist_dir);
      read_string(*build, "beforeBuildCommand", config.before_build_command);
      read_string(*build, "beforeDevCommand", config.before_dev_command);
      read_bool(*build, "withGlobalOrvel", config.with_global_api);
      leave();
    }
    if (auto* package = child_object(root, "package")) {
      enter("package");
      read_optional_string(*package, "productName", config.product_name);
      read_optional_string(*package, "version", config.version);
      leave();
    }
    if (auto* orvel = child_object(root, "orvel")) {
      enter("orvel");
      read_orvel(*orvel, config);
      leave();
    }
    return failure();
  }

 private:
  void read_orvel(const Value& orvel, ShellConfig& config) {
    if (auto* security = child_object(orvel, "security")) {
      enter("security");
      read_optional_string(*security, "csp", config.csp);
      if (auto* access = member(*security, "dangerousRemoteDomainIpcAccess")) {
        enter("dangerousRemoteDomainIpcAccess");
        read_remote_access(*access, config.remote_domain_access);
        leave();
      }
      leave();
    }
    if (auto* updater = child_object(orvel, "updater")) {
      enter("updater");
      read_bool(*updater, "active", config.updater_active);
      leave();
    }
    if (auto* tray = child_object(orvel, "systemTray")) {
      enter("systemTray");
      read_optional_string(*tray, "iconPath", config.tray_icon_path);
      read_bool(*tray, "iconAsTemplate", config.tray_icon_as_template);
      leave();
    }
    if (auto* allowlist = child_object(orvel, "allowlist")) {
      enter("allowlist");
      read_bool(*allowlist, "all", config.allowlist_all);
      if (auto* fs = child_object(*allowlist, "fs")) {
        enter("fs");
        read_bool(*fs, "all", config.fs_all);
        read_string_list(*fs, "scope", config.fs_scope);
        leave();
      }
      leave();
    }
  }

  void read_remote_access(const Value& list, std::vector<RemoteDomainAccess>& out) {
    if (!list.IsArray()) {
      set_type_error(list, "a sequence");
      return;
    }
    // The loop ends at the first error. An entry read up to that point is still appended, but the
    // walk's status then fails.
    for (rapidjson::SizeType i = 0; i < list.Size() && ok(); ++i) {
      path_.push_back(PathStep{"", i});
      const Value& entry = list[i];
      if (!entry.IsObject()) {
        set_type_error(entry, "struct RemoteDomainAccessScope");
      } else {
        RemoteDomainAccess access;
        // domain and windows are required, while enableOrvelAPI and plugins may be absent. The
        // missing-field error points at the entry itself, since path_ then ends with its index.
        if (!member(entry, "domain")) set_missing("domain", entry);
        read_string(entry, "domain", access.domain);
        if (ok() && !member(entry, "windows")) set_missing("windows", entry);
        read_string_list(entry, "windows", access.windows);
        read_bool(entry, "enableOrvelAPI", access.enable_api);
        read_string_list(entry, "plugins", access.plugins);
        out.push_back(std::move(access));
      }
      path_.pop_back();
    }
  }

  const Value* member(const Value& object, const char* key) {
    // Returning null once an error is set is what turns every later reader into a no-op.
    if (!ok() || !object.IsObject()) return nullptr;
    // The first occurrence of a key counts, as everywhere in the shell.
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
      if (std::string_view(it->name.GetString(), it->name.GetStringLength()) == key) {
        return &it->value;
      }
    }
    return nullptr;
  }

  // The member `key` when it is an object; a member of another type is the error.
  const Value* child_object(const Value& parent, const char* key) {
    const Value* value = member(parent, key);
    // An absent member is no error. The key is entered only so that the type error points at the
    // member's value.
    if (!value || value->IsObject()) return value;
    enter(key);
    set_type_error(*value, "a map");
    leave();
    return nullptr;
  }

  void read_string(const Value& object, const char* key, std::string& out) {
    const Value* value = member(object, key);
    if (!value) return;
    enter(key);
    if (value->IsString()) {
      out.assign(value->GetString(), value->GetStringLength());
    } else {
      set_type_error(*value, "a string");
    }
    leave();
  }

  void read_optional_string(const Value& object, const char* key,
                            std::optional<std::string>& out) {
    const Value* value = member(object, key);
    if (!value) return;
    // An explicit null clears the option instead of being a type error.
    if (value->IsNull()) {
      out.reset();
      return;
    }
    std::string text;
    read_string(object, key, text);
    // On a type error the option keeps its previous value.
    if (ok()) out = std::move(text);
  }

  void read_bool(const Value& object, const char* key, bool& out) {
    const Value* value = member(object, key);
    if (!value) return;
    enter(key);
    if (value->IsBool()) {
      out = value->GetBool();
    } else {
      set_type_error(*value, "a boolean");
    }
    leave();
  }

  void read_string_list(const Value& object, const char* key, std::vector<std::string>& out) {
    const Value* value = member(object, key);
    if (!value) return;
    enter(key);
    if (!value->IsArray()) {
      set_type_error(*value, "a sequence");
    } else {
      // A present list replaces the default as a whole, even when one of its items then fails.
      out.clear();
      for (rapidjson::SizeType i = 0; i < value->Size() && ok(); ++i) {
        const Value& item = (*value)[i];
        if (item.IsString()) {
          out.emplace_back(item.GetString(), item.GetStringLength());
        } else {
          // The item's index is pushed so that the position points at the bad element, not at the
          // whole list.
          path_.push_back(PathStep{"", i});
          set_type_error(item, "a string");
          path_.pop_back();
        }
      }
    }
    leave();
  }

  void enter(const char* key) { path_.push_back(PathStep{key, 0}); }
  void leave() { path_.pop_back(); }
  bool ok() const { return error_.empty(); }
  Status failure() const {
    if (ok()) return {};
    return Error{error_};
  }

  void set_type_error(const Value& value, const char* expected) {
    // The position is taken from path_ at the moment of the error, so readers set errors before
    // their leave().
    if (!ok()) return;
    error_ = "invalid type: " + describe(value) + ", expected " + expected +
             line_and_column(text_, position_of(text_, path_));
  }
  void set_missing(const char* key, const Value&) {
    if (!ok()) return;
    error_ = std::string("missing field `") + key + "`" +
             line_and_column(text_, position_of(text_, path_));
  }

  std::string_view text_;
  Path path_;
  std::string error_;
};

}  // namespace

Result<ShellConfig> read_shell_config(std::string_view text) {
  rapidjson::Document document;
  // Anything but white space after the document is an error. Not the
  // library's full-precision number path: a long significand after many
  // zeros sends it to read far outside its tables. Iterative, so that no
  // nesting, however deep, exhausts the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  // The library's message is paired with the offset where parsing stopped.
  if (document.HasParseError()) {
    return Error{std::string(rapidjson::GetParseError_En(document.GetParseError())) +
                 line_and_column(text, document.GetErrorOffset())};
  }
  ShellConfig config;
  ConfigWalker walker(text);
  if (auto walked = walker.walk(document, config); !walked) return walked.error();
  return config;
}

}  // namespace orvel
