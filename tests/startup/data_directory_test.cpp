// Preparing the web view's data directory when two first starts race for it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "util/data_directory.h"

namespace {

namespace fs = std::filesystem;

class DataDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovlen-data-directory-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

// Starts one child that prepares the data directory under `data_home` once
// `gate` opens, as a second start of the program would.
pid_t start_preparing(const fs::path& data_home, int gate) {
  const pid_t child = fork();
  if (child != 0) return child;
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  char go = 0;
  if (read(gate, &go, 1) != 1) _exit(2);
  tovlen::prepare_data_directory("Tovlen");
  _exit(0);
}

int exit_status(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(DataDirectory, TwoFirstStartsAtOnceBothGoOn) {
  constexpr int kPairs = 300;
  int failures = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    const fs::path data_home = root_ / std::to_string(pair);
    fs::create_directories(data_home);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t first = start_preparing(data_home, gate[0]);
    const pid_t second = start_preparing(data_home, gate[0]);
    close(gate[0]);
    // Both children wait on the same pipe; closing it lets them go together.
    ASSERT_EQ(write(gate[1], "gg", 2), 2);
    close(gate[1]);
    failures += (exit_status(first) != 0) + (exit_status(second) != 0);
    EXPECT_TRUE(fs::is_directory(data_home / "Tovlen"));
  }
  EXPECT_EQ(failures, 0) << "of " << 2 * kPairs << " starts in " << kPairs << " pairs";
}

}  // namespace
