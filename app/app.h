// The application frame's entry points: start-up, handler registration and
// the guard of the start-menu items.
#pragma once

#include <string>

#include "frame/frame.h"
#include "model/text.h"

namespace app {

// The program's entry after the runtime started: loads the forms, prepares
// the draw state, opens the start window and runs the message loop.
int RunProgram();
// The start-up before the message loop: forms from the folder `forms`, the
// draw state, the end-of-program callback, the start window.
bool StartProgram(const std::string& forms);

// One running copy per event: takes the event folder's lock, or, when a
// running copy holds it, says so in a message box, brings that copy to the
// front once the box is closed and returns false (the program must not
// start).
bool ClaimEventFolder();
// The message of a refused second start; raised: the running copy will be
// asked to come to the front.
model::Text SecondCopyText(const std::string& folder, bool raised);

// Registers every handler of the application frame by name.
void registerAppHandlers();
// Registers the handlers of every folder (frame, draw, maintenance): what the
// program and the form-loading test use.
void registerAllHandlers();

// The check at the head of the guarded start-menu actions: stops and closes
// the winners list; refuses while the draw panel is open. True: go on.
bool GuardDrawRunning();

}  // namespace app
