// Prints the input schema of every operation of the descriptions named on
// the command line, one compact JSON text per line, for the check that
// validates them against the JSON Schema 2020-12 meta-schema.
#include <fstream>
#include <iostream>
#include <sstream>

#include "specloader/parse.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto specs = korvel::specloader::Parse(bytes.str());
    if (!in || !specs) {
      std::cerr << argv[i] << ": " << (specs ? "cannot read" : specs.error().message()) << "\n";
      return 1;
    }
    for (const auto& spec : *specs) std::cout << spec.input_schema << "\n";
  }
  return 0;
}
