// Stands for a header of support's files folder in the layer check's fixture; its include of a
// folder below it is allowed.
#pragma once

#include "support/text/text.h"
