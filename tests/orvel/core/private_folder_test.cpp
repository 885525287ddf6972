// Private folders and their sweep, on real folders: what a process that is
// gone left is removed whole; what a live process holds, what is not ours and
// what a symbolic link points at stays.
#include "orvel/private_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const orvel::PrivateFolderKind kKind{".kind-", "kind.lock", "a kind of folder\n"};

class PrivateFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "private-folders-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    parent_ = root_ / "parent";
    fs::create_directory(parent_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(parent_)) found.insert(entry.path().filename().string());
    return found;
  }
  // A folder of our kind whose process has gone: its lock is free.
  std::string left_by_a_gone_process() {
    orvel::Result<orvel::PrivateFolder> made = orvel::make_private_folder(parent_, kKind);
    EXPECT_TRUE(made.ok());
    ::close(made.value().lock_fd);
    return fs::path(made.value().path).filename().string();
  }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path root_;
  fs::path parent_;
};

TEST_F(PrivateFolders, ALiveFolderStaysAndAGoneProcessesFolderIsRemovedWhole) {
  orvel::Result<orvel::PrivateFolder> live = orvel::make_private_folder(parent_, kKind);
  ASSERT_TRUE(live.ok()) << live.error().message;
  const std::string live_name = fs::path(live.value().path).filename().string();
  EXPECT_EQ(live_name.rfind(kKind.prefix, 0), 0u);
  write(fs::path(live.value().path) / "body", "being written");

  const std::string stale = left_by_a_gone_process();
  fs::create_directories(parent_ / stale / "inner" / "deeper");
  write(parent_ / stale / "inner" / "deeper" / "part", "left");
  // Another kind's folder in the same place is not this sweep's.
  orvel::Result<orvel::PrivateFolder> other_kind =
      orvel::make_private_folder(parent_, {".other-", "kind.lock", "a kind of folder\n"});
  ASSERT_TRUE(other_kind.ok());
  ::close(other_kind.value().lock_fd);

  orvel::remove_stale_private_folders(parent_, kKind);
  EXPECT_EQ(names(), (std::set<std::string>{live_name, fs::path(other_kind.value().path).filename().string()}));
  EXPECT_TRUE(fs::exists(fs::path(live.value().path) / "body"));

  orvel::remove_private_folder(live.value());
  EXPECT_FALSE(fs::exists(live.value().path));
}

TEST_F(PrivateFolders, WhatIsNotOursIsLeftAlone) {
  struct Case {
    std::string name;
    std::string mark_name;  // none when empty
    std::string mark_content;
    bool of_another_user;
  };
  const Case cases[] = {
      {".kind-NoMark", "", "", false},                             // a user's own folder
      {".kind-Wrong1", "kind.lock", "something else\n", false},    // a mark of other content
      {".kind-Wrong2", "other.lock", "a kind of folder\n", false}, // another mark's name
      {".kind-Other1", "kind.lock", "a kind of folder\n", true},   // another user's
      {".kind-TooLong", "kind.lock", "a kind of folder\n", false}, // not mkdtemp's name
      {"kind-Plain1", "kind.lock", "a kind of folder\n", false},
  };
  std::set<std::string> expected;
  for (const Case& c : cases) {
    fs::create_directory(parent_ / c.name);
    write(parent_ / c.name / "keep", "kept");
    if (!c.mark_name.empty()) write(parent_ / c.name / c.mark_name, c.mark_content);
    if (c.of_another_user) {
      ASSERT_EQ(::chown((parent_ / c.name).c_str(), ::geteuid() + 1, -1), 0);
    }
    expected.insert(c.name);
  }
  orvel::remove_stale_private_folders(parent_, kKind);
  EXPECT_EQ(names(), expected);
  for (const Case& c : cases) EXPECT_TRUE(fs::exists(parent_ / c.name / "keep")) << c.name;
}

TEST_F(PrivateFolders, SymbolicLinksAreNeverFollowed) {
  // Outside the folder: what a link inside a stale folder points at, and a
  // folder of our kind reached through a link of a private folder's name.
  const fs::path precious = root_ / "precious";
  fs::create_directory(precious);
  write(precious / "kept.txt", "kept");
  const std::string stale = left_by_a_gone_process();
  fs::create_directory_symlink(precious, parent_ / stale / "link");
  fs::create_directory_symlink(precious, parent_ / stale / "inner-link");
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  orvel::Result<orvel::PrivateFolder> linked = orvel::make_private_folder(elsewhere, kKind);
  ASSERT_TRUE(linked.ok());
  ::close(linked.value().lock_fd);
  fs::create_directory_symlink(linked.value().path, parent_ / ".kind-Link01");

  orvel::remove_stale_private_folders(parent_, kKind);
  EXPECT_EQ(names(), (std::set<std::string>{".kind-Link01"}));
  EXPECT_TRUE(fs::exists(precious / "kept.txt"));
  EXPECT_TRUE(fs::exists(fs::path(linked.value().path) / kKind.mark_name));
}

}  // namespace
