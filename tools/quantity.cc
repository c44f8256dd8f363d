// quantity TEXT...: prints the canonical form of each resource quantity,
// or "error: MESSAGE", one a line. Exits 1 when any text failed to parse.
#include <iostream>

#include "platform/kube/quantity.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    auto q = platform::kube::ParseQuantity(argv[i]);
    if (q) {
      std::cout << q->String() << "\n";
    } else {
      std::cout << "error: " << q.error().Message() << "\n";
      status = 1;
    }
  }
  std::cout.flush();
  return std::cout ? status : 1;
}
