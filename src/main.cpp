#include "main/app_main.h"

int main() {
  tovlen::app_main();
  return 0;  // not reached: the process ends inside the shell's event loop
}
