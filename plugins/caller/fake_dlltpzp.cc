// A stand-in for the outside LED library in tests: dataSend appends one line with its arguments
// to the file named by DLLTPZP_RECORD and answers the device number plus 1000.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int dataSend(int handle, int device,
                                                               const char* text, int attribute,
                                                               int row, int speed, int stay) {
  if (const char* file = std::getenv("DLLTPZP_RECORD"); file != nullptr) {
    if (FILE* f = std::fopen(file, "a")) {
      std::fprintf(f, "%d %d %s %d %d %d %d\n", handle >= 0 ? 1 : 0, device, text, attribute, row,
                   speed, stay);
      std::fclose(f);
    }
  }
  return device + 1000;
}
