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

class AsyncNotifier;

// What the worker thread runs on; outlives the worker.
struct TsfnContext {
  std::thread thread;
  AsyncNotifier* notifier = nullptr;
};

// One flag for the whole process: the worker runs while it is true, so at most one
// notifier may be started at a time.
extern std::atomic<bool> g_started_;

void threadEntry(TsfnContext* context);

// The worker's sleeps go through this when set, so that a test sees which pass asked for
// how long; null (the default) sleeps for real.
using WorkerSleep = void (*)(int milliseconds);
void set_worker_sleep_for_testing(WorkerSleep sleep);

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
  void push_mouse_event(MouseEventDataItem* item) override;
  void push_keyboard_event(KeyboardEventDataItem* item) override;
  InputProcessor* processor() override { return processor_.get(); }
  void start() override;
  void stop() override;

 private:
  friend void threadEntry(TsfnContext* context);

  // The worker's sleeps go through this when set, so that a test sees which pass asked for
  // how long; null (the default) sleeps for real.
  using WorkerSleep = void (*)(int milliseconds);
  void set_worker_sleep_for_testing(WorkerSleep sleep);

  size_t packet_size();
  RCPacket* pop_packet();
  size_t mouse_event_size();
  size_t kb_event_size();
  void pop_mouse_events(std::vector<MouseEventDataItem*>& out);
  void pop_keyboard_events(std::vector<KeyboardEventDataItem*>& out);
  void process_slave_mode();

  // The payloads of one received packet, in their fixed order.
  void handle_packet(const RCPacket& packet);
  void handle_ctrl_req(const ControlReqRes& r);
  void handle_quit_req(const QuitControlReqRes& r);
  void handle_mouse_status_req(const RemoteMouseStatus& s);
  void handle_hold_req(bool hold);
  void handle_remote_info_req(RemoteInfoReqRes r);
  void handle_remote_paste_req(const std::string& text);
  void handle_broadcast(const std::vector<MouseEvent>& points);
  // The local constraints when both are set; otherwise raises the 8002 error and false.
  bool local_constraints(int& w, int& h);

  std::list<RCPacket*> packets_;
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
  // The running worker's context; empty until start.
  std::unique_ptr<TsfnContext> context_;
};

}  // namespace vek
}  // namespace wexlo
