// The compiled-in context from which the shell is built. It is generated at
// build time from the shell configuration document (see orvel/tools), so the
// shell never reads a file of its own at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// A page origin of another site that may use the bridge in named windows.
struct RemoteDomainAccess {
  std::string domain;
  std::vector<std::string> windows;
  bool enable_api = false;
  // Plug-ins whose commands that origin may call; none when absent.
  std::vector<std::string> plugins;
};

// The shell configuration record, as its reader fills it from the shell
// document. Values the document leaves unset keep the defaults below.
struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::optional<std::string> csp;  // none: no content-security policy
  std::vector<RemoteDomainAccess> remote_domain_access;
  bool updater_active = false;
  std::optional<std::string> tray_icon_path;
  bool tray_icon_as_template = false;
  bool allowlist_all = false;
  bool fs_all = false;
  std::vector<std::string> fs_scope;
  bool with_global_api = false;
  std::string dev_path;
  std::string dist_dir;
  std::string before_build_command;
  std::string before_dev_command;
};

struct Image {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

struct Asset {
  std::string_view path;  // "/dev.js"
  std::string_view mime_type;
  std::span<const std::uint8_t> brotli;  // the file, Brotli-compressed
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
};

struct ShellContext {
  std::string_view config_text;  // the shell document as compiled in
  ShellConfig config;            // read from it at build time
  std::string_view bundle_identifier;
  PackageInfo package;
  Image default_window_icon;
  Image tray_icon;
  // Further icon sizes for the window's icon list (largest last).
  std::span<const Image> window_icons;
  std::span<const Asset> assets;
  std::vector<std::string_view> csp_hashes;
  // The application's own origin, under which the assets are served.
  std::string_view own_origin;  // "orvel://localhost"
};

// Defined by the code generated for the program.
const ShellContext& generate_context();

}  // namespace orvel
