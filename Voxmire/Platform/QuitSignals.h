#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the running application:
// the event loop ends, the delegate's termination runs, the process exits with 0.
// Call once, after the application object exists.
void quitOnTerminationSignals();
