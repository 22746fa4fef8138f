// Background work for the program's own layers: the platform's worker, a thread with a queue of
// jobs that hands the failure of a job to its owner, reached through here.
#pragma once

#include "platform/worker_posix.h"
