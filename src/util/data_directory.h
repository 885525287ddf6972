// The web view's data directory: the roaming application-data folder joined
// with the product name.
#pragma once

#include <string>
#include <string_view>

namespace tovlen {

// Finds the data directory and creates its last component when nothing
// exists at its path; whatever exists there is left alone. Ends the program
// when the folder cannot be determined or created.
std::string prepare_data_directory(std::string_view product_name);

}  // namespace tovlen
