#pragma once
// What a notification-area icon and the element tree around it ask of each
// other, reduced to three small faces answered through Cast:
//
//   IActionTarget  named actions with a Value argument and a Value result:
//                  the element action of the toolkit. The tray icon answers
//                  it (show, hide, seticon, ...); so does its host, which
//                  hands out command ids ("registermenuitem") and takes them
//                  back ("unregistermenuitem").
//   ITrayIconHost  the top-level window that owns the icon: its native
//                  window handle, to which the notification area reports
//                  clicks. A tray icon's host is the nearest object, from
//                  its parent outwards, that answers this face.
//   IChildActions  the tray icon's owner (its parent): takes the icon among
//                  its children and hears every action the icon does not
//                  handle itself (activate, context-popup, ...).
//
// The toolkit's element classes plug in by answering these ids: a window
// element answers ITrayIconHost and IActionTarget, a widget IChildActions.
//
// Main thread only.
#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "platform/Message.h"

namespace bh {

struct IActionTarget : IObj {
  static constexpr InterfaceId kId = HashName("IActionTarget");
  // Keys are action names or their HashName ids; an action nobody handles
  // answers Absent.
  virtual Value Action(const Value& key, const Value& argument) = 0;

 protected:
  ~IActionTarget() = default;
};

struct ITrayIconHost : IObj {
  static constexpr InterfaceId kId = HashName("ITrayIconHost");
  // The window the notification area reports to; 0 while there is none.
  virtual platform::WindowHandle HostWindowHandle() = 0;

 protected:
  ~ITrayIconHost() = default;
};

struct IChildActions : IObj {
  static constexpr InterfaceId kId = HashName("IChildActions");
  // Takes `child` among the children, with a copy of its creation properties.
  virtual void AddChild(IObj* child, const PropertyMap& properties) = 0;
  // An action of `child` that it left to its owner.
  virtual Value ChildAction(IObj* child, const Value& key, const Value& argument) = 0;

 protected:
  ~IChildActions() = default;
};

}  // namespace bh
