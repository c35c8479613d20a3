// Random seed.
#pragma once

// Seeds the C library's generator (srand) with the calendar time in seconds.
void ofSeedRandom();
