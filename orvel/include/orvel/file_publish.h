// Giving a finished file its name without ever replacing a file that exists
// there: the last step of every download, whoever wrote the body.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "orvel/result.h"

namespace orvel {

// The path to try after `taken` was found taken.
using NextPath = std::function<std::string(std::string_view taken)>;

// Renames `from` to `to` only when nothing exists at `to`. Gives 0 or errno
// (EEXIST when `to` is taken). File systems that cannot rename without
// replacing get a hard link, which fails rather than replace.
int rename_without_replacing(const std::string& from, const std::string& to);

// Links the unnamed open file `fd` in as `to`; fails rather than replace.
// Gives 0 or errno.
int link_without_replacing(int fd, const std::string& to);

// Calls `name_at` with `path`, and with each path that `next_path` gives
// while the one tried is taken (EEXIST): between choosing a free name and
// using it another download or program may have taken it. Gives the path
// used, or the system error's text.
Result<std::string> name_at_free_path(std::string path,
                                      const std::function<int(const std::string&)>& name_at,
                                      const NextPath& next_path);

}  // namespace orvel
