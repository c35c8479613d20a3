// Standard input, output and error as descriptors 0, 1 and 2.
#pragma once

// Opens whichever of 0, 1 and 2 is closed on the null device. Called first in main: a
// closed 1 would otherwise be the next descriptor opened, the X connection, and the
// console lines would go into the X protocol stream (`colourlink >&-` then hangs).
void ensureStandardStreams();
