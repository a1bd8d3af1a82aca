// The engine's life: creation, initialize and release, the role and the coordinate
// constraints, and the ids shared across threads.
#include "WexloVEKEngineImpl.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qlog.h"
#include "transport/async_notifier.h"
#include "transport/kiv_transport.h"
#include "utils/log_escape.h"
#include "utils/monitor_utils.h"
#include "utils/string_utils.h"

namespace wexlo {
namespace vek {

RemoteControlEngineImpl* RemoteControlEngineImpl::instance_ = nullptr;

namespace {

// |to - from| without overflowing an int: the application may report any two values.
int extent(int from, int to) {
  long long d = static_cast<long long>(to) - from;
  if (d < 0) d = -d;
  return d > INT_MAX ? INT_MAX : static_cast<int>(d);
}

}  // namespace

RemoteControlEngineImpl::RemoteControlEngineImpl() {}

RemoteControlEngineImpl::~RemoteControlEngineImpl() {
  release();
}

namespace {

// A Configuration with texts of its own, for an initialize that runs after its caller has
// returned.
struct HeldConfiguration {
  explicit HeldConfiguration(const Configuration& given)
      : config(given),
        appId(given.appId ? given.appId : ""),
        logPath(given.logPath ? given.logPath : ""),
        logFileName(given.logFileName ? given.logFileName : "") {
    config.appId = appId.c_str();
    config.logPath = given.logPath ? logPath.c_str() : nullptr;
    config.logFileName = given.logFileName ? logFileName.c_str() : nullptr;
  }
  HeldConfiguration(const HeldConfiguration&) = delete;
  HeldConfiguration& operator=(const HeldConfiguration&) = delete;

