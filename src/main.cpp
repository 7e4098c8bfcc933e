// Process entry of tosukaya.
#include "app/startup.hpp"
#include "convert/memory_tuning.hpp"

int main(int argc, char** argv) {
  tosukaya::limit_allocator_arenas();  // before any other thread exists
  return tosukaya::process_main(argc, argv);
}
