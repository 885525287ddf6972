#include "util/data_directory.h"

#include <filesystem>
#include <system_error>

#include "orvel/paths.h"
#include "util/fatal.h"

namespace tovlen {

std::string prepare_data_directory(std::string_view product_name) {
  auto roaming = orvel::roaming_app_data_folder();
  if (!roaming) end_program("Failed to get data dirname");
  std::string data_directory = orvel::join_path(*roaming, product_name);
  if (!orvel::path_exists(data_directory)) {
    // A start running beside this one may make the folder between the test
    // and the creation; the folder that is then there is the one wanted.
    // Anything else in its place is still a failure.
    std::error_code ignored;
    if (!orvel::create_directory(data_directory) &&
        !std::filesystem::is_directory(data_directory, ignored)) {
      // The system's reason is not part of the message; the path says where.
      end_program("Can't create dir " + data_directory);
    }
  }
  return data_directory;
}

}  // namespace tovlen
