// The temporary file that a download's body goes into: nothing of it is to
// be seen in the Downloads folder until it is complete and named, so that
// whatever ends the program mid-transfer leaves nothing behind.
#include <gtest/gtest.h>

#include "app/invoke/part_file.h"
#include "support/download_environment.h"

namespace {

using downloads_test::DownloadEnvironment;
using downloads_test::read_file;

TEST(PartFile, LeavesNothingInTheFolderUntilItIsPublished) {
  DownloadEnvironment environment;
  const std::string folder = environment.downloads();
  if (!downloads_test::makes_unnamed_files(folder)) {
    GTEST_SKIP() << "the file system makes no unnamed files: the part file is in a private folder";
  }
  {
    auto unfinished = tovlen::PartFile::create(folder);
    ASSERT_TRUE(unfinished.ok()) << unfinished.error().message;
    ASSERT_TRUE(unfinished.value().write("half", 4).ok());
    EXPECT_TRUE(environment.downloaded_names().empty());
  }
  // Dropped unpublished: still nothing.
  EXPECT_TRUE(environment.downloaded_names().empty());

  auto first = tovlen::PartFile::create(folder);
  auto second = tovlen::PartFile::create(folder);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(first.value().write("first", 5).ok());
  ASSERT_TRUE(second.value().write("second", 6).ok());
  // Both chose the same free name; the second takes the next one.
  auto first_path = first.value().publish(folder + "/report.pdf");
  auto second_path = second.value().publish(folder + "/report.pdf");
  ASSERT_TRUE(first_path.ok() && second_path.ok());
  EXPECT_EQ(first_path.value(), folder + "/report.pdf");
  EXPECT_EQ(second_path.value(), folder + "/report-1.pdf");
  EXPECT_EQ(read_file(first_path.value()), "first");
  EXPECT_EQ(read_file(second_path.value()), "second");
  EXPECT_EQ(environment.downloaded_names(), (std::vector<std::string>{"report-1.pdf", "report.pdf"}));
}

}  // namespace
