// What the form runtime does on X11 itself, through the X connection of the
// Qt platform: keys grabbed for the whole display (a grabbed key reaches
// this program whichever program has the keyboard focus, and no other
// program meanwhile), and the input shape of windows that take no input
// kept on their window manager's frames.
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/ui/ui_core.h"

namespace ui::detail {

namespace {

constexpr uint32_t kNumLockKeysym = 0xff7f;

struct Grab {
  int qtKey;
  int modifiers;  // 1 Alt, 2 Ctrl, 4 Shift
  uint16_t mask;  // the X modifier mask of `modifiers`
  std::vector<xcb_keycode_t> keycodes;
};

std::vector<Grab> gGrabs;
std::function<void(int, int)> gOnGrabbedKey;
// A grabbed key is down (its repeats are no new presses), and when one was
// last let go.
bool gKeyDown = false;
xcb_timestamp_t gLastRelease = 0;

xcb_connection_t* connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

std::vector<xcb_window_t> roots(xcb_connection_t* c) {
  std::vector<xcb_window_t> out;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
    out.push_back(it.data->root);
  return out;
}

uint32_t keysymForQtKey(int qtKey) {
  if (qtKey == Qt::Key_Space) return 0x20;
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint32_t>(qtKey);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint32_t>(qtKey - 'A' + 'a');
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
    return 0xffbe + static_cast<uint32_t>(qtKey - Qt::Key_F1);
  return 0;
}

// The keycodes whose keys carry the keysym in any column.
std::vector<xcb_keycode_t> keycodesFor(xcb_connection_t* c, uint32_t keysym) {
  std::vector<xcb_keycode_t> out;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
  if (!reply) return out;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int perCode = reply->keysyms_per_keycode;
  for (int k = 0; k < count; ++k)
    for (int s = 0; s < perCode; ++s)
      if (syms[k * perCode + s] == keysym) {
        out.push_back(static_cast<xcb_keycode_t>(first + k));
        break;
      }
  std::free(reply);
  return out;
}

// The modifier mask NumLock sets, 0 when no key is bound to it.
uint16_t numLockMask(xcb_connection_t* c) {
  const std::vector<xcb_keycode_t> numLock = keycodesFor(c, kNumLockKeysym);
  xcb_get_modifier_mapping_reply_t* reply =
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (!reply) return 0;
  uint16_t mask = 0;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
  const int perModifier = reply->keycodes_per_modifier;
  for (int m = 0; m < 8; ++m)
    for (int k = 0; k < perModifier; ++k)
      if (std::count(numLock.begin(), numLock.end(), codes[m * perModifier + k]))
        mask |= static_cast<uint16_t>(1u << m);
  std::free(reply);
  return mask;
}

// The states of the lock keys a grab holds through: CapsLock and NumLock
// each on or off.
std::vector<uint16_t> lockStates(xcb_connection_t* c) {
  const uint16_t num = numLockMask(c);
  std::vector<uint16_t> out = {0, XCB_MOD_MASK_LOCK};
  if (num) {
    out.push_back(num);
    out.push_back(static_cast<uint16_t>(num | XCB_MOD_MASK_LOCK));
  }
  return out;
}

uint16_t maskFor(int modifiers) {
  uint16_t m = 0;
  if (modifiers & 1) m |= XCB_MOD_MASK_1;
  if (modifiers & 2) m |= XCB_MOD_MASK_CONTROL;
  if (modifiers & 4) m |= XCB_MOD_MASK_SHIFT;
  return m;
}

void ungrab(xcb_connection_t* c, const Grab& g) {
  const std::vector<uint16_t> locks = lockStates(c);
  for (xcb_window_t root : roots(c))
    for (xcb_keycode_t code : g.keycodes)
      for (uint16_t lock : locks)
        xcb_ungrab_key(c, code, root, static_cast<uint16_t>(g.mask | lock));
  xcb_flush(c);
}

// A window transparent for input has an empty input shape, which a
// reparenting window manager is to give the frame it puts the window in.
// openbox does so when the shape changes, but not when it takes the window
// on: the shape is set again once the window is in its frame.
void keepInputShapeInFrame(const xcb_reparent_notify_event_t* ev) {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (!w->handle() || w->winId() != ev->window || !(w->flags() & Qt::WindowTransparentForInput))
      continue;
    if (xcb_connection_t* c = connection()) {
      xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                           ev->window, 0, 0, 0, nullptr);
      xcb_flush(c);
    }
    return;
  }
}

