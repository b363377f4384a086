#include "app/application.h"
#include "app/startup.h"
#include "platform/display_session.h"
#include "utils/memory.h"

#include <clocale>

#ifdef TESMORA_STARTUP_PROBE
// The start-up probe (a test binary built from this main) brings its own fault injection.
void installStartupProbe();
#endif

int main(int argc, char *argv[])
{
    tuneAllocator();
    Application::setIdentity();
    DisplaySession::prepareBeforeApplication();
    Application app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
#ifdef TESMORA_STARTUP_PROBE
    installStartupProbe();
#endif
    return Startup::run(app);
}
