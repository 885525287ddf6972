#pragma once
namespace tovlen {
// The program's entry: reads the built-in documents, prepares the data
// directory, registers the handlers and runs the shell. Does not return.
[[noreturn]] void app_main();
}  // namespace tovlen
