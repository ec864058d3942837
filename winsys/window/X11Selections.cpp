// The X11 backend's selections: the clipboard (the CLIPBOARD selection,
// served from a hidden window, read by conversion with a bounded wait) and
// file drops (XDND version 5).
#include <algorithm>
#include <cstring>

#include "winsys/window/UriList.h"
#include "winsys/window/X11State.h"

namespace bh::platform {

namespace {

constexpr int kClipboardWaitMs = 300;
constexpr int kSaveWaitMs = 300;

struct SelectionWait {
  Window window;
  Atom selection;
};

bool IsSelectionNotify(const XEvent& e, const void* context) {
  const auto* w = static_cast<const SelectionWait*>(context);
  return e.type == SelectionNotify && e.xselection.requestor == w->window && e.xselection.selection == w->selection;
}

struct PropertyWait {
  Window window;
  Atom property;
};

bool IsNewProperty(const XEvent& e, const void* context) {
  const auto* w = static_cast<const PropertyWait*>(context);
  return e.type == PropertyNotify && e.xproperty.window == w->window && e.xproperty.atom == w->property &&
         e.xproperty.state == PropertyNewValue;
}

// Reads and deletes a property; false when it is missing.
bool TakeProperty(Display* display, Window window, Atom property, std::string& out, Atom& type) {
  out.clear();
  long offset = 0;
  for (;;) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, offset, 1 << 16, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) != Success) {
      return false;
    }
    if (type == None) {
      if (data) XFree(data);
      return false;
    }
    const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
    out.append(reinterpret_cast<const char*>(data), count * unit);
    if (data) XFree(data);
    offset += long(count * unit / 4);
    if (after == 0) break;
  }
  XDeleteProperty(display, window, property);
  return true;
}

}  // namespace

// --- Clipboard: ours ---

void X11Display::State::OwnClipboard() {
  XSetSelectionOwner(display, atoms.clipboard, hidden, CurrentTime);
  clipboardOwned = XGetSelectionOwner(display, atoms.clipboard) == hidden;
  XFlush(display);
}

void X11Display::State::ServeSelection(const XSelectionRequestEvent& request) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  // Old clients name no property: the target names it.
  const Atom property = request.property != None ? request.property : request.target;
  reply.xselection.property = None;
  const bool ours = request.owner == hidden && clipboardOwned &&
                    (request.selection == atoms.clipboard || request.selection == atoms.clipboardManager);
  if (ours) {
    if (request.target == atoms.targets) {
      const Atom targets[] = {atoms.targets, atoms.timestamp, atoms.utf8String, XA_STRING, atoms.text};
      XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets), int(std::size(targets)));
      reply.xselection.property = property;
    } else if (request.target == atoms.timestamp) {
      const long stamp = long(clipboardTime);
      XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&stamp), 1);
      reply.xselection.property = property;
    } else if (request.target == atoms.utf8String || request.target == XA_STRING || request.target == atoms.text) {
      std::string data;
      Atom type = atoms.utf8String;
      if (request.target == XA_STRING) {
        // Latin-1, with '?' for what it cannot hold.
        type = XA_STRING;
        for (char16_t c : FromUtf8(clipboardUtf8)) data += c < 0x100 ? char(c) : '?';
      } else {
        data = clipboardUtf8;
      }
      const size_t limit = size_t(std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display))) * 4 / 2;
      if (data.size() > limit) {
        // Too big for one request: hand it over in pieces as the requestor
        // deletes each one.
        const long size = long(data.size());
        XSelectInput(display, request.requestor, PropertyChangeMask);
        XChangeProperty(display, request.requestor, property, atoms.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfers.push_back(Transfer{request.requestor, property, type, std::move(data), 0});
      } else {
        XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
      }
      reply.xselection.property = property;
    }
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

void X11Display::State::ContinueTransfer(const XPropertyEvent& event) {
  for (auto it = transfers.begin(); it != transfers.end(); ++it) {
    if (it->requestor != event.window || it->property != event.atom) continue;
    const size_t chunk = std::min<size_t>(it->data.size() - it->offset, 1 << 16);
    XChangeProperty(display, it->requestor, it->property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), int(chunk));
    it->offset += chunk;
    // A piece of length zero ends the transfer.
    if (chunk == 0) transfers.erase(it);
    XFlush(display);
    return;
  }
}

void X11Display::State::HandOverClipboard() {
  // Before we go, a clipboard manager may keep a copy of what we own.
  if (!clipboardOwned || XGetSelectionOwner(display, atoms.clipboardManager) == None) return;
  XConvertSelection(display, atoms.clipboardManager, atoms.saveTargets, None, hidden, CurrentTime);
  XFlush(display);
  const SelectionWait done{hidden, atoms.clipboardManager};
  XEvent event;
  // Serve the manager's requests until it says it is done, within a bound.
  for (int round = 0; round < 64; ++round) {
    auto isRequestOrDone = [](const XEvent& e, const void* context) {
      return IsSelectionNotify(e, context) || e.type == SelectionRequest;
    };
    if (!WaitFor(event, kSaveWaitMs, isRequestOrDone, &done)) return;
    if (event.type != SelectionRequest) return;
    ServeSelection(event.xselectionrequest);
  }
}

