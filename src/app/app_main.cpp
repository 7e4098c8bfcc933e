// The program's entry into start-up, with the context that the build generated.
#include "app/context.hpp"
#include "app/startup.hpp"

namespace tosukaya {

void app_main() { run_application(context_thread_body); }

int process_main(int, char**) { return run_process(app_main); }

}  // namespace tosukaya
