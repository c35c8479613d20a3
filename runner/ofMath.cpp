/*
 * Seeds rand; runs started within the same second get the same sequence.
 */
#include "ofMath.h"

#include <cstdlib>
#include <ctime>

void ofSeedRandom() { srand(static_cast<unsigned>(time(nullptr))); }