// --- Clipboard: another program's ---

bool X11Display::State::ReadClipboard(std::u16string& out) {
  out.clear();
  if (clipboardOwned && XGetSelectionOwner(display, atoms.clipboard) == hidden) return false;
  clipboardOwned = false;
  if (XGetSelectionOwner(display, atoms.clipboard) == None) return true;
  XDeleteProperty(display, hidden, atoms.property);
  XConvertSelection(display, atoms.clipboard, atoms.utf8String, atoms.property, hidden, CurrentTime);
  XFlush(display);
  // Wait for the owner's answer only: nothing else is handled meanwhile.
  const SelectionWait wait{hidden, atoms.clipboard};
  XEvent event;
  if (!WaitFor(event, kClipboardWaitMs, &IsSelectionNotify, &wait)) return true;
  if (event.xselection.property == None) return true;  // no text there
  std::string data;
  Atom type = None;
  if (!TakeProperty(display, hidden, atoms.property, data, type)) return true;
  if (type == atoms.incr) {
    // In pieces: each new value is the next one, an empty one ends it.
    std::string whole;
    const PropertyWait next{hidden, atoms.property};
    for (;;) {
      if (!WaitFor(event, kClipboardWaitMs, &IsNewProperty, &next)) return true;
      if (!TakeProperty(display, hidden, atoms.property, data, type)) return true;
      if (data.empty()) break;
      whole += data;
    }
    data = std::move(whole);
  } else if (type != atoms.utf8String && type != XA_STRING && type != atoms.text) {
    return true;
  }
  if (type == XA_STRING) {
    for (char c : data) out += char16_t(uint8_t(c));
  } else {
    out = FromUtf8(data);
  }
  // Text stops at its first NUL.
  const size_t nul = out.find(u'\0');
  if (nul != std::u16string::npos) out.resize(nul);
  return true;
}

// --- File drops ---

bool X11Display::State::HandleDnd(const XClientMessageEvent& m) {
  const WindowHandle handle = HandleOf(m.window);
  if (!handle) return false;
  const Window source = Window(m.data.l[0]);
  if (m.message_type == atoms.xdndEnter) {
    drop = DropState{};
    drop.source = source;
    if (m.data.l[1] & 1) {
      // More than three types: they are in a list on the source.
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, source, atoms.xdndTypeList, 0, 1024, False, XA_ATOM, &type, &format, &count,
                             &after, &data) == Success && data) {
        const auto* list = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) drop.uriList = drop.uriList || list[i] == atoms.uriList;
      }
      if (data) XFree(data);
    } else {
      for (int i = 2; i < 5; ++i) drop.uriList = drop.uriList || Atom(m.data.l[i]) == atoms.uriList;
    }
    return true;
  }
  if (m.message_type == atoms.xdndPosition) {
    if (source != drop.source) return true;
    drop.at = POINT{int32_t((m.data.l[2] >> 16) & 0xFFFF), int32_t(m.data.l[2] & 0xFFFF)};
    drop.time = Time(m.data.l[3]);
    // The window under the point that takes files, or an ancestor that does.
    WindowHandle target = windows->WindowFromPoint(drop.at);
    while (target && !(windows->GetLong(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
      target = (windows->GetLong(target, GWL_STYLE) & WS_CHILD) ? windows->Parent(target) : 0;
    }
    drop.target = drop.uriList ? target : 0;
    SendClientMessage(source, source, atoms.xdndStatus, long(m.window), drop.target ? 1 : 0, 0, 0,
                      drop.target ? long(atoms.xdndActionCopy) : 0, NoEventMask);
    XFlush(display);
    return true;
  }
  if (m.message_type == atoms.xdndLeave) {
    if (source == drop.source) drop = DropState{};
    return true;
  }
  if (m.message_type == atoms.xdndDrop) {
    if (source != drop.source) return true;
    if (!drop.target) {
      SendClientMessage(source, source, atoms.xdndFinished, long(m.window), 0, 0, 0, 0, NoEventMask);
      drop = DropState{};
      XFlush(display);
      return true;
    }
    drop.time = Time(m.data.l[2]);
    XDeleteProperty(display, m.window, atoms.dropProperty);
    XConvertSelection(display, atoms.xdndSelection, atoms.uriList, atoms.dropProperty, m.window, drop.time);
    XFlush(display);
    return true;
  }
  return false;
}

void X11Display::State::FinishDrop(const XSelectionEvent& event) {
  if (!drop.source) return;
  const Window source = drop.source;
  const Window us = event.requestor;
  std::vector<std::u16string> paths;
  std::string data;
  Atom type = None;
  if (event.property != None && TakeProperty(display, us, atoms.dropProperty, data, type)) {
    paths = LocalPathsOfUriList(data);
  }
  const bool accepted = !paths.empty() && windows->DropFiles(drop.at, std::move(paths)) != 0;
  SendClientMessage(source, source, atoms.xdndFinished, long(us), accepted ? 1 : 0,
                    accepted ? long(atoms.xdndActionCopy) : 0, 0, 0, NoEventMask);
  XFlush(display);
  drop = DropState{};
}

}  // namespace bh::platform
