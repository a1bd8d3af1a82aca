// The dispatcher: queues fed from any thread and one worker that sends local input in
// batches, applies received packets and, after received traffic, polls the cursor.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "proto/msg_factory.h"
#include "transport/input_processor.h"
#include "transport/notifier.h"
#include "transport/session_rules.h"

namespace wexlo {
namespace vek {

// The dispatcher's settings; the engine sets only eventHandler.
struct Config {
  int mouseInterval = 100;    // ms of sleep after a mouse batch
  int keyboardInterval = 50;  // ms of sleep after a keyboard batch
  int slaveInterval = 50;     // ms of sleep after an idle pass that polled the cursor
  int idleInterval = 100;     // ms of sleep after an idle pass that did not poll
  IRemoteControlEventHandler* eventHandler = nullptr;  // borrowed
};

// The worker's sleeps go through this when set; null (the default) sleeps for real. Only
// tests set it, through ScopedWorkerSleep (async_notifier_testing.h).
using WorkerSleep = void (*)(int milliseconds);
extern std::atomic<WorkerSleep> g_worker_sleep;

class AsyncNotifier;

// What the worker thread runs on; outlives the worker.
struct TsfnContext {
  std::thread thread;
  AsyncNotifier* notifier = nullptr;
};

void threadEntry(TsfnContext* context);

class AsyncNotifier : public Notifier {
 public:
  using MouseCallback = std::function<void(std::vector<MouseEventDataItem*>&)>;
  using KeyboardCallback = std::function<void(std::vector<KeyboardEventDataItem*>&)>;
  using CursorCallback = std::function<void(CursorStatus)>;
  using RemoteInfoCallback = std::function<void(RemoteInfoReqRes)>;
  using PeerCallback = std::function<void(const std::string&)>;

  AsyncNotifier(const Config& config, MouseCallback onMouseBatch, KeyboardCallback onKeyboardBatch,
                CursorCallback onCursorStatus, RemoteInfoCallback onRemoteInfoRequest,
                PeerCallback onPeerAccepted);
  // Stops the worker, waits until it has left its loop, then frees whatever is queued.
  ~AsyncNotifier() override;

  AsyncNotifier(const AsyncNotifier&) = delete;
  AsyncNotifier& operator=(const AsyncNotifier&) = delete;

  void push_event(VEK_EVENT event, int code, const std::string& msg) override;
  // Whether the calling thread is inside the application's event handler, where the
  // library's own threads wait for it to return.
  static bool in_event_handler();
  void push_packet(RCPacket* packet) override;
  void push_packet_from(const std::string& sender, RCPacket* packet) override;
  // Set before start; borrowed, and outlives the notifier. Each packet queued with its sender
  // is admitted by these rules on the worker, just before it is applied, so after every packet
  // that came before it: what they strip is not applied. Without rules every packet is
  // applied as it is.
  void set_session_rules(SessionRules* rules) { rules_ = rules; }
  void push_mouse_event(MouseEventDataItem* item) override;
  void push_keyboard_event(KeyboardEventDataItem* item) override;
  InputProcessor* processor() override { return processor_.get(); }
  void start() override;
  // Ends this notifier's worker after its current step; from now on nothing more is raised
  // or applied, not even the rest of a packet being handled.
  void stop() override;

 private:
  friend void threadEntry(TsfnContext* context);

  struct QueuedPacket {
    static QueuedPacket withoutSender(RCPacket* packet) { return {packet, false, std::string()}; }
    static QueuedPacket from(const std::string& sender, RCPacket* packet) { return {packet, true, sender}; }

    RCPacket* packet;
    bool reported;       // whether the messaging service named its sender
    std::string sender;  // that sender
  };

  size_t packet_size();
  QueuedPacket pop_packet();
  size_t mouse_event_size();
  size_t kb_event_size();
  void pop_mouse_events(std::vector<MouseEventDataItem*>& out);
  void pop_keyboard_events(std::vector<KeyboardEventDataItem*>& out);
  void process_slave_mode();

  // The payloads of one received packet, in their fixed order.
  void handle_packet(const QueuedPacket& queued);
  // answerer: who an accepting answer makes current.
  void handle_ctrl_req(const ControlReqRes& r, const std::string& answerer);
  void handle_quit_req(const QuitControlReqRes& r);
  void handle_mouse_status_req(const RemoteMouseStatus& s);
  void handle_hold_req(bool hold);
  void handle_remote_info_req(RemoteInfoReqRes r);
  void handle_remote_paste_req(const std::string& text);
  void handle_broadcast(const std::vector<MouseEvent>& points);
  // The local constraints when both are set; otherwise raises the 8002 error and false.
  bool local_constraints(int& w, int& h);

  std::list<QueuedPacket> packets_;
  std::unique_ptr<InputProcessor> processor_;
  std::vector<MouseEventDataItem*> mouse_events_;
  std::vector<KeyboardEventDataItem*> keyboard_events_;
  Config config_;
  std::mutex packet_mutex_;
  std::mutex input_mutex_;
  KeyboardCallback keyboard_callback_;
  MouseCallback mouse_callback_;
  CursorCallback cursor_callback_;
  RemoteInfoCallback remote_info_callback_;
  PeerCallback peer_callback_;
  SessionRules* rules_ = nullptr;
  // The running worker's context; empty until start.
  std::unique_ptr<TsfnContext> context_;
  // Each notifier's own: stopping one never ends the worker of another.
  std::atomic<bool> started_{false};  // the worker loops while true
  std::atomic<bool> stopped_{false};  // set by stop, never cleared
};

}  // namespace vek
}  // namespace wexlo
