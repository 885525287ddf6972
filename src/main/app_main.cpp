#include "main/app_main.h"
#include <cstdlib>
namespace tovlen {
void app_main() { std::exit(101); }
}  // namespace tovlen
