// A file of support's text folder that reaches up into the files folder: the layer check refuses
// it, though both lie in the same layer.
#include "support/text/reads_channels.h"
#include "support/files/channel.h"
