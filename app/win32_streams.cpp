#include "standardStreams.h"

// Windows keeps its window system's connection apart from the C runtime's descriptors,
// and a closed console only makes writes fail; there is nothing to reopen.
void ensureStandardStreams() {}
