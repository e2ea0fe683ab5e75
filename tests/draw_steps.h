// Steps through the draw windows that the draw tests share: opening the
// draw from the start menu, reading the prompt and an award's drawn count,
// and one roll started and stopped by the space key.
#pragma once

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

#include "app/app.h"
#include "app/frame.h"
#include "draw/draw_internal.h"
#include "model/records.h"
#include "platform/store/store.h"
#include "platform/ui/ui.h"

namespace drawsteps {

// The start menu's 开始抽奖: both draw windows open.
inline void openDraw() {
  app::OnStartMenuStartDrawClick();
  ASSERT_TRUE(draw::DrawPanel().isOpen());
  ASSERT_TRUE(draw::DrawBackdrop().isOpen());
}

inline model::Text prompt() { return draw::DrawPanel().ctl("透明标签4").caption(); }

// 已抽取人数 of award record `record`, as the store holds it.
inline double awardDrawn(int record) {
  store::select(model::aliasAwards());
  store::goTo(record);
  return store::readDouble(model::award::已抽取人数());
}

// Presses space to start; once the roll has lasted at least `ms` by the
// runtime's clock and shown two sets or more (however long that takes on a
// busy machine), runs `during` inside the roll's wait and presses space
// again to stop; returns when the commit is done.
inline void rollFor(int ms, const std::function<void()>& during = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const draw::RollTiming t = draw::LastRollTiming();
    const bool enough = draw::RollInProgress() && t.passes >= 2 &&
                        ui::tickCount() - t.firstPassTick >= static_cast<std::uint32_t>(ms);
    if (!enough && std::chrono::steady_clock::now() < deadline) return;
    if (!enough) ADD_FAILURE() << "the roll did not get going within 60 s";
    poll.stop();
    if (during) during();
    ui::testing::pressKey(32);
  });
  poll.start(1);
  ui::testing::pressKey(32);
  poll.stop();
}

}  // namespace drawsteps
