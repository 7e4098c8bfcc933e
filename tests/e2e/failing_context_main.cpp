// Test build of the program whose context builder stops fatally, to show start-up's exit code 101.
#include "app/startup.hpp"
#include "util/fatal.hpp"

namespace {

tosukaya::Context stopping_context() { tosukaya::fatal("test build: the context builder stops here"); }

void failing_app_main() { tosukaya::run_application(stopping_context); }

}  // namespace

int main() { return tosukaya::run_process(failing_app_main); }
