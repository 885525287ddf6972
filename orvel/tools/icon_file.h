// Reading a program's icon file (.ico) at build time, so that the window and
// tray images compiled into the context are the ones the document names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvel::tools {

struct IconImage {
  int size = 0;                    // square: size x size pixels
  std::vector<std::uint8_t> rgba;  // top row first, straight alpha
};

// Every image of the icon file, smallest first. Entries must be 32-bit
// uncompressed bitmaps, the form in which our icon files are drawn; anything
// else throws std::runtime_error naming the file and the entry.
std::vector<IconImage> read_icon_file(const std::filesystem::path& path);

}  // namespace orvel::tools