  Configuration config;
  const std::string appId;
  const std::string logPath;
  const std::string logFileName;
};

}  // namespace

int RemoteControlEngineImpl::initialize(Configuration& config) {
  if (StringUtils::empty(config.appId)) {
    VLOG_ERROR("invalid appId");
    return -2;
  }
  if (AsyncNotifier::in_event_handler()) {
    // Replacing the transport or dispatcher waits for the very thread the handler runs on:
    // a thread of its own does it once the handler has returned, after what a release
    // there left behind is gone.
    auto held = std::make_shared<HeldConfiguration>(config);
    // The role holds at once, so that a view port or monitor the caller sets meanwhile counts.
    role_.store(config.role);
    std::function<void()> beforeHandOver;
    {
      std::lock_guard<std::mutex> lock(pending_mutex_);
      ++pending_initializes_;
      beforeHandOver = before_hand_over_;
    }
    if (beforeHandOver) beforeHandOver();
    afterHandlersInTurn([this, held](uint64_t serial) {
      {
        // After a release or initialize on another thread, which may be waiting for the
        // handler that asked for this one.
        std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
        // Whatever was asked for meanwhile wins: after a release the engine stays released,
        // and an initialize, which runs after this, puts its own pieces in place.
        if (lifecycle_serial_.load() == serial) initializeNow(held->config);
        if (lifecycle_serial_.load() != serial) releaseNow();
      }
      {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        --pending_initializes_;
      }
      pending_done_.notify_all();
    });
    return 0;
  }
  // The serial moves on before the wait, as in release: an initialize a handler hands over
  // from here on counts as asked after this one and takes effect, whether its work runs
  // during the wait or after this initialize.
  ++lifecycle_serial_;
  finishRetired();
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  initializeNow(config);
  return 0;
}

void RemoteControlEngineImpl::initializeNow(const Configuration& config) {
  // Asks made through an earlier transport and control granted under it are over.
  rules_.startOver();

  ternoak::qlog::IQlogManager& logs = ternoak::qlog::IQlogManager::getRef();
  if (config.logPath) logs.setLoggerPath(ternoak::qlog::MAIN_LOGGER_ID, config.logPath);
  logs.setLoggerName(ternoak::qlog::MAIN_LOGGER_ID, config.logFileName ? config.logFileName : "vek.log");
  logs.setLoggerLevel(ternoak::qlog::MAIN_LOGGER_ID, config.logLevel);
  logs.start();

  // The new transport may report its state from its constructor; that report still goes
  // through the dispatcher of an earlier initialize, which stays in place until below.
  std::unique_ptr<Transport> transport(new KIVTransport(std::string(config.appId), this));
  transport_.exchange(std::move(transport));

  if (config.role == 1) {
    MonitorUtils::refresh(0, 0);
    if (MonitorInfo* primary = MonitorUtils::primary()) {
      MessageFactory::updateConstraints(static_cast<int>(primary->width), static_cast<int>(primary->height));
    }
  }
  role_.store(config.role);

  Config settings;
  settings.eventHandler = config.eventHandler;
  std::unique_ptr<AsyncNotifier> dispatcher(new AsyncNotifier(
      settings, [this](std::vector<MouseEventDataItem*>& items) { onMouseBatch(items); },
      [this](std::vector<KeyboardEventDataItem*>& items) { onKeyboardBatch(items); },
      [this](CursorStatus status) { onCursorStatus(status); },
      [this](RemoteInfoReqRes info) { onRemoteInfoRequest(std::move(info)); },
      // The rules take an acceptance in as they admit its packet.
      AsyncNotifier::PeerCallback()));
  dispatcher->set_session_rules(&rules_);
  std::unique_ptr<Notifier> notifier(std::move(dispatcher));
  // The previous dispatcher is destroyed (its worker stopped) before the new one starts.
  notifier_.exchange(std::move(notifier));
  if (auto notifier = notifier_.use()) notifier->start();
}

int RemoteControlEngineImpl::release() {
  ++lifecycle_serial_;  // an initialize still waiting for its handler to return is called off
  if (AsyncNotifier::in_event_handler()) {
    rules_.startOver();
    // Called from the application's handler on one of the library's threads, which the
    // teardown would wait for: both are taken out of service now and destroyed by a
    // thread of their own once that handler has returned.
    auto transport = std::make_shared<GuardedOwner<Transport>::Retired>(transport_.retire(nullptr));
    auto notifier = std::make_shared<GuardedOwner<Notifier>::Retired>(notifier_.retire(nullptr));
    // Released means released: the old dispatcher raises and injects nothing more, not even
    // the rest of the packet whose handler is running now.
    if (Notifier* retired = notifier->get()) retired->stop();
    afterHandlers([transport, notifier] {
      transport->finish();
      notifier->finish();
    });
    return 0;
  }
  finishRetired();
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  releaseNow();
  return 0;
}

void RemoteControlEngineImpl::releaseNow() {
  rules_.startOver();
  // Transport first, then the dispatcher. Neither is destroyed while a borrow of it is
  // still running: the worker finishes a send before its transport goes, and the
  // transport's threads finish a report before the dispatcher goes.
  transport_.exchange(nullptr);
  notifier_.exchange(nullptr);
}

void RemoteControlEngineImpl::afterHandlers(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(retired_mutex_);
  handOver(std::move(work));
}

void RemoteControlEngineImpl::afterHandlersInTurn(std::function<void(uint64_t serial)> work) {
  std::lock_guard<std::mutex> lock(retired_mutex_);
  const uint64_t serial = ++lifecycle_serial_;
  handOver([work = std::move(work), serial] { work(serial); });
}

void RemoteControlEngineImpl::handOver(std::function<void()> work) {
  std::thread earlier = std::move(retired_thread_);
  retired_thread_ = std::thread([work = std::move(work), earlier = std::move(earlier)]() mutable {
    if (earlier.joinable()) earlier.join();
    work();
  });
}

void RemoteControlEngineImpl::finishRetired() {
  // One caller joins at a time; the others wait for it, so none returns early.
  std::lock_guard<std::mutex> joining(retired_join_mutex_);
  std::thread retired;
  {
    std::lock_guard<std::mutex> lock(retired_mutex_);
    retired = std::move(retired_thread_);
  }
  if (retired.joinable()) retired.join();
}

bool RemoteControlEngineImpl::retiring() {
  std::lock_guard<std::mutex> lock(retired_mutex_);
  return retired_thread_.joinable();
}

void RemoteControlEngineImpl::waitForInitialize() {
  std::unique_lock<std::mutex> lock(pending_mutex_);
  pending_done_.wait(lock, [this] { return pending_initializes_ == 0; });
}

int RemoteControlEngineImpl::updateViewPort(int left, int top, int right, int bottom) {
  if (role_.load() != 0) return 0;
  MessageFactory::updateConstraints(extent(left, right), extent(top, bottom));
  return 0;
}

int RemoteControlEngineImpl::updateView(int index) {
  if (role_.load() == 0) {
    VLOG_ERROR("updateView works under SLAVE mode");
    return -1;
  }
  if (index < 0 || static_cast<size_t>(index) >= MonitorUtils::count()) index = 0;
  MonitorInfo* monitor = MonitorUtils::get(index);
  if (!monitor) return -2;
  MessageFactory::updateConstraints(static_cast<int>(monitor->width), static_cast<int>(monitor->height));
  return 0;
}

std::string RemoteControlEngineImpl::userId() const {
  std::lock_guard<std::mutex> lock(ids_mutex_);
  return user_id_;
}

std::string RemoteControlEngineImpl::peerId() const {
  return rules_.currentPeer();
}

std::string RemoteControlEngineImpl::channelId() const {
  std::lock_guard<std::mutex> lock(ids_mutex_);
  return channel_id_;
}

int RemoteControlEngineImpl::role() const {
  return role_.load();
}

void RemoteControlEngineImpl::setUserId(const std::string& id) {
  std::lock_guard<std::mutex> lock(ids_mutex_);
  user_id_ = id;
}

void RemoteControlEngineImpl::raise(VEK_EVENT event, int code, const std::string& msg) {
  if (auto notifier = notifier_.use()) notifier->push_event(event, code, msg);
}

RemoteControlEngineImpl::Sent RemoteControlEngineImpl::sendFrom(char* buf, size_t capacity,
                                                                Transport* transport, const Addressee& to,
                                                                const PacketBuild& build,
                                                                const PacketTexts& texts) {
  BatchBuild one = [&build](char* out, size_t, const MessageFactory::PacketSink& sink) {
    size_t size = 0;
    int r = build(out, size);
    if (r == 0) sink(out, size);
    return r;
  };
  return sendFrom(buf, capacity, transport, to, one, texts);
}

RemoteControlEngineImpl::Sent RemoteControlEngineImpl::sendFrom(char* buf, size_t capacity,
                                                                Transport* transport, const Addressee& to,
                                                                const BatchBuild& build,
                                                                const PacketTexts& texts) {
  memset(buf, 0, capacity);
  bool refused = false;
  int r = build(buf, capacity, [&](const char* data, size_t size) {
    if (!transport) return;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    bool taken = to.channel ? transport->sendToChannel(to.id, bytes, static_cast<int>(size))
                            : transport->sendToPeer(to.id, bytes, static_cast<int>(size));
    refused |= !taken;
  });
  if (r != 0) {
    VLOGF_ERROR(texts.buildFail, r);
    return Sent::kNotBuilt;
  }
  if (!transport) return Sent::kNoTransport;
  if (!refused) return Sent::kYes;
  if (texts.sendFail) VLOGF_ERROR(texts.sendFail, log_escape(to.id).c_str());
  return Sent::kRefused;
}

int RemoteControlEngineImpl::resultOf(Sent sent, int notBuilt, int refused) {
  if (sent == Sent::kNotBuilt) return notBuilt;
  return sent == Sent::kRefused ? refused : 0;
}

}  // namespace vek
}  // namespace wexlo

wexlo::vek::IRemoteControlEngine* createVEKEngine() {
  // Callers are asked to serialise the first call; the lock makes a race harmless anyway.
  static std::mutex create_mutex;
  std::lock_guard<std::mutex> lock(create_mutex);
  if (!wexlo::vek::RemoteControlEngineImpl::instance_) {
    wexlo::vek::RemoteControlEngineImpl::instance_ = new wexlo::vek::RemoteControlEngineImpl();
  }
  return wexlo::vek::RemoteControlEngineImpl::instance_;
}