// Keeps input shapes in frames, and hands the grabbed presses on; their
// releases and a held key's repeats are taken too.
class X11EventFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    const uint8_t kind = ev->response_type & 0x7f;
    if (kind == XCB_REPARENT_NOTIFY)
      keepInputShapeInFrame(reinterpret_cast<xcb_reparent_notify_event_t*>(ev));
    if (gGrabs.empty() || (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    if (key->event != key->root) return false;  // a key of one of our windows
    const uint16_t held = key->state & (XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    for (const Grab& g : gGrabs) {
      if (g.mask != held || std::count(g.keycodes.begin(), g.keycodes.end(), key->detail) == 0)
        continue;
      if (kind == XCB_KEY_RELEASE) {
        gKeyDown = false;
        gLastRelease = key->time;
      } else if (!gKeyDown && key->time != gLastRelease) {
        // A new press: a repeat comes while the key is down, or (without
        // detectable repeats) right after a release of the same moment.
        gKeyDown = true;
        const int qtKey = g.qtKey, modifiers = g.modifiers;
        QTimer::singleShot(0, qApp, [qtKey, modifiers] {
          if (gOnGrabbedKey) gOnGrabbedKey(qtKey, modifiers);
        });
      } else {
        gKeyDown = true;
      }
      return true;
    }
    return false;
  }
};

}  // namespace

void watchX11Events() {
  static std::unique_ptr<X11EventFilter> filter;
  if (filter || !qApp || !connection()) return;
  filter = std::make_unique<X11EventFilter>();
  qApp->installNativeEventFilter(filter.get());
}

void onGrabbedKey(std::function<void(int qtKey, int modifiers)> fn) {
  gOnGrabbedKey = std::move(fn);
}

KeyGrab grabSystemKey(int qtKey, int modifiers) {
  xcb_connection_t* c = connection();
  if (!c) return KeyGrab::NoSystemGrabs;
  Grab g{qtKey, modifiers, maskFor(modifiers), {}};
  const uint32_t keysym = keysymForQtKey(qtKey);
  if (keysym) g.keycodes = keycodesFor(c, keysym);
  if (g.keycodes.empty()) return KeyGrab::NoSystemGrabs;
  bool taken = false;
  const std::vector<uint16_t> locks = lockStates(c);
  for (xcb_window_t root : roots(c))
    for (xcb_keycode_t code : g.keycodes)
      for (uint16_t lock : locks) {
        // Asynchronous both ways, and reported to the root window whatever
        // window of ours has the focus: every press arrives by one route.
        xcb_void_cookie_t cookie =
            xcb_grab_key_checked(c, 0, root, static_cast<uint16_t>(g.mask | lock), code,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
          taken = true;
          std::free(error);
        }
      }
  if (taken) {
    // Another program holds the key in some lock state: none are kept.
    ungrab(c, g);
    return KeyGrab::Taken;
  }
  watchX11Events();
  gKeyDown = false;
  gGrabs.push_back(std::move(g));
  return KeyGrab::Held;
}

void releaseSystemKey(int qtKey, int modifiers) {
  auto it = std::find_if(gGrabs.begin(), gGrabs.end(), [&](const Grab& g) {
    return g.qtKey == qtKey && g.modifiers == modifiers;
  });
  if (it == gGrabs.end()) return;
  if (xcb_connection_t* c = connection()) ungrab(c, *it);
  gGrabs.erase(it);
}

}  // namespace ui::detail
