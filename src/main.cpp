// Process entry of tosukaya.
#include "app/startup.hpp"

// limit_allocator_arenas() (src/convert/memory_tuning.hpp) is called here once that helper exists.
int main(int argc, char** argv) { return tosukaya::process_main(argc, argv); }
