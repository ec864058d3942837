// Process entry. The application's life cycle is driven from here.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "brindlehost: the application core is not built yet\n");
  return 0;
}
