// Starts as the program starts on an event folder, up to the claim of the
// folder, with every message box answered by script. Prints "running" when
// this copy may run, and then runs its event loop, printing "activated" each
// time another copy asks it to come to the front; or prints "refused", then
// the message shown (line ends as "|"), and ends with the program's code.
// With "child" a running copy then starts a long-lived child process, as
// opening the help file starts a viewer, and prints "child PID" first.
//
//   copy_driver EVENT_DIR [child]
#include <QApplication>

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../headless.h"
#include "app/app.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_testing.h"

namespace {
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: copy_driver EVENT_DIR [child]\n");
    return 2;
  }
  fixture::setHeadlessEnvironment();
  QApplication qapp(argc, argv);
  ui::initRuntime();
  ui::testing::enableScripting(true);
  ui::setProgramFolder(argv[1]);
  ui::onActivationRequest([] { say("activated"); });
  if (!app::ClaimEventFolder()) {
    std::string shown;
    for (const auto& d : ui::testing::shownDialogs()) shown += d.text.toUtf8();
    for (char& c : shown)
      if (c == '\n') c = '|';
    say("refused " + shown);
    return 1;
  }
  if (argc > 2 && std::string(argv[2]) == "child") {
    const pid_t child = fork();
    if (child == 0) {
      execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    say("child " + std::to_string(child));
  }
  say("running");
  return QApplication::exec();
}
