// Build-time generator of a program's ShellContext.
//
//   orvel_context_generator <shell.json> <output.cpp> <bundle identifier>
//                           <bridge script>...
//
// Writes a C++ file that defines orvel::generate_context() with the shell
// document compiled in, the record read from it, the icon images of the
// icon file that the document names as the tray icon, the
// program's assets (Brotli-compressed) and the hashes of the bridge scripts.
// A document that does not parse still gives a context (with defaults): the
// program itself reports the error when it starts.
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "icon_file.h"
#include "orvel/config.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A C++ string literal; octal escapes have at most three digits, so no
// escape can swallow the character after it.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n\"\n\"";
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string byte_array(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::string out = "constexpr std::uint8_t " + name + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out += "\n   ";
    out += " " + std::to_string(bytes[i]) + ",";
  }
  // An empty array is not allowed; a zero byte stands in and the span says 0.
  if (bytes.empty()) out += "0";
  return out + "\n};\n";
}

std::vector<std::uint8_t> brotli(const std::string& content) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                             &size, out.data())) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string csp_hash(const std::string& script) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()),
                    static_cast<gssize>(script.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string hash = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return hash;
}

std::string mime_type(const fs::path& file) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".js", "text/javascript"},   {".mjs", "text/javascript"}, {".map", "application/json"},
      {".json", "application/json"}, {".html", "text/html"},     {".htm", "text/html"},
      {".css", "text/css"},         {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".ico", "image/x-icon"},     {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  const std::string extension = file.extension().string();
  for (const auto& [suffix, type] : kTypes) {
    if (extension == suffix) return type;
  }
  return "application/octet-stream";
}

// The icon of a document that names no icon file (or does not parse): a
// filled disc with a soft edge, so that it still reads as an icon in a tray
// and a window list.
std::vector<std::uint8_t> placeholder_icon(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * 4));
  const double centre = (size - 1) / 2.0;
  const double radius = size / 2.0 - 0.5;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double distance = std::hypot(x - centre, y - centre);
      const double coverage = std::clamp(radius - distance + 0.5, 0.0, 1.0);
      std::uint8_t* pixel = &rgba[static_cast<std::size_t>((y * size + x) * 4)];
      const bool ring = distance > radius * 0.45 && distance < radius * 0.7;
      pixel[0] = ring ? 255 : 32;
      pixel[1] = ring ? 255 : 112;
      pixel[2] = ring ? 255 : 200;
      pixel[3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
    }
  }
  return rgba;
}

std::string optional_literal(const std::optional<std::string>& value) {
  return value ? "std::string(" + literal(*value) + ", " + std::to_string(value->size()) + ")"
               : std::string("std::nullopt");
}

std::string list_literal(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const auto& item : items) out += literal(item) + ", ";
  return out + "}";
}

std::string config_code(const orvel::ShellConfig& c) {
  std::ostringstream out;
  out << "orvel::ShellConfig make_config() {\n  orvel::ShellConfig c;\n";
  out << "  c.product_name = " << optional_literal(c.product_name) << ";\n";
  out << "  c.version = " << optional_literal(c.version) << ";\n";
  out << "  c.csp = " << optional_literal(c.csp) << ";\n";
  for (const auto& access : c.remote_domain_access) {
    out << "  c.remote_domain_access.push_back({" << literal(access.domain) << ", "
        << list_literal(access.windows) << ", " << (access.enable_api ? "true" : "false") << ", "
        << list_literal(access.plugins) << "});\n";
  }
  out << "  c.updater_active = " << (c.updater_active ? "true" : "false") << ";\n";
  out << "  c.tray_icon_path = " << optional_literal(c.tray_icon_path) << ";\n";
  out << "  c.tray_icon_as_template = " << (c.tray_icon_as_template ? "true" : "false") << ";\n";
  out << "  c.allowlist_all = " << (c.allowlist_all ? "true" : "false") << ";\n";
  out << "  c.fs_all = " << (c.fs_all ? "true" : "false") << ";\n";
  out << "  c.fs_scope = " << list_literal(c.fs_scope) << ";\n";
  out << "  c.with_global_api = " << (c.with_global_api ? "true" : "false") << ";\n";
  out << "  c.dev_path = " << literal(c.dev_path) << ";\n";
  out << "  c.dist_dir = " << literal(c.dist_dir) << ";\n";
  out << "  c.before_build_command = " << literal(c.before_build_command) << ";\n";
  out << "  c.before_dev_command = " << literal(c.before_dev_command) << ";\n";
  out << "  return c;\n}\n";
  return out.str();
}

struct AssetFile {
  std::string path;  // "/dev.js"
  std::string mime_type;
  std::vector<std::uint8_t> brotli;
};

