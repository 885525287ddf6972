#include "state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "orvel/paths.h"

namespace orvel::window_state {

namespace {

void read_int(const rapidjson::Value& entry, const char* key, std::optional<int>& out) {
  auto it = entry.FindMember(key);
  if (it != entry.MemberEnd() && it->value.IsInt()) out = it->value.GetInt();
}

void read_bool(const rapidjson::Value& entry, const char* key, std::optional<bool>& out) {
  auto it = entry.FindMember(key);
  if (it != entry.MemberEnd() && it->value.IsBool()) out = it->value.GetBool();
}

SavedState read_entry(const rapidjson::Value& entry) {
  SavedState state;
  read_int(entry, "x", state.x);
  read_int(entry, "y", state.y);
  read_int(entry, "width", state.width);
  read_int(entry, "height", state.height);
  // A place or size is only whole with both of its numbers.
  if (!state.x || !state.y) state.x = state.y = std::nullopt;
  if (!state.width || !state.height) state.width = state.height = std::nullopt;
  read_bool(entry, "maximized", state.maximized);
  read_bool(entry, "visible", state.visible);
  read_bool(entry, "decorated", state.decorated);
  read_bool(entry, "fullscreen", state.fullscreen);
  return state;
}

std::string to_json(const SavedStates& states) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [label, state] : states) {
    writer.Key(label.c_str(), static_cast<rapidjson::SizeType>(label.size()));
    writer.StartObject();
    auto write_int = [&](const char* key, const std::optional<int>& value) {
      if (!value) return;
      writer.Key(key);
      writer.Int(*value);
    };
    auto write_bool = [&](const char* key, const std::optional<bool>& value) {
      if (!value) return;
      writer.Key(key);
      writer.Bool(*value);
    };
    write_int("x", state.x);
    write_int("y", state.y);
    write_int("width", state.width);
    write_int("height", state.height);
    write_bool("maximized", state.maximized);
    write_bool("visible", state.visible);
    write_bool("decorated", state.decorated);
    write_bool("fullscreen", state.fullscreen);
    writer.EndObject();
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

Status write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

// Makes the rename itself durable.
void sync_folder(const std::string& path) {
  const std::string folder = path.substr(0, path.find_last_of('/'));
  const int fd = ::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A state file of a few windows is a few hundred bytes; a file far larger
// than any the plug-in writes is not one of its own.
constexpr std::size_t kMaximumFileSize = 1 << 20;

// Reads the file only when it is a regular file of bounded size. Opened
// without blocking, so that a FIFO in its place does not wait for a writer,
// and checked on the opened descriptor, so that what is read is what was
// checked (a link to a device is refused for what it leads to).
Result<std::string> read_bounded_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Error{"cannot open " + path + ": " + os_error_text(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Error{"cannot read " + path + ": " + os_error_text(errno)};
  if (!S_ISREG(info.st_mode)) return Error{path + " is not a regular file"};
  if (static_cast<std::uintmax_t>(info.st_size) > kMaximumFileSize) {
    return Error{path + " is larger than a state file can be"};
  }
  // The bound holds also for a file that grows while it is read.
  std::string text(kMaximumFileSize + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"cannot read " + path + ": " + os_error_text(errno)};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaximumFileSize) return Error{path + " is larger than a state file can be"};
  text.resize(got);
  return text;
}

}  // namespace

Result<SavedStates> read_state_file(const std::string& path) {
  auto text = read_bounded_file(path);
  if (!text) return text.error();

  rapidjson::Document document;
  // Iterative: the file is the user's, and brackets nested deeper than the
  // stack would hold must make it a corrupt file, not end the program.
  document.Parse<rapidjson::kParseIterativeFlag>(text.value().c_str(), text.value().size());
  if (document.HasParseError()) {
    return Error{std::string(rapidjson::GetParseError_En(document.GetParseError())) +
                 " at offset " + std::to_string(document.GetErrorOffset())};
  }
  if (!document.IsObject()) return Error{"not a JSON object"};
  SavedStates states;
  for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
    if (!it->value.IsObject()) continue;
    states[std::string(it->name.GetString(), it->name.GetStringLength())] = read_entry(it->value);
  }
  return states;
}

Status write_state_file(const std::string& path, const SavedStates& states) {
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Error{"cannot create a file beside " + path + ": " + os_error_text(errno)};
  Status written = write_all(fd, to_json(states));
  if (written && ::fsync(fd) != 0) written = Error{os_error_text(errno)};
  if (::close(fd) != 0 && written) written = Error{os_error_text(errno)};
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = Error{os_error_text(errno)};
  if (!written) {
    ::unlink(temporary.c_str());
    return Error{"cannot write " + path + ": " + written.error().message};
  }
  sync_folder(path);
  return {};
}

}  // namespace orvel::window_state
