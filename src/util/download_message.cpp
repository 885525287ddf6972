#include "util/download_message.h"

#include <optional>
#include <string_view>

#include "orvel/paths.h"

namespace tovlen {

namespace {

// show_page_toast inserts these unescaped into a script: none of them may hold
// a double quote, a backslash or a line break.
struct MessageTexts {
  std::string_view english;
  std::string_view chinese;
};

constexpr MessageTexts kMessages[] = {
    {"Start downloading~", "开始下载中~"},
    {"Download successful, saved to download directory~", "下载成功，已保存到下载目录~"},
    {"Download failed, please check your network connection~", "下载失败，请检查你的网络连接~"},
};

bool wants_chinese() {
  const std::optional<std::string> lang = orvel::read_env_var("LANG");
  return lang && lang->size() >= 2 && lang->compare(0, 2, "zh") == 0;
}

}  // namespace

std::string download_message(DownloadMessageKind kind) {
  const MessageTexts& texts = kMessages[static_cast<std::size_t>(kind)];
  return std::string(wants_chinese() ? texts.chinese : texts.english);
}

}  // namespace tovlen
