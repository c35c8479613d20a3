/*
 * Reports no listening manager, so serviceWatch::frame returns at once every time.
 */
#include "notify_platform.h"

bool clapp::ServiceManagerListens() { return false; }
int64_t clapp::ServiceWatchdogMicros() { return 0; }
void clapp::NotifyServiceManager(const char*) {}
