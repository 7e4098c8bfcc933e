// Process entry of tosukaya.
#include <cstdlib>

#include "app/startup.hpp"
#include "convert/file_write.hpp"
#include "convert/memory_tuning.hpp"

int main(int argc, char** argv) {
  tosukaya::limit_allocator_arenas();  // before any other thread exists
  // Quitting does not wait for a running batch; the file it is writing must not stay behind half done.
  std::at_quick_exit(tosukaya::remove_unfinished_outputs);
  return tosukaya::process_main(argc, argv);
}
