// Writing JSON values as text for the page.
#pragma once

#include <string>
#include <string_view>

namespace tovlen {

// Appends `text` as a JSON string: the quote, the backslash and the control
// characters escaped (\b \t \n \f \r, the others as \u00xx in lower case);
// everything else, the slash and non-ASCII included, unchanged.
void append_json_string(std::string& out, std::string_view text);

// Appends `number` in the shortest form that reads back as the same double:
// plain decimal for magnitudes from 1e-5 up to below 1e16, a whole number
// keeping ".0" (1200.0, -0.0), exponent form outside (1e16, 1.5e-7). JSON has
// no NaN or infinity; they are written as null.
void append_json_number(std::string& out, double number);

}  // namespace tovlen
