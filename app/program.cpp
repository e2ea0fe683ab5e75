// The spine of the process: start-up, the exit item and the end of the
// program when the start window is destroyed.
#include <functional>
#include <string>

#include "app/app.h"
#include "app/frame.h"
#include "draw/draw_state.h"
#include "forms/names.h"
#include "frame/frame.h"
#include "model/text.h"
#include "platform/base/folder_lock.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"

using model::operator""_t;

namespace app {

std::string formsFolder() { return ":/forms"; }

bool StartProgram(const std::string& forms) {
  std::string error;
  registerAllHandlers();
  // A handler that runs nested (the winners list's destruction inside a
  // maintenance window's loop, a menu item chosen while names roll) gives
  // the code it interrupted back its current store.
  ui::setNestedHandlerWrapper([](const std::function<void()>& run) {
    store::CurrentStoreKeeper keep;
    run();
  });
  if (!ui::loadForms(forms, &error)) ui::fatalError(0, model::Text::fromUtf8(error));
  draw::InitGlobalArrays();
  static bool registered = false;
  if (!registered) ui::atProgramEnd(&draw::FreeGlobalVariables);
  registered = true;
  frame::ResetProgramEnding();
  if (!ui::Window(forms::StartWindow::window).open()) ui::fatalError(0, "载入启动窗口失败"_t);
  WarnOfStoresThatCannotBeWritten();
  return true;
}

bool ClaimEventFolder() {
  const std::string folder = ui::programFolder();
  int holder = 0;
  if (files::lockFolderForLife(folder, &holder) != files::FolderLock::HeldElsewhere) return true;
  // The box stays above the running copy's draw windows (always on top
  // themselves); that copy comes to the front once it has been read.
  const bool canRaise = ui::runsThisProgram(holder);
  ui::messageBox(SecondCopyText(folder, canRaise), model::Text(), ui::kOk, ui::kSystemModal);
  if (canRaise) ui::requestActivation(holder);
  return false;
}

model::Text SecondCopyText(const std::string& folder, bool raised) {
  return "抽奖程序已经在这个活动文件夹中运行，同一个活动不能同时打开两个抽奖程序，以免中奖结果重复或丢失。\n"_t +
         (raised ? "按“确定”后回到已经运行的抽奖程序，请在那里继续操作。"_t
                 : "请在已经运行的抽奖程序中继续操作。"_t) +
         "\n\n活动文件夹："_t + model::Text::fromUtf8(folder);
}

int RunProgram() {
  ui::onTerminationRequest(&OnTerminationRequest);
  // Before the lock is taken: a second copy may ask for the front as soon
  // as this one holds it.
  ui::onActivationRequest(&OnActivationRequest);
  if (!ClaimEventFolder()) return 1;
  StartProgram(formsFolder());
  return ui::runMessageLoop();
}

void OnTerminationRequest() {
  // A request from the system (logout, kill, Ctrl+C) ends the program the
  // way the exit item does; a second one while it ends changes nothing.
  if (frame::ProgramEnding() || !ui::Window(forms::StartWindow::window).isOpen()) return;
  OnStartMenuExitClick();
}

void OnActivationRequest() {
  ui::Window start(forms::StartWindow::window);
  if (frame::ProgramEnding() || !start.isOpen()) return;
  // Restored as from the task bar: the draw windows and the list come back
  // with it (the start window's moved event).
  if (start.state() == ui::kMinimized) start.setState(ui::kNormal);
  start.open();  // an open window comes to the front
  // The keyboard goes where the operator works: the draw panel or the list
  // (a modal window open over them takes it in turn).
  for (ui::WindowName name : {forms::DrawPanelWindow::window, forms::WinnersListWindow::window}) {
    ui::Window w(name);
    if (w.exists() && w.isOpen() && w.visible()) {
      w.open();
      break;
    }
  }
}

void OnStartMenuExitClick() {
  frame::MarkProgramEnding();
  frame::gSuppressListRestore = 1;
  for (ui::WindowName name : {forms::WinnersListWindow::window, forms::DrawPanelWindow::window,
                              forms::DrawBackdropWindow::window}) {
    ui::Window w(name);
    if (w.exists() && w.isOpen()) w.destroy();
  }
  ui::plainSleep(500);
  store::close();
  ui::Window(forms::StartWindow::window).destroy();
}

void OnStartDestroying() {
  frame::MarkProgramEnding();
  frame::gBannerScrolling = 0;
  ui::waitPumping(20);
  ui::endProgram(0);
}

}  // namespace app
