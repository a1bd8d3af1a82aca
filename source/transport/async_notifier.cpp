#include "transport/async_notifier.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "os/sysop.h"
#include "qlog.h"
#include "utils/json_escape.h"
#include "utils/log_escape.h"
#include "utils/paste_constants.h"
#include "utils/string_utils.h"

namespace wexlo {
namespace vek {

namespace {

// Event texts. Built by concatenation rather than a bounded format so that a long id or
// a broadcast of many points still yields a whole JSON text.
std::string quoted(const std::string& value) {
  return "\"" + json_escape(value) + "\"";
}

std::string peer_answer_text(const std::string& peer, bool answer, const char* msg) {
  return "{\"peer\":" + quoted(peer) + ",\"answer\":" + (answer ? "true" : "false") +
         ",\"msg\":" + quoted(msg) + "}";
}

std::string cursor_text(int cursor, int x, int y, const std::string& peer) {
  return "{\"cursor\":" + std::to_string(cursor) + ",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"peer\":" + quoted(peer) + "}";
}

std::string remote_info_text(const RemoteInfoReqRes& r) {
  if (r.pasted() != 0) return "{\"peer\":" + quoted(r.fromid()) + "}";
  return "{\"peer\":" + quoted(r.fromid()) + ",\"os\":" + quoted(r.os()) + ",\"ver\":" + quoted(r.osver()) +
         ",\"w\":" + std::to_string(r.screenw()) + ",\"h\":" + std::to_string(r.screenh()) + "}";
}

std::string point_text(int x, int y) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

void sleep_ms(int ms) {
  if (WorkerSleep sleep = g_worker_sleep.load()) {
    sleep(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

std::atomic<WorkerSleep> g_worker_sleep{nullptr};

AsyncNotifier::AsyncNotifier(const Config& config, MouseCallback onMouseBatch,
                             KeyboardCallback onKeyboardBatch, CursorCallback onCursorStatus,
                             RemoteInfoCallback onRemoteInfoRequest, PeerCallback onPeerAccepted)
    : config_(config),
      keyboard_callback_(std::move(onKeyboardBatch)),
      mouse_callback_(std::move(onMouseBatch)),
      cursor_callback_(std::move(onCursorStatus)),
      remote_info_callback_(std::move(onRemoteInfoRequest)),
      peer_callback_(std::move(onPeerAccepted)) {
  processor_.reset(new InputProcessor());
}

AsyncNotifier::~AsyncNotifier() {
  stop();
  // The worker touches every member in each pass: it must be gone before they are.
  if (context_ && context_->thread.joinable()) context_->thread.join();
  context_.reset();
  for (QueuedPacket& queued : packets_) delete queued.packet;
  for (MouseEventDataItem* item : mouse_events_) delete item;
  for (KeyboardEventDataItem* item : keyboard_events_) delete item;
}

void AsyncNotifier::push_packet(RCPacket* packet) {
  std::lock_guard<std::mutex> lock(packet_mutex_);
  packets_.push_back(QueuedPacket::withoutSender(packet));
}

void AsyncNotifier::push_packet_from(const std::string& sender, RCPacket* packet) {
  std::lock_guard<std::mutex> lock(packet_mutex_);
  packets_.push_back(QueuedPacket::from(sender, packet));
}

void AsyncNotifier::push_mouse_event(MouseEventDataItem* item) {
  std::lock_guard<std::mutex> lock(input_mutex_);
  mouse_events_.push_back(item);
}

void AsyncNotifier::push_keyboard_event(KeyboardEventDataItem* item) {
  std::lock_guard<std::mutex> lock(input_mutex_);
  keyboard_events_.push_back(item);
}

void AsyncNotifier::start() {
  if (context_) {
    VLOG_ERROR("notifier already started");
    return;
  }
  if (stopped_) {
    VLOG_ERROR("notifier already stopped");
    return;
  }
  // True before the worker's first check, so a stop right after start still ends it.
  started_ = true;
  context_.reset(new TsfnContext());
  context_->notifier = this;
  try {
    context_->thread = std::thread(threadEntry, context_.get());
  } catch (const std::system_error& e) {
    VLOGF_ERROR("fail to start worker thread: %s", e.what());
    started_ = false;
    context_.reset();
  }
}

void AsyncNotifier::stop() {
  stopped_ = true;
  started_ = false;
}

size_t AsyncNotifier::packet_size() {
  std::lock_guard<std::mutex> lock(packet_mutex_);
  return packets_.size();
}

AsyncNotifier::QueuedPacket AsyncNotifier::pop_packet() {
  std::lock_guard<std::mutex> lock(packet_mutex_);
  QueuedPacket queued = std::move(packets_.front());
  packets_.pop_front();
  return queued;
}

size_t AsyncNotifier::mouse_event_size() {
  std::lock_guard<std::mutex> lock(input_mutex_);
  return mouse_events_.size();
}

size_t AsyncNotifier::kb_event_size() {
  std::lock_guard<std::mutex> lock(input_mutex_);
  return keyboard_events_.size();
}

void AsyncNotifier::pop_mouse_events(std::vector<MouseEventDataItem*>& out) {
  std::lock_guard<std::mutex> lock(input_mutex_);
  out.swap(mouse_events_);
}

void AsyncNotifier::pop_keyboard_events(std::vector<KeyboardEventDataItem*>& out) {
  std::lock_guard<std::mutex> lock(input_mutex_);
  out.swap(keyboard_events_);
}

void AsyncNotifier::process_slave_mode() {
  int type = -1;
  int x = 0;
  int y = 0;
  processor_->get_cursor_status(type, x, y);
  if (type >= 0 && cursor_callback_) cursor_callback_(CursorStatus(type, x, y));
}

void threadEntry(TsfnContext* context) {
  AsyncNotifier* n = context->notifier;
  const Config& config = n->config_;
  // False while the latest traffic was received: only then do idle passes poll the cursor.
  bool masterMode = true;
  while (n->started_) {
    if (n->packet_size() > 0) {
      masterMode = false;
      AsyncNotifier::QueuedPacket queued = n->pop_packet();
      n->handle_packet(queued);
      delete queued.packet;
    } else if (n->mouse_event_size() > 0) {
      masterMode = true;
      std::vector<MouseEventDataItem*> batch;
      n->pop_mouse_events(batch);
      if (n->mouse_callback_) n->mouse_callback_(batch);
      for (MouseEventDataItem* item : batch) delete item;
      sleep_ms(config.mouseInterval);
    } else if (n->kb_event_size() > 0) {
      masterMode = true;
      std::vector<KeyboardEventDataItem*> batch;
      n->pop_keyboard_events(batch);
      if (n->keyboard_callback_) n->keyboard_callback_(batch);
      for (KeyboardEventDataItem* item : batch) delete item;
      sleep_ms(config.keyboardInterval);
    } else if (!masterMode) {
      n->process_slave_mode();
      sleep_ms(config.slaveInterval);
    } else {
      sleep_ms(config.idleInterval);
    }
  }
  VLOGF_INFO("%s: exit loop", "threadEntry");
}

void AsyncNotifier::handle_packet(const QueuedPacket& queued) {
  // Decided here rather than on arrival: whether a sender is the current peer depends on
  // the packets before this one, an accepting answer among them.
  if (queued.reported && rules_) rules_->admit(queued.sender, *queued.packet);
  const RCPacket& p = *queued.packet;
  // Input admitted with the packet is applied only while its sender still controls this side:
  // a quit made while the packet is being applied ends it between two of its events.
  bool controlEnded = false;
  auto stillControls = [&] {
    if (!controlEnded && queued.reported && rules_ &&
        !rules_->allows(queued.sender, SessionRules::Payload::kInput)) {
      controlEnded = true;
      VLOGF_ERROR("drop the rest of the input from %s: it no longer controls this side",
                  log_escape(queued.sender).c_str());
    }
    return !controlEnded;
  };
  // Every step first makes sure the notifier was not stopped meanwhile: a handler may have
  // released the engine in the middle of this very packet.
  if (p.hasmousedata()) {
    for (int i = 0; i < p.mousedata_size() && stillControls(); ++i) {
      if (stopped_) return;
      processor_->do_mouse_event(p.mousedata(i));
    }
  }
  if (p.haskbdata()) {
    for (int i = 0; i < p.kbdata_size() && stillControls(); ++i) {
      if (stopped_) return;
      processor_->do_keyboard_event(p.kbdata(i));
    }
  }
  if (stopped_) return;
  if (p.hasctrlreq())
    handle_ctrl_req(p.reqandres(), queued.reported ? queued.sender : p.reqandres().fromid());
  if (stopped_) return;
  if (p.hasquitreq()) handle_quit_req(p.quitreqres());
  if (stopped_) return;
  if (p.hasrmousestat()) handle_mouse_status_req(p.remotemousestat());
  if (stopped_) return;
  // A packet without the field (zero bytes included) reads as a release notice.
  if (p.holdcontrol() > -1) handle_hold_req(p.holdcontrol() != 0);
  if (stopped_) return;
  if (p.hasinforeq()) handle_remote_info_req(p.remoteinfo());
  if (stopped_) return;
  if (p.hascustommsg()) push_event(VEK_EVENT_MESSAGE, 10000, p.custommsg().message());
  if (stopped_) return;
  if (p.haspastemsg() && stillControls()) handle_remote_paste_req(p.pastemsg().message());
  if (stopped_) return;
  if (p.hasbroadcast()) {
    handle_broadcast(std::vector<MouseEvent>(p.bcmousedata().begin(), p.bcmousedata().end()));
  }
}

void AsyncNotifier::handle_ctrl_req(const ControlReqRes& r, const std::string& answerer) {
  std::string text;
  if (r.answer()) {
    text = peer_answer_text(r.fromid(), true, r.accept() ? "1" : "0");
    // With session rules, an acceptance that got this far made its sender the current peer
    // as they admitted the packet, before the application hears of it. A peer callback,
    // where one is given, is told before the application too.
    if (r.accept() && peer_callback_) peer_callback_(answerer);
  } else {
    text = peer_answer_text(r.fromid(), false, "screen control request");
  }
  push_event(VEK_EVENT_CTRL_REQ, 0, text);
}

void AsyncNotifier::handle_quit_req(const QuitControlReqRes& r) {
  std::string text = r.answer() ? peer_answer_text(r.fromid(), true, r.accept() ? "1" : "0")
                                : peer_answer_text(r.fromid(), false, "quit screen control");
  push_event(VEK_EVENT_QUIT_REQ, 0, text);
}

bool AsyncNotifier::local_constraints(int& w, int& h) {
  const MessageFactory::Constraints c = MessageFactory::constraints();
  w = c.width;
  h = c.height;
  if (w >= 1 && h >= 1) return true;
  VLOG_ERROR("invalid screen size, update view first");
  push_event(VEK_EVENT_ERROR, 8002, StringUtils::str_format("invalid screen size, w:%d, h:%d", w, h));
  return false;
}

void AsyncNotifier::handle_mouse_status_req(const RemoteMouseStatus& s) {
  int w = 0;
  int h = 0;
  if (!local_constraints(w, h)) return;
  int x = 0;
  int y = 0;
  if (!scale_to_extent(w, s.px(), x) || !scale_to_extent(h, s.py(), y)) {
    VLOG_ERROR("cursor position out of range, dropped");
    return;
  }
  push_event(VEK_EVENT_MOUSE_STATUS, 0, cursor_text(static_cast<int>(s.cursor()), x, y, s.fromid()));
}

void AsyncNotifier::handle_hold_req(bool hold) {
  push_event(VEK_EVENT_HOLD, 0, hold ? "{\"hold\":true}" : "{\"hold\":false}");
}

void AsyncNotifier::handle_remote_info_req(RemoteInfoReqRes r) {
  if (r.answer()) {
    push_event(VEK_EVENT_REMOTE_INFO, 0, remote_info_text(r));
    return;
  }
  std::string os;
  std::string ver;
  if (processor_->get_os(os, ver) != 0) return;
  // fromId still names the requester: the engine answers only its current peer, in its own
  // name.
  r.set_os(os);
  r.set_osver(ver);
  const MessageFactory::Constraints c = MessageFactory::constraints();
  r.set_screenw(c.width);
  r.set_screenh(c.height);
  if (remote_info_callback_) remote_info_callback_(r);
}

void AsyncNotifier::handle_remote_paste_req(const std::string& text) {
  const unsigned long size = static_cast<unsigned long>(text.size());
  if (text.empty()) {
    VLOG_INFO("empty paste text ignored");
    return;
  }
  // No sender of this system sends more: its whole packet fits that size.
  if (text.size() > kPasteTextSize) {
    VLOGF_ERROR("drop paste text of %lu bytes: longer than %lu", size,
                static_cast<unsigned long>(kPasteTextSize));
    return;
  }
  // The pasteboard takes a C string, which would end at the first NUL.
  if (text.find('\0') != std::string::npos) {
    VLOGF_ERROR("drop paste text of %lu bytes: it holds a NUL", size);
    return;
  }
  // Only the length: the text is whatever the peer's user copied.
  VLOGF_INFO("SetClipboard: text of %lu bytes", size);
  Environment::clipboard()->set_clipboard_content(false, text);
  Environment::keyboard()->key_input(kPasteKeyCode, true, false, false, false);
  push_event(VEK_EVENT_REMOTE_PASTE, 0, "done");
}

void AsyncNotifier::handle_broadcast(const std::vector<MouseEvent>& points) {
  int w = 0;
  int h = 0;
  if (!local_constraints(w, h)) return;
  std::string list;
  for (const MouseEvent& point : points) {
    int x = 0;
    int y = 0;
    if (!scale_to_extent(w, point.px(), x) || !scale_to_extent(h, point.py(), y)) {
      VLOG_ERROR("broadcast position out of range, skipped");
      continue;
    }
    if (!list.empty()) list += ",";
    list += point_text(x, y);
  }
  push_event(VEK_EVENT_BROADCAST, 0, "{\"data\":[" + list + "]}");
}

namespace {
thread_local int t_event_depth = 0;  // application handlers running on this thread
}  // namespace

bool AsyncNotifier::in_event_handler() {
  return t_event_depth > 0;
}

void AsyncNotifier::push_event(VEK_EVENT event, int code, const std::string& msg) {
  IRemoteControlEventHandler* handler = config_.eventHandler;
  if (!handler || stopped_) return;
  // Texts of custom and text messages are a peer's own words.
  VLOGF_INFO("evt:%d, code:%d, msg:%s", static_cast<int>(event), code, log_escape(msg).c_str());
  ++t_event_depth;
  handler->onEvent(event, code, msg.c_str());
  --t_event_depth;
}

}  // namespace vek
}  // namespace wexlo
