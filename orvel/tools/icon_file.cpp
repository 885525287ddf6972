/*
 * Parses an ICO file from its bytes. It checks the header and directory, then requires each entry
 * to be an uncompressed 32-bit bitmap of the entry's size. Its rows are copied top-down as RGBA,
 * and the images are returned smallest first. Any mismatch throws, naming the file and the entry.
 */
#include "icon_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace orvel::tools {
namespace {

std::uint32_t u16(const std::vector<std::uint8_t>& data, std::size_t at) {
  // Little-endian, as in the ICO format.
  return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8);
}

std::uint32_t u32(const std::vector<std::uint8_t>& data, std::size_t at) {
  return u16(data, at) | u16(data, at + 2) << 16;
}

}  // namespace

std::vector<IconImage> read_icon_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read icon " + path.string());
  const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
  auto fail = [&](const std::string& why) {
    throw std::runtime_error("icon " + path.string() + ": " + why);
  };
  // Reserved word zero, type one (icon).
  if (data.size() < 6 || u16(data, 0) != 0 || u16(data, 2) != 1) fail("not an icon file");
  const std::size_t count = u16(data, 4);
  // Six header bytes, then sixteen per directory entry.
  if (data.size() < 6 + 16 * count) fail("directory is cut short");

  std::vector<IconImage> images;
  for (std::size_t entry = 0; entry < count; ++entry) {
    const std::size_t record = 6 + 16 * entry;
    // A width byte of 0 stands for 256.
    const int size = data[record] == 0 ? 256 : data[record];
    const std::size_t length = u32(data, record + 8);
    const std::size_t offset = u32(data, record + 12);
    const std::string which = "entry " + std::to_string(entry);
    // Written so that offset + length cannot overflow.
    if (offset > data.size() || length > data.size() - offset) fail(which + " lies outside the file");
    const std::size_t pixels = static_cast<std::size_t>(size) * size * 4;
    // A bitmap entry: its header, then the colour rows bottom-up in BGRA.
    if (length < 40 + pixels || u32(data, offset) != 40 ||
        static_cast<int>(u32(data, offset + 4)) != size ||
        static_cast<int>(u32(data, offset + 8)) != 2 * size || u16(data, offset + 14) != 32 ||
        u32(data, offset + 16) != 0) {
      fail(which + " is not a 32-bit uncompressed " + std::to_string(size) + "x" +
           std::to_string(size) + " bitmap");
    }
    IconImage image{size, std::vector<std::uint8_t>(pixels)};
    const std::size_t stride = static_cast<std::size_t>(size) * 4;
    for (int row = 0; row < size; ++row) {
      // Rows are stored bottom-up: output row 0 reads the last stored row.
      const std::uint8_t* source = &data[offset + 40 + (size - 1 - row) * stride];
      std::uint8_t* target = &image.rgba[row * stride];
      for (std::size_t x = 0; x < stride; x += 4) {
        // BGRA to RGBA: blue and red swap places.
        target[x] = source[x + 2];
        target[x + 1] = source[x + 1];
        target[x + 2] = source[x];
        target[x + 3] = source[x + 3];
      }
    }
    images.push_back(std::move(image));
  }
  // Sorting by size puts the smallest image first, as the context generator expects.
  std::sort(images.begin(), images.end(),
            [](const IconImage& a, const IconImage& b) { return a.size < b.size; });
  return images;
}

}  // namespace orvel::tools
