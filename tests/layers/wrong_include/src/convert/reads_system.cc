// A convert file that reaches past support into the platform layer: the layer check refuses it.
#include "convert/reads_system.h"
#include "platform/system_file_posix.h"