std::vector<AssetFile> collect_assets(const fs::path& folder) {
  std::vector<AssetFile> assets;
  if (!fs::is_directory(folder)) return assets;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), folder).generic_string();
    assets.push_back({"/" + relative, mime_type(entry.path()), brotli(read_file(entry.path()))});
  }
  std::sort(assets.begin(), assets.end(),
            [](const AssetFile& a, const AssetFile& b) { return a.path < b.path; });
  return assets;
}

bool is_one_path_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string generate_code(const fs::path& document_path, const std::string& bundle_identifier,
                     const std::vector<fs::path>& bridge_scripts) {
  const std::string document = read_file(document_path);
  auto parsed = orvel::read_shell_config(document);
  const orvel::ShellConfig config = parsed ? parsed.value() : orvel::ShellConfig{};
  const std::string name = config.product_name.value_or("");
  // The product name is the last component of the data directory: anything
  // else would put the web view's data outside the data home, or in it.
  if (config.product_name && !is_one_path_component(name)) {
    throw std::runtime_error("the product name \"" + name + "\" of " + document_path.string() +
                             " must be one path component: not empty, not \".\" or \"..\", "
                             "without \"/\"");
  }
  const std::string version = config.version.value_or("");

  std::vector<AssetFile> assets;
  const std::string& asset_dir = !config.dist_dir.empty() ? config.dist_dir : config.dev_path;
  if (!asset_dir.empty()) assets = collect_assets(document_path.parent_path() / asset_dir);

  std::ostringstream out;
  out << "// Generated from " << document_path.string() << "; do not edit.\n"
      << "#include <cstdint>\n#include <string>\n#include \"orvel/context.h\"\n\n"
      << "namespace {\n\n";
  out << "constexpr char kConfigText[] =\n" << literal(document) << ";\n\n";
  // The smallest image is the window's default and the tray's icon; the
  // others follow it in the window's icon list, largest last.
  std::vector<orvel::tools::IconImage> icons;
  if (config.tray_icon_path) {
    icons = orvel::tools::read_icon_file(document_path.parent_path() / *config.tray_icon_path);
  }
  if (icons.empty()) icons.push_back({16, placeholder_icon(16)});
  for (const auto& icon : icons) {
    out << byte_array("kIcon" + std::to_string(icon.size), icon.rgba);
  }
  const auto image = [](const orvel::tools::IconImage& icon) {
    const std::string size = std::to_string(icon.size);
    return "{" + size + ", " + size + ", {kIcon" + size + ", sizeof kIcon" + size + "}}";
  };
  out << "\nconstexpr orvel::Image kWindowIcons[] = {\n";
  for (std::size_t i = 1; i < icons.size(); ++i) out << "  " << image(icons[i]) << ",\n";
  if (icons.size() == 1) out << "  {},\n";
  out << "};\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << byte_array("kAsset" + std::to_string(i), assets[i].brotli);
  }
  out << "\nconstexpr orvel::Asset kAssets[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "  {" << literal(assets[i].path) << ", " << literal(assets[i].mime_type) << ", {kAsset"
        << i << ", " << assets[i].brotli.size() << "}},\n";
  }
  if (assets.empty()) out << "  {\"\", \"\", {}},\n";
  out << "};\n\n" << config_code(config) << "\n}  // namespace\n\n";

  out << "const orvel::ShellContext& orvel::generate_context() {\n"
      << "  static const orvel::ShellContext context{\n"
      << "      std::string_view(kConfigText, " << document.size() << "),\n"
      << "      make_config(),\n"
      << "      " << literal(bundle_identifier) << ",\n"
      << "      {" << literal(name) << ", " << literal(version)
      << ", \"Tovlen developers\", \"One web site as a desktop application\"},\n"
      << "      " << image(icons.front()) << ",\n"
      << "      " << image(icons.front()) << ",\n"
      << "      std::span<const orvel::Image>(kWindowIcons, " << icons.size() - 1 << "),\n"
      << "      std::span<const orvel::Asset>(kAssets, " << assets.size() << "),\n"
      << "      {";
  for (const auto& script : bridge_scripts) out << literal(csp_hash(read_file(script))) << ", ";
  out << "},\n"
      << "      \"orvel://localhost\"};\n"
      << "  return context;\n}\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: " << argv[0]
              << " <shell.json> <output.cpp> <bundle identifier> <bridge script>...\n";
    return 2;
  }
  try {
    std::vector<fs::path> scripts(argv + 4, argv + argc);
    const std::string code = generate_code(argv[1], argv[3], scripts);
    const fs::path output = argv[2];
    const fs::path temporary = output.string() + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary);
      out << code;
      if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, output);
  } catch (const std::exception& error) {
    std::cerr << "orvel_context_generator: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
