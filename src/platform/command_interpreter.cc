// The built-in command interpreter.
#include "platform/command_interpreter.h"

namespace ketra {

void interpret_command(const Command&) {}

}  // namespace ketra
